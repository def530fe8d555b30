// Any bytes as a stored XMP packet: load, set one property, save. Nothing may crash or hang, what is saved
// must load again, and saving it again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/DravikXMP.h"

using namespace brinvale;

namespace {

using TSetter = void (TDravikXMP::*)(std::u16string_view);

constexpr TSetter kSetters[] = {&TDravikXMP::SetTitle,       &TDravikXMP::SetCreator,  &TDravikXMP::SetDescription,
                                &TDravikXMP::SetKeywords,    &TDravikXMP::SetCreatorTool, &TDravikXMP::SetProducer,
                                &TDravikXMP::SetCreateDate,  &TDravikXMP::SetModifyDate};

const std::u16string kTexts[] = {u"", u"Report & <costs> ]]>", u"\U0001F4C8 \xD800 \x01 \xFFFE",
                                 u"D:20241202143005+01'00'"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const TPDFLimits limits = TPDFLimits::ForFuzzing();
    const std::string_view packet(reinterpret_cast<const char*>(data) + 1, size - 1);

    TDravikXMP xmp(limits);
    xmp.LoadPacket(packet);
    (xmp.*kSetters[data[0] % 8])(kTexts[(data[0] / 8) % 4]);
    const std::string saved = xmp.SavePacket();
    if (saved.empty()) __builtin_trap();

    // The indented rewrite may be longer than the fuzzing limit allows, so read it back with the usual one.
    TDravikXMP again;
    again.LoadPacket(saved);
    if (again.SavePacket() != saved) __builtin_trap();
    return 0;
}
