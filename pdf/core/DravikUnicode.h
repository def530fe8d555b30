// UTF-8 / UTF-16 / UCS-2 transcoders with a choice of error and byte-order-mark handling.
//
// Forms: kFormUTF8 (input of ConvertUTF8ToUTF16, output of ConvertUTF16ToUTF8 and nothing else),
// kFormUTF16LE / kFormUTF16BE (up to U+10FFFF, surrogate pairs), kFormUCS2LE / kFormUCS2BE (up to U+FFFF,
// no surrogates). A "BE" 16-bit form holds each unit with its bytes swapped, so that the bytes in memory
// are big-endian. A form, error mode or BOM mode outside these values fails with an empty output.
//
// Valid code points exclude surrogates, U+FDD0 to U+FDEF, every U+xxFFFE and U+xxFFFF, U+FFFD itself and
// anything above the output form's largest code point. An invalid UTF-8 sequence is its maximal subpart
// (Unicode's recommended practice): a byte that cannot continue the sequence is not swallowed but starts
// the next one, so C3 41 reads as one invalid sequence followed by "A".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinvale {

inline constexpr int32_t kFormUTF8 = 0;
inline constexpr int32_t kFormUTF16LE = 1;
inline constexpr int32_t kFormUTF16BE = 2;
inline constexpr int32_t kFormUCS2LE = 3;
inline constexpr int32_t kFormUCS2BE = 4;

// What happens at each invalid sequence or code point.
inline constexpr int32_t kErrorStop = 0;      // fail with an empty output (a BOM written by kBomWrite stays)
inline constexpr int32_t kErrorStopKeep = 1;  // fail, keeping the output so far
inline constexpr int32_t kErrorSkip = 2;      // leave it out
inline constexpr int32_t kErrorReplace = 3;   // put U+FFFD in its place

inline constexpr int32_t kBomAsText = 0;     // U+FEFF is ordinary text
inline constexpr int32_t kBomDropFirst = 1;  // a U+FEFF that would become the first output character is dropped
inline constexpr int32_t kBomWrite = 2;      // the output starts with a BOM; input characters are all kept

// Each returns true on success; dst is replaced.
bool ConvertUTF8ToUTF16(std::string_view src, std::u16string& dst, int32_t inputForm, int32_t errorMode,
                        int32_t bomMode, int32_t outputForm);
bool ConvertUTF16ToUTF16(std::u16string_view src, std::u16string& dst, int32_t inputForm, int32_t errorMode,
                         int32_t bomMode, int32_t outputForm);
bool ConvertUTF16ToUTF8(std::u16string_view src, std::string& dst, int32_t inputForm, int32_t errorMode,
                        int32_t bomMode, int32_t outputForm);

// UTF-8 to UTF-16: invalid sequences become U+FFFD, a leading BOM is dropped.
bool UTF8ToWideString(std::string_view bytes, std::u16string& text);
// The payload of text (DecodeTaggedWideString) as UTF-8 without BOM; invalid units become U+FFFD.
std::string WideStringToUTF8(std::u16string_view text);

}  // namespace brinvale
