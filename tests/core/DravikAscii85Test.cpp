#include <gtest/gtest.h>

#include <string>

#include "core/FilterFixtures.h"
#include "pdf/core/DravikAscii85.h"

namespace brinvale {
namespace {

using namespace std::string_literals;
using namespace filtertest;

TEST(ASCII85Decode, GroupsAndTheEndMarker) {
    const struct { std::string in, out; } cases[] = {
        {"87cURD]j7BEbo7~>", "Hello world"},
        {"87cURDZ~>", "Hello"},                          // final group of 2 characters
        {"s8N~>", "\xff\xff"s},                         // of 3
        {"s8W*~>", "\xff\xff\xff"s},                    // of 4
        {"!~>", ""},                                    // a lone final character adds nothing
        {"s8W-!~>", "\xff\xff\xff\xff"s},               // the largest group
        {"s8W-\"~>", "\0\0\0\0"s},                      // one above it: zeros
        {"z~>", "\0\0\0\0"s},
        {"zz!!~>", std::string(9, '\0')},
        {"!!~>", "\0"s},
        {"~>", ""},
        {"", ""},
        {"87cURD]j7BEbo7", "Hello wo"},                 // no end marker: the whole groups, as readers
        {"87cURD]j7BEbo7~", "Hello world"},             // a marker cut after its "~" still ends it
        {"87cURD]j7BEbo7~ \r\n", "Hello world"},
        {"87cURD]j7Bz", "Hello wo\0\0\0\0"s},
        {"87 cU\r\nRD]\tj7BE\fbo7 ~ \n>", "Hello world"},  // white space anywhere, even inside "~>"
        {"87cURD]\x00\xffj7vBEbo{|}7~>"s, "Hello world"},   // bytes outside the alphabet are skipped
        {"87cURD]j7BEbo7~>\r\n", "Hello world"},
        {"87cURD]j7BEbo7~>garbage~>", "Hello world"},    // the first end marker ends the data
    };
    for (const auto& c : cases) EXPECT_EQ(ASCII85DecodeData(c.in, kNoCap), c.out) << c.in;
}

TEST(ASCII85Decode, OutputStopsAtTheCap) {
    EXPECT_EQ(ASCII85DecodeData("87cURD]j7BEbo7~>", 5), "Hello");
    EXPECT_EQ(ASCII85DecodeData("87cURDZ~>", 3), "Hel");
    EXPECT_EQ(ASCII85DecodeData("zzzz~>", 6), std::string(6, '\0'));
    EXPECT_EQ(ASCII85DecodeData("87cURD]j7BEbo7~>", 0), "");
}

TEST(ASCII85AgainstQpdf, StreamsDecodeAsQpdfDecodesThem) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const int checked = ExpectAgreementWithQpdf([](const TFixtureStream& s) { return s.Only("ASCII85Decode"); });
    EXPECT_GE(checked, 8);
}

}  // namespace
}  // namespace brinvale
