// Loads arbitrary bytes as a PDF file with the fuzzing limits, saves the document into memory and loads what
// was written: a document that loaded must be written so that it loads again with the same page count, and
// a second save must give the same file: the same bytes, or for an encrypted document (AES draws fresh IVs
// on every save) the same objects once decrypted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

using namespace brinvale;

namespace {

[[noreturn]] void Fail(const char* What) {
    std::fprintf(stderr, "fuzz_save: %s\n", What);
    std::abort();
}

// Every object of a saved file as text, decrypted; empty when it does not load.
std::vector<std::string> ObjectTexts(const std::string& Bytes) {
    TPDFDocument doc(TPDFLimits::ForFuzzing());
    if (doc.LoadFromString(Bytes, u"") != TPDFDocument::LoadOK) return {};
    std::vector<std::string> texts;
    for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
        TPDFIndObj* ind = doc.IndirectObject(i);
        TPDFObject* body = ind->GetObject();
        texts.push_back(std::to_string(ind->ObjNum()) + " " + (body ? body->SaveToString() : std::string("null")));
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPDFDocument doc(TPDFLimits::ForFuzzing());
    if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != TPDFDocument::LoadOK)
        return 0;
    const int32_t pages = doc.PageTree()->GetPageCount();

    TMemoryStream first;
    if (!doc.SaveToStream(first)) Fail("a loaded document could not be saved");
    TMemoryStream second;
    if (!doc.SaveToStream(second)) Fail("the second save failed");
    if (doc.GetEncryptionState() == 0) {
        if (first.Bytes() != second.Bytes()) Fail("two saves of one document differ");
    } else if (ObjectTexts(first.Bytes()) != ObjectTexts(second.Bytes())) {
        Fail("two saves of one encrypted document decrypt to different objects");
    }

    // Object 0 is the head of the free list in a written table, so a body under that number is not
    // written and whatever hangs on it is lost; nothing else may be.
    if (doc.FindIndirectObject(0)) return 0;
    // A load empties the first object's dictionary when "/Linearized" occurs in the first 1024 bytes: a
    // dictionary that carries that key (any, in a fuzzed file) and is written first is emptied on reading.
    std::string bytes = first.TakeBytes();
    if (std::string_view(bytes).substr(0, 1024).find("/Linearized") != std::string_view::npos) return 0;
    TPDFDocument again(TPDFLimits::ForFuzzing());
    if (again.LoadFromString(std::move(bytes), u"") != TPDFDocument::LoadOK) Fail("the saved file does not load");
    if (again.PageTree()->GetPageCount() != pages) Fail("the saved file has another page count");
    return 0;
}
