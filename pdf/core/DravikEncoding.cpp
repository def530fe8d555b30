#include "pdf/core/DravikEncoding.h"

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikUnicode.h"

namespace brinvale {

namespace {

bool StartsWithMark(std::string_view bytes) {
    return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE");
}

}  // namespace

int32_t UnicodeToPDFDocChar(char16_t c) {
    if (PDFDocEncoding[c & 0xFF] == c) return c & 0xFF;
    for (int32_t code = 0; code < 256; ++code)
        if (PDFDocEncoding[static_cast<size_t>(code)] == c) return code;
    return -1;
}

std::string EncodePDFTextString(std::u16string_view text, bool forceUnicode) {
    const std::u16string payload = DecodeTaggedWideString(text);
    if (payload.empty()) return {};
    if (!forceUnicode) {
        std::string bytes(payload.size(), '\0');
        size_t i = 0;
        for (; i < payload.size(); ++i) {
            const int32_t code = UnicodeToPDFDocChar(payload[i]);
            if (code < 0) break;
            bytes[i] = static_cast<char>(code);
        }
        // Bytes that begin like a byte-order mark would be read back as UTF-16: write those texts so.
        if (i == payload.size() && !StartsWithMark(bytes)) return bytes;
    }
    std::u16string units;
    ConvertUTF16ToUTF16(payload, units, kFormUTF16LE, kErrorReplace, kBomWrite, kFormUTF16LE);
    // Written high byte first whatever the machine's order.
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
    }
    return bytes;
}

std::u16string DecodePDFTextString(std::string_view bytes) {
    const auto byte = [&](size_t i) -> char16_t { return static_cast<unsigned char>(bytes[i]); };
    std::u16string text;
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        std::u16string units((bytes.size() + 1) / 2, u'\0');
        for (size_t i = 0; i < bytes.size(); i += 2) {
            const char16_t low = i + 1 < bytes.size() ? byte(i + 1) : 0;
            units[i / 2] = static_cast<char16_t>((byte(i) << 8) | low);
        }
        ConvertUTF16ToUTF16(units, text, kFormUTF16LE, kErrorReplace, kBomDropFirst, kFormUTF16LE);
        return text;
    }
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        text.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(byte(2 + 2 * i) | (byte(3 + 2 * i) << 8));
        return text;
    }
    text.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = PDFDocEncoding[byte(i)];
    return text;
}

}  // namespace brinvale
