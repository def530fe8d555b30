#include <gtest/gtest.h>

#include <string>

#include "pdf/core/DravikPainter.h"

namespace brinvale {
namespace {

TEST(TPDFPainter, LoadContentKeepsTheNextOperatorApart) {
    const struct {
        const char* Text;
        const char* Buffer;
    } Cases[] = {
        {"1 0 0 1 0 0 cm", "1 0 0 1 0 0 cm "},
        {"", ""},
        {"BT ET ", "BT ET "},
        {"BT ET\n", "BT ET\n "},
    };
    for (const auto& Case : Cases) {
        TPDFPainter Painter(nullptr);
        Painter.LoadContent(Case.Text);
        std::string Expected = Case.Buffer;
        if (Expected.empty() || Expected.back() != '\n') Expected += '\n';
        EXPECT_EQ(Painter.GetContent(), Expected) << Case.Text;
    }
}

TEST(TPDFPainter, GetContentEndsWithALineFeed) {
    const struct {
        std::string Buffer;
        std::string Content;
    } Cases[] = {
        {"BT\nET\n", "BT\nET\n"},
        {"q Q ", "q Q \n"},
        {std::string("a\0b", 3), std::string("a\0b \n", 5)},
    };
    for (const auto& Case : Cases) {
        TPDFPainter Painter(nullptr);
        Painter.LoadContent(Case.Buffer);
        // LoadContent may add a space; GetContent leaves the buffer alone.
        const std::string First = Painter.GetContent();
        EXPECT_EQ(Painter.GetContent(), First);
        if (Case.Buffer.back() == '\n') {
            EXPECT_EQ(First, Case.Buffer + " \n");
        } else {
            EXPECT_EQ(First, Case.Content);
        }
    }
    TPDFPainter Empty(nullptr);
    EXPECT_EQ(Empty.GetContent(), "\n");
}

TEST(TPDFPainter, ResetEmptiesAndNotifiesLoadDoesNot) {
    TPDFPainter Painter(nullptr);
    int Calls = 0;
    Painter.OnContentChanged = [&](TPDFPainter* Sender) {
        EXPECT_EQ(Sender, &Painter);
        ++Calls;
    };
    Painter.LoadContent("BT ET");
    EXPECT_EQ(Calls, 0);
    Painter.Reset();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Painter.GetContent(), "\n");
    EXPECT_EQ(Painter.Font(), nullptr);
    EXPECT_EQ(Painter.FontSize(), 0);
    Painter.OnContentChanged = nullptr;
    Painter.Reset();
    EXPECT_EQ(Calls, 1);
}

}  // namespace
}  // namespace brinvale
