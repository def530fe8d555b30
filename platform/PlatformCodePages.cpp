// Windows code pages to UTF-16 through iconv.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/PlatformFonts.h"

namespace brinvale {

namespace {

// The system's ANSI code page (code page 0) on this platform.
constexpr uint32_t kAnsiCodePage = 1252;

// Owns one iconv handle from a Windows code page to UTF-16LE; code page 0 is opened as 1252, and a
// failed open leaves the handle at -1, which Valid checks before any use.
class TConverter {
public:
    explicit TConverter(uint32_t codePage) {
        const std::string name = "CP" + std::to_string(codePage == 0 ? kAnsiCodePage : codePage);
        FHandle = iconv_open("UTF-16LE", name.c_str());
    }
    ~TConverter() {
        if (Valid()) iconv_close(FHandle);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    // Bytes the code page does not define, and a sequence cut off at the end, give U+FFFD.
    std::u16string Convert(std::string_view bytes) {
        std::u16string out;
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char buffer[1024];
        // Resets the converter's shift state so that nothing from an earlier call carries into
        // this one.
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* outAt = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(FHandle, &in, &inLeft, &outAt, &outLeft);
            // errno is saved right after the call, before the copy loop below, so the error tests
            // further down see this call's result.
            const int error = errno;
            // Output is taken as little-endian byte pairs; a lone trailing byte is left out.
            for (char* p = buffer; p + 1 < outAt; p += 2)
                out += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
            if (result != static_cast<size_t>(-1)) {
                // Code pages with combining marks (1255, 1258) hold the last character back until the end.
                outAt = buffer;
                outLeft = sizeof buffer;
                iconv(FHandle, nullptr, nullptr, &outAt, &outLeft);
                for (char* p = buffer; p + 1 < outAt; p += 2)
                    out += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
                break;
            }
            // E2BIG means only that the buffer filled: it has been emptied above, and iconv
            // resumes where it stopped.
            if (error == E2BIG) continue;
            out += u'\uFFFD';
            if (error == EINVAL) break;  // an incomplete sequence at the end
            // An undefined byte is stepped over and the state reset, so one bad byte costs one
            // U+FFFD and the rest still converts.
            ++in;
            --inLeft;
            iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t FHandle;
};

struct TCodePageTables {
    std::mutex Lock;
    std::map<uint32_t, std::array<char16_t, 256>> Tables;
};

}  // namespace

std::u16string CodePageToUTF16(uint32_t codePage, std::string_view bytes) {
    TConverter converter(codePage);
    // An unknown code page gives an empty string, not replacement characters.
    if (!converter.Valid()) return {};
    return converter.Convert(bytes);
}

char16_t CodePageByteToUTF16(uint32_t codePage, uint8_t byte) {
    static TCodePageTables cache;
    std::lock_guard lock(cache.Lock);
    auto found = cache.Tables.find(codePage);
    if (found == cache.Tables.end()) {
        std::array<char16_t, 256> table{};
        TConverter converter(codePage);
        if (converter.Valid()) {
            for (int b = 0; b < 256; ++b) {
                const char c = static_cast<char>(b);
                const std::u16string one = converter.Convert(std::string_view(&c, 1));
                // A byte that gives anything but one defined UTF-16 unit maps to 0, for example a
                // byte the code page does not define.
                table[b] = (one.size() == 1 && one[0] != u'\uFFFD') ? one[0] : 0;
            }
        }
        // A code page that cannot be opened is cached as all zeros, so it is not opened again.
        found = cache.Tables.emplace(codePage, table).first;
    }
    return found->second[byte];
}

}  // namespace brinvale
