// Loads arbitrary bytes as a whole PDF file with the fuzzing limits, then reads every indirect object, writes
// it as text and decodes every stream, so that the lazy paths (object streams, /Length references, stream
// data search) run as well as the cross-reference reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/DravikDocument.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPDFDocument doc(TPDFLimits::ForFuzzing());
    const int32_t result = doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"");
    if (result != TPDFDocument::LoadOK) return 0;
    for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
        TPDFIndObj* ind = doc.IndirectObject(i);
        (void)ind->GetText();
        TPDFObject* body = ind->GetObject();
        if (!body) continue;
        (void)body->SaveToString();
        if (auto* stream = PDFCast<TPDFStream>(body)) (void)stream->GetDecodedData();
    }
    TPDFPageTree* pages = doc.PageTree();
    const int32_t count = pages->GetPageCount();
    for (int32_t page = 1; page <= count && page <= 8; ++page) pages->GetPageDict(page);
    return 0;
}
