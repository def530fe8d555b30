// Parses arbitrary bytes as one PDF object, writes it, parses the text again and checks that the second
// text equals the first. When the object is a dictionary, the bytes after it become the data of a stream
// with that dictionary and are decoded through its /Filter chain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf/core/DravikStructure.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TPDFLimits limits = TPDFLimits::ForFuzzing();

    TPDFStructure first(limits);
    size_t consumed = 0;
    TPDFObject* parsed = first.ParseObjectEx(text, consumed);
    if (!parsed || consumed > size) std::abort();
    const std::string written = parsed->SaveToString();

    TPDFStructure second(limits);
    const std::string rewritten = second.ParseObject(written)->SaveToString();
    if (rewritten != written) {
        std::fprintf(stderr, "first text:\n%s\nsecond text:\n%s\n", written.c_str(), rewritten.c_str());
        std::abort();
    }

    if (auto* dict = PDFCast<TPDFDictionary>(parsed)) {
        TPDFStream* stream = first.NewStream("", false);
        stream->SetDictionary(dict);
        stream->SetRawData(std::string(text.substr(consumed)));
        stream->GetDecodedData();
        stream->Release();
    }
    return 0;
}
