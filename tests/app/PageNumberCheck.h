// Reading stamped PDFs from outside: the words pdftotext finds on each page with their boxes, and pages
// rendered by pdftoppm as pixels.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace brinvale::testing {

struct TWordBox {
    std::string Text;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

// The words of every page as "pdftotext -bbox-layout" gives them: boxes in points from the top left of the
// page as it is shown; empty when pdftotext fails.
inline std::vector<std::vector<TWordBox>> WordsOfPages(const std::string& Pdf) {
    const auto result = testsupport::RunCommand("pdftotext -bbox-layout " + testsupport::ShellQuote(Pdf) + " - 2>/dev/null");
    std::vector<std::vector<TWordBox>> pages;
    if (result.ExitCode != 0) return pages;
    static const std::regex kWord(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    static const std::regex kEither(R"(<page |<word [^>]*>[^<]*</word>)");
    for (auto it = std::sregex_iterator(result.Output.begin(), result.Output.end(), kEither); it != std::sregex_iterator(); ++it) {
        const std::string found = it->str();
        if (found.starts_with("<page ")) {
            pages.emplace_back();
            continue;
        }
        std::smatch word;
        if (pages.empty() || !std::regex_match(found, word, kWord)) continue;
        pages.back().push_back({word[5], std::stod(word[1]), std::stod(word[2]), std::stod(word[3]), std::stod(word[4])});
    }
    return pages;
}

// The words of Stamped's page that the same page of Original does not have (by text and place).
inline std::vector<TWordBox> AddedWords(const std::vector<TWordBox>& Original, const std::vector<TWordBox>& Stamped) {
    std::vector<TWordBox> added;
    for (const TWordBox& word : Stamped) {
        bool known = false;
        for (const TWordBox& old : Original)
            known = known || (old.Text == word.Text && std::abs(old.XMin - word.XMin) < 0.01 &&
                              std::abs(old.YMin - word.YMin) < 0.01);
        if (!known) added.push_back(word);
    }
    return added;
}

// A page rendered by pdftoppm as RGB pixels.
struct TPixels {
    int Width = 0, Height = 0;
    std::string Rgb;  // three bytes a pixel, rows from the top

    const unsigned char* At(int X, int Y) const {
        return reinterpret_cast<const unsigned char*>(Rgb.data()) + (static_cast<size_t>(Y) * Width + X) * 3;
    }
};

// Page Page of Pdf at Dpi, through the file Stem + "-" + Page + ".ppm"; nullopt when pdftoppm fails.
inline std::optional<TPixels> RenderPage(const std::string& Pdf, int Page, int Dpi, const std::string& Stem) {
    const std::string stem = Stem + "-" + std::to_string(Page);
    const auto made = testsupport::RunCommand("pdftoppm -singlefile -r " + std::to_string(Dpi) + " -f " +
                                              std::to_string(Page) + " -l " + std::to_string(Page) + " " +
                                              testsupport::ShellQuote(Pdf) + " " + testsupport::ShellQuote(stem) +
                                              " 2>/dev/null");
    if (made.ExitCode != 0) return std::nullopt;
    const std::string bytes = testsupport::ReadFileBytes(stem + ".ppm");
    // "P6", width, height, 255, one whitespace byte, then the pixels.
    static const std::regex kHeader(R"(^P6\s+(\d+)\s+(\d+)\s+255\s)");
    std::smatch header;
    if (!std::regex_search(bytes, header, kHeader)) return std::nullopt;
    TPixels pixels;
    pixels.Width = std::stoi(header[1]);
    pixels.Height = std::stoi(header[2]);
    pixels.Rgb = bytes.substr(static_cast<size_t>(header.length(0)));
    if (pixels.Rgb.size() != static_cast<size_t>(pixels.Width) * pixels.Height * 3) return std::nullopt;
    return pixels;
}

}  // namespace brinvale::testing
