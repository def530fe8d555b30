// Loads arbitrary bytes as a PDF file with the fuzzing limits, then reads and writes what the catalog and
// the Info dictionary hold: Info values of any kind, the XMP packet, optional-content states, page mode,
// open action and file identifier, as the converter does with every file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/DravikDocument.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPDFDocument doc(TPDFLimits::ForFuzzing());
    if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != TPDFDocument::LoadOK)
        return 0;
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate"})
        (void)doc.GetInfo(key);
    const TDVKOCGStateList states = doc.GetOCGStates();
    for (const TDVKOCGState& state : states) (void)doc.IsOCGVisible(state.OCG);
    (void)doc.GetOCG(doc.GetOCGCount());
    doc.SetInfo("Producer", u"Brinvale Larkspan 1.0.1.3");
    doc.SetInfo("Title", u"\u5B63\u5EA6 (Q4)");
    doc.SetInfo("Keywords", u"");
    doc.SetPageMode(3);
    const int32_t pages = doc.GetPageCount();
    doc.SetOpenAction(1, 150);
    doc.SetOpenAction(pages, -2);
    doc.RaiseVersion("1.6");
    (void)doc.EnsureFileID();
    (void)doc.GetMetadata();
    return 0;
}
