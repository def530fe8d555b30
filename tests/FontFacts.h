// What fontTools reads in a font, through tests/fixtures/truetype/ttfacts.py: the outside oracle of the
// TrueType reader, the installed-font layer and the glyph outlines.
#pragma once

#include <fontconfig/fontconfig.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace brinvale::testsupport {

inline constexpr const char* kDebianPython = "/usr/bin/python3";

// Adds the project's own fonts (tests/fixtures/truetype/installed: a collection "Brinvale Test Alpha" and
// "Brinvale Test Beta", and "Brinvale Test Restricted", whose licence forbids embedding) to the fonts this
// process sees, once; call it before choosing fonts. (They are not in tests/fonts/fonts.conf because
// fontconfig 2.14 leaks memory when it reads a <dir prefix="relative">, which would fail every sanitizer
// run.)
inline bool InstallFixtureFonts() {
    static const bool installed = FcConfigAppFontAddDir(
        nullptr, reinterpret_cast<const FcChar8*>(BRINVALE_FIXTURES "/truetype/installed")) == FcTrue;
    return installed;
}

inline bool HaveFontTools() { return HaveTool(std::string(kDebianPython) + " -c 'import fontTools'"); }

inline std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The fact lines ttfacts.py prints for a font (see the script for the commands), each split into words;
// nullopt when the script fails.
inline std::optional<std::vector<std::vector<std::string>>> FontFacts(const std::string& font, int face = 0,
                                                                    const std::string& command = "summary") {
    const std::string script = std::string(BRINVALE_FIXTURES) + "/truetype/ttfacts.py";
    const TCommandResult result = RunCommand(std::string(kDebianPython) + " " + ShellQuote(script) + " " +
                                             ShellQuote(font) + " " + std::to_string(face) + " " + command);
    if (result.ExitCode != 0) return std::nullopt;
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(result.Output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(SplitWords(line));
    return lines;
}

// The first fact line whose first word is key, without that word; empty when there is none.
inline std::vector<std::string> Fact(const std::vector<std::vector<std::string>>& facts, const std::string& key) {
    for (const auto& line : facts)
        if (!line.empty() && line[0] == key) return {line.begin() + 1, line.end()};
    return {};
}

}  // namespace brinvale::testsupport
