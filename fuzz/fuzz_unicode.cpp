// The UTF transcoders and the PDF text-string codec on arbitrary bytes: nothing crashes, valid text
// survives a round trip unchanged, and replacing invalid input is idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pdf/core/DravikEncoding.h"
#include "pdf/core/DravikUnicode.h"

using namespace brinvale;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsTagged(const std::u16string& text) {
    return text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8;
}

void Utf8Side(const std::string& bytes) {
    // Valid UTF-8 -> UTF-16 -> UTF-8 is the identity, in both 16-bit byte orders.
    std::u16string wide;
    if (ConvertUTF8ToUTF16(bytes, wide, kFormUTF8, kErrorStop, kBomAsText, kFormUTF16LE)) {
        std::string back;
        Check(ConvertUTF16ToUTF8(wide, back, kFormUTF16LE, kErrorStop, kBomAsText, kFormUTF8));
        Check(back == bytes);
        std::u16string be;
        Check(ConvertUTF8ToUTF16(bytes, be, kFormUTF8, kErrorStop, kBomAsText, kFormUTF16BE));
        Check(ConvertUTF16ToUTF8(be, back, kFormUTF16BE, kErrorStop, kBomAsText, kFormUTF8));
        Check(back == bytes);
    }
    // Replacement never fails and a second pass changes nothing.
    std::u16string first, second;
    std::string utf8;
    Check(ConvertUTF8ToUTF16(bytes, first, kFormUTF8, kErrorReplace, kBomAsText, kFormUTF16LE));
    Check(ConvertUTF16ToUTF8(first, utf8, kFormUTF16LE, kErrorReplace, kBomAsText, kFormUTF8));
    Check(ConvertUTF8ToUTF16(utf8, second, kFormUTF8, kErrorReplace, kBomAsText, kFormUTF16LE));
    Check(first == second);
    // Skipping gives the replaced text without its U+FFFD.
    std::u16string skipped, expected;
    Check(ConvertUTF8ToUTF16(bytes, skipped, kFormUTF8, kErrorSkip, kBomAsText, kFormUTF16LE));
    for (char16_t u : first)
        if (u != 0xFFFD) expected += u;
    Check(skipped == expected);
}

void Utf16Side(const std::string& bytes, uint8_t selector) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    const int32_t inputForm = kFormUTF16LE + selector % 4;
    const int32_t outputForm = kFormUTF16LE + (selector / 4) % 4;
    const int32_t errorMode = (selector / 16) % 4;
    const int32_t bomMode = (selector / 64) % 3;
    std::u16string wide;
    std::string utf8;
    const bool ok = ConvertUTF16ToUTF16(units, wide, inputForm, errorMode, bomMode, outputForm);
    Check(ok || errorMode < kErrorSkip);
    ConvertUTF16ToUTF8(units, utf8, inputForm, errorMode, bomMode, kFormUTF8);
    // Valid UTF-16 -> UTF-8 -> UTF-16 is the identity.
    if (ConvertUTF16ToUTF8(units, utf8, kFormUTF16LE, kErrorStop, kBomAsText, kFormUTF8)) {
        Check(ConvertUTF8ToUTF16(utf8, wide, kFormUTF8, kErrorStop, kBomAsText, kFormUTF16LE));
        Check(wide == units);
    }
}

void PdfTextSide(const std::string& bytes) {
    const std::u16string text = DecodePDFTextString(bytes);
    if (IsTagged(text)) return;
    // Text read from PDFDocEncoding or UTF-16BE encodes back to bytes that decode to the same text;
    // text from raw UTF-16LE may hold unpaired surrogates, which become U+FFFD once and then stay.
    const std::u16string again = DecodePDFTextString(EncodePDFTextString(text, false));
    const bool rawLittleEndian = bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
                                 static_cast<uint8_t>(bytes[1]) == 0xFE;
    if (!rawLittleEndian) Check(again == text);
    if (!IsTagged(again)) Check(DecodePDFTextString(EncodePDFTextString(again, true)) == again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Utf8Side(bytes);
    Utf16Side(bytes, size > 0 ? data[0] : 0);
    PdfTextSide(bytes);
    std::u16string wide;
    UTF8ToWideString(bytes, wide);
    WideStringToUTF8(wide);
    return 0;
}
