// Passwords arrive as UTF-16 text; the security handler hashes bytes. Revisions 2 to 4 of the standard
// security handler take the password in an 8-bit code page, revisions 5 and 6 take UTF-8 after SASLprep.
// Linux has no ANSI code page, so the 8-bit form is always Windows-1252, what the program's users had.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinvale {

// Windows-1252 bytes, one per character. A character outside the code page, and an unpaired surrogate,
// becomes "?"; a surrogate pair (one character) becomes one "?". U+0081, U+008D, U+008F, U+0090 and
// U+009D keep their byte, as Windows' own conversion does.
std::string PasswordToWindows1252(std::u16string_view Password);

// PDFDocEncoding bytes, one per character, as other writers hash passwords below revision 5 (the PDF
// standard's own choice); "?" for a character outside it, a surrogate pair counting as one character.
std::string PasswordToPDFDocEncoding(std::u16string_view Password);

// UTF-8 after the mapping step of SASLprep (RFC 4013): the "commonly mapped to nothing" characters are
// dropped and the non-ASCII spaces become U+0020. No Unicode normalisation is applied, so a password typed
// in decomposed form stays decomposed. An unpaired surrogate becomes U+FFFD. The result is cut to its first
// 127 bytes, the most the handler reads.
std::string PasswordToUTF8(std::u16string_view Password);

// The bytes a password counts with: UTF-8 for revision 5 and above, Windows-1252 below. The handler cuts
// the Windows-1252 form to 32 bytes and pads it itself.
std::string PasswordBytesForRevision(std::u16string_view Password, int32_t Revision);

// The same for an encryption level to be written: level 3 (AES-256) is revision 6, the others are below.
std::string PasswordBytesForLevel(std::u16string_view Password, uint8_t Level);

}  // namespace brinvale
