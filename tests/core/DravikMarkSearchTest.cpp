#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/DravikMarkSearch.h"

namespace brinvale {
namespace {

constexpr size_t npos = std::string_view::npos;

// A mark: "~" with ">" as the next byte that is not a blank.
bool TildeBeforeClose(std::string_view Text, size_t At) {
    size_t i = At + 1;
    while (i < Text.size() && Text[i] == ' ') ++i;
    return i < Text.size() && Text[i] == '>';
}

size_t NaiveFind(std::string_view Text, size_t From) {
    for (size_t i = From; i < Text.size(); ++i)
        if (Text[i] == '~' && TildeBeforeClose(Text, i)) return i;
    return npos;
}

// Whatever order the searches come in, each answers as a search of the text from scratch would: stretches
// kept from earlier searches, and searches that run into them, never hide a mark or invent one.
TEST(MarkSearch, AnswersAsASearchFromScratchWhateverTheOrder) {
    std::mt19937 random(7);
    const char alphabet[] = "ab ~>~ ";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string text(200 + round * 37, 'x');
        // Few marks in long texts, many in short ones; "~" without ">" and ">" alone too.
        for (char& c : text)
            if (random() % (round % 2 ? 97 : 5) == 0) c = alphabet[random() % (sizeof alphabet - 1)];
        std::vector<size_t> starts;
        for (size_t i = 0; i <= text.size() + 2; ++i) starts.push_back(i);
        std::shuffle(starts.begin(), starts.end(), random);
        if (round % 3 == 0) std::sort(starts.begin(), starts.end());
        TMarkSearch search(text, '~', TildeBeforeClose);
        for (size_t from : starts) ASSERT_EQ(search.Find(from), NaiveFind(text, from)) << "from " << from;
    }
}

// Searches from the starts of many images read the text about once, whether it holds no mark at all, one
// at its very end, or a mark every few bytes.
TEST(MarkSearch, SearchesFromManyPlacesReadTheTextAboutOnce) {
    struct TCase {
        const char* Name;
        std::string Text;
    };
    std::string dense(100000, 'x');
    for (size_t i = 0; i < dense.size(); i += 10) dense[i] = '>';
    const TCase cases[] = {
        {"no mark", std::string(100000, 'x')},
        {"a mark at the end", std::string(100000, 'x') + ">"},
        {"a mark every ten bytes", dense},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMarkSearch search(c.Text, '>');
        for (size_t from = 0; from < c.Text.size(); from += 7) ASSERT_EQ(search.Find(from), c.Text.find('>', from));
        EXPECT_LE(search.BytesRead(), c.Text.size() + c.Text.size() / 7);
    }
}

}  // namespace
}  // namespace brinvale
