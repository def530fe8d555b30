// Embedded colour profiles on arbitrary bytes: the first byte chooses the samples' component count, the
// rest is the profile handed to Little CMS (as an image's ICCBased stream would be), then converted
// samples of every level. The same bytes are also read as a JPEG for its APP2 profile chunks, and that
// profile, when there is one, goes through the same transform for each component count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/image/DravikICC.h"

namespace {

void Convert(std::string_view Profile, int32_t Components) {
    brinvale::TPDFICCTransform transform;
    std::string error;
    if (!transform.Load(Profile, Components, size_t{1} << 20, error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return;
    }
    std::vector<uint8_t> in(256 * 4), out(256 * 3);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 / 4);
    transform.Apply(in.data(), out.data(), 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static constexpr int32_t kComponents[] = {1, 3, 4, 2};
    const int32_t components = kComponents[Data[0] % 4];
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    Convert(bytes.substr(1), components);
    const std::string embedded = brinvale::JPEGEmbeddedICCProfile(bytes);
    if (embedded.size() > Size) __builtin_trap();  // chunks come from the data
    if (!embedded.empty())
        for (const int32_t n : {1, 3, 4}) Convert(embedded, n);  // grey, RGB and CMYK JPEGs
    return 0;
}
