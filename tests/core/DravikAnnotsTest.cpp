#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DravikPageTreeTestSupport.h"
#include "pdf/core/DravikPageTree.h"

namespace brinvale {
namespace {

using testing::TObjectTable;

const char* const kOnePage =
    "1 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /Contents [] >> endobj";

std::vector<double> Numbers(TPDFObject* Obj) {
    std::vector<double> Result;
    auto* Array = PDFCast<TPDFArray>(Obj);
    for (int32_t I = 0; Array && I < Array->Count(); ++I) {
        auto* Number = PDFCast<TPDFNumeric>(Array->GetItem(I));
        Result.push_back(Number ? Number->GetValue() : -1);
    }
    return Result;
}

std::vector<std::string> Keys(const TPDFDictionary* Dict) {
    std::vector<std::string> Result;
    for (int32_t I = 0; I < Dict->Count(); ++I) Result.push_back(Dict->GetEntry(I).Key->Value());
    return Result;
}

std::string NameValue(TPDFObject* Obj) {
    auto* Name = PDFCast<TPDFName>(Obj);
    return Name ? Name->Value() : "(not a name)";
}

TEST(TPDFAnnots, CreatedUnboundAndResetUnbinds) {
    TPDFAnnots Annots;
    EXPECT_EQ(Annots.Annotations(), nullptr);
    EXPECT_EQ(Annots.CurrentIndex(), -1);
    TPDFStructure Arena;
    TPDFArray* Array = Arena.NewArray();
    Annots.Attach(Array);
    EXPECT_EQ(Annots.Annotations(), Array);
    Annots.Reset();
    EXPECT_EQ(Annots.Annotations(), nullptr);
    EXPECT_EQ(Annots.CurrentIndex(), -1);
}

TEST(TPDFPageTree, WebLinkIsAnIndirectLinkAnnotation) {
    TObjectTable Table;
    Table.Load(kOnePage);
    TPDFPageTree Tree(Table.Dict(1));
    Table.Registered.clear();
    Tree.AddWebLink("http://example.org/a(b)", 1, 72, 720, 100, 20);

    auto* Annots = PDFCast<TPDFArray>(Table.Dict(2)->GetValue("Annots"));
    ASSERT_NE(Annots, nullptr);
    ASSERT_EQ(Annots->Count(), 1);
    ASSERT_EQ(Table.Registered.size(), 1u);
    auto* Link = PDFCast<TPDFDictionary>(Table.Registered[0]);
    ASSERT_NE(Link, nullptr);
    EXPECT_EQ(Annots->GetItem(0)->SaveToString(), std::to_string(Link->ObjNum()) + " 0 R");
    EXPECT_EQ(Tree.Annots()->Annotations(), Annots);

    EXPECT_EQ(Keys(Link), (std::vector<std::string>{"Type", "Subtype", "Rect", "Border", "A"}));
    EXPECT_EQ(NameValue(Link->GetValue("Type")), "Annot");
    EXPECT_EQ(NameValue(Link->GetValue("Subtype")), "Link");
    auto* Action = PDFCast<TPDFDictionary>(Link->GetValue("A"));
    ASSERT_NE(Action, nullptr);
    EXPECT_FALSE(Action->IsIndirect());
    EXPECT_EQ(Keys(Action), (std::vector<std::string>{"Type", "S", "URI"}));
    EXPECT_EQ(NameValue(Action->GetValue("Type")), "Action");
    EXPECT_EQ(NameValue(Action->GetValue("S")), "URI");
    auto* Uri = PDFCast<TPDFString>(Action->GetValue("URI"));
    ASSERT_NE(Uri, nullptr);
    EXPECT_EQ(Uri->GetValue(), "http://example.org/a(b)");
    EXPECT_EQ(Uri->Mode(), TPDFString::ModeLiteral);
}

TEST(TPDFPageTree, WebLinkRectangleAndBorder) {
    const struct {
        uint8_t Options;
        double Left, Top, Width, Height;
        std::vector<double> Rect;
        double Border;
    } Cases[] = {
        {1, 72, 720, 100, 20, {72, 720, 172, 700}, 1},
        {3, 0, 0, 10, 10, {0, 0, 10, -10}, 1},
        {2, 10.5, 50, 0.25, 60, {10.5, 50, 10.75, -10}, 0},
        {0, -5, 5, 5, 5, {-5, 5, 0, 0}, 0},
    };
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Load(kOnePage);
        TPDFPageTree Tree(Table.Dict(1));
        Table.Registered.clear();
        Tree.AddWebLink("u", Case.Options, Case.Left, Case.Top, Case.Width, Case.Height);
        ASSERT_EQ(Table.Registered.size(), 1u);
        auto* Link = PDFCast<TPDFDictionary>(Table.Registered[0]);
        EXPECT_EQ(Numbers(Link->GetValue("Rect")), Case.Rect) << int(Case.Options);
        EXPECT_EQ(Numbers(Link->GetValue("Border")), (std::vector<double>{0, 0, Case.Border})) << int(Case.Options);
    }
}

// The link goes to the page's /Annots array wherever it is; anything else there gives way to a new array.
TEST(TPDFPageTree, WebLinksJoinThePagesAnnotations) {
    const struct {
        const char* Name;
        const char* Annots;  // the page's /Annots entry, empty for none
        int32_t Before;      // links in the array before, -1 when a new array is made
        bool Indirect;
    } Cases[] = {
        {"none", "", -1, false},
        {"a number", "/Annots 5", -1, false},
        {"a dangling reference", "/Annots 77 0 R", -1, false},
        {"a direct array", "/Annots [8 0 R]", 1, false},
        {"an indirect array", "/Annots 9 0 R", 1, true},
    };
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.DefineDict(1, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>");
        Table.DefineDict(2, std::string("<< /Type /Page /Contents [] ") + Case.Annots + " >>");
        Table.Load("8 0 obj << /Type /Annot /Subtype /Text >> endobj 9 0 obj [8 0 R] endobj");
        TPDFPageTree Tree(Table.Dict(1));
        Table.Registered.clear();
        Tree.AddWebLink("first", 0, 0, 0, 1, 1);
        Tree.AddWebLink("second", 0, 0, 0, 1, 1);

        TPDFArray* Annots = PDFCast<TPDFArray>(Table.Dict(2)->GetValue("Annots", true));
        ASSERT_NE(Annots, nullptr) << Case.Name;
        EXPECT_EQ(Annots == Table.Get(9), Case.Indirect) << Case.Name;
        EXPECT_EQ(Table.Dict(2)->GetValue("Annots")->Tag(), Case.Indirect ? 'I' : 'A') << Case.Name;
        EXPECT_EQ(Tree.Annots()->Annotations(), Annots) << Case.Name;
        const int32_t Before = Case.Before < 0 ? 0 : Case.Before;
        ASSERT_EQ(Annots->Count(), Before + 2) << Case.Name;
        ASSERT_EQ(Table.Registered.size(), 2u) << Case.Name;
        for (int32_t I = 0; I < 2; ++I)
            EXPECT_EQ(Annots->GetItem(Before + I)->SaveToString(),
                      std::to_string(Table.Registered[I]->ObjNum()) + " 0 R")
                << Case.Name;
    }
}

TEST(TPDFPageTree, WebLinkNeedsASelectedPage) {
    TPDFPageTree Empty(nullptr);
    Empty.AddWebLink("u", 1, 0, 0, 1, 1);  // no structure at all: nothing to do, nothing to crash

    TObjectTable Table;
    Table.DefineDict(1, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>");
    TPDFPageTree Tree(Table.Dict(1));  // page 1 cannot be found
    ASSERT_EQ(Tree.Page(), nullptr);
    Tree.AddWebLink("u", 1, 0, 0, 1, 1);
    EXPECT_TRUE(Table.Registered.empty());
}

}  // namespace
}  // namespace brinvale
