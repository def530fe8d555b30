/*
 * Builds small object tables from PDF object text with TObjectTable, puts a TPDFPageTree over the
 * root dictionary and checks how the tree finds, counts and selects pages, prepares a writable
 * content stream, sizes pages and finds resources. Constructing a tree selects page 1 at once, and
 * every later SelectPage does the same work: it binds the painter to the last content stream and
 * the annotation list to the page's /Annots. GetPageDict only looks a page up and moves the tree's
 * parent node. Objects the tree creates go through the arena's OnAddIndirect and are collected in
 * Table.Registered, which the tests count.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "core/DravikPageTreeTestSupport.h"
#include "pdf/core/DravikPageTree.h"

namespace brinvale {
namespace {

using testing::ReadPageTreeFixture;
using testing::TObjectTable;

// The object number of page N's dictionary, 0 when not found.
int32_t PageObj(TPDFPageTree& Tree, int32_t N) {
    // GetPageDict moves only the tree's parent node, not the selected page, so this helper can be
    // called between selections without changing Page().
    TPDFDictionary* Page = Tree.GetPageDict(N);
    return Page ? Page->ObjNum() : 0;
}

std::vector<int32_t> AllPageObjs(TPDFPageTree& Tree) {
    std::vector<int32_t> Result;
    // Every number from 1 to the count is looked up, so a page the tree cannot resolve shows as 0
    // in the list instead of shortening it.
    for (int32_t N = 1; N <= Tree.GetPageCount(); ++N) Result.push_back(PageObj(Tree, N));
    return Result;
}

// Items of an array as text: "5 0 R" for references, the tag otherwise.
std::vector<std::string> ItemTexts(const TPDFArray* Array) {
    std::vector<std::string> Result;
    // A null Array gives an empty list; SaveToString gives the written form of an item, such as "5
    // 0 R" for a reference.
    for (int32_t I = 0; Array && I < Array->Count(); ++I) Result.push_back(Array->GetItem(I)->SaveToString());
    return Result;
}

std::vector<double> Numbers(const TPDFArray* Array) {
    std::vector<double> Result;
    for (int32_t I = 0; Array && I < Array->Count(); ++I) {
        auto* Number = PDFCast<TPDFNumeric>(Array->GetItem(I));
        // -1 stands for an item that is not a number, so a box with a name in it can never equal a
        // list of real sizes.
        Result.push_back(Number ? Number->GetValue() : -1);
    }
    return Result;
}

bool IsOwnMarked(const TPDFStream* Stream) {
    // The mark counts only when /LC holds a name with that value; a string of the same text fails
    // the cast, which is why such a stream gets a new one after it.
    auto* Mark = Stream ? PDFCast<TPDFName>(Stream->Dictionary()->GetValue("LC")) : nullptr;
    return Mark && Mark->Value() == "vKTN";
}

// ---- finding pages ----

struct FindCase {
    // Printed with a failed expectation, so the failing case can be told apart in the loop.
    const char* Name;
    const char* Objects;  // object 1 is the root
    std::vector<int32_t> Pages;  // object number per page, 0 for "not found"
};

void ExpectPages(const FindCase& Case) {
    TObjectTable Table;
    Table.Load(Case.Objects);
    // Constructing the tree selects page 1, which may register objects (a direct page, a content
    // stream) before the page list is read.
    TPDFPageTree Tree(Table.Dict(1));
    EXPECT_EQ(AllPageObjs(Tree), Case.Pages) << Case.Name;
}

// Pages holds object numbers in walk order; a direct page shows the number it was given on
// registration, such as 4 when objects 1 to 3 already exist.
TEST(TPDFPageTree, FindsPagesInFlatAndNestedTrees) {
    // In the overstating-node case node 2 claims 2 pages but holds only object 3; the root's
    // /Count 2 is met by objects 3 and 4, so object 5 lies past the count. Where the root claims 9
    // but only 2 pages exist, the 2 pages found are the pages.
    const FindCase Cases[] = {
        {"flat, found by the shortcut",
         "1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R 3 0 R 4 0 R] >> endobj"
         "2 0 obj << /Type /Page >> endobj 3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj",
         {2, 3, 4}},
        {"a node before the last page: skipped by its count, or descended into",
         "1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R 5 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >> endobj"
         "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj",
         {3, 4, 5}},
        {"a page written directly in /Kids counts, given an object of its own",
         "1 0 obj << /Type /Pages /Count 3 /Kids [<< /Type /Page >> 2 0 R 3 0 R] >> endobj"
         "2 0 obj << /Type /Page >> endobj 3 0 obj << /Type /Page >> endobj",
         {4, 2, 3}},
        {"a /Count that counts a direct page is believed",
         "1 0 obj << /Type /Pages /Count 2 /Kids [<< /Type /Page >> 2 0 R] >> endobj"
         "2 0 obj << /Type /Page >> endobj",
         {3, 2}},
        {"a node without /Type but with /Kids is a node; other types and non-dictionaries are skipped",
         "1 0 obj << /Type /Pages /Count 3 /Kids [6 0 R 2 0 R 7 0 R 9 0 R 5 0 R] >> endobj"
         "2 0 obj << /Count 2 /Kids [3 0 R 4 0 R] >> endobj"
         "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj"
         "6 0 obj << /Type /Annot >> endobj 7 0 obj 42 endobj",
         {3, 4, 5}},
        {"a node whose /Kids is no array is skipped without counting",
         "1 0 obj << /Type /Pages /Count 2 /Kids [2 0 R 3 0 R 4 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 5 /Kids 7 >> endobj"
         "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj",
         {3, 4}},
        {"a node that overstates its count under a root that counts right: the page after it, as walked",
         "1 0 obj << /Type /Pages /Count 2 /Kids [2 0 R 4 0 R 5 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 2 /Kids [3 0 R] >> endobj"
         "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj",
         {3, 4}},
        {"a root that overstates its count: the pages that are there, in walk order",
         "1 0 obj << /Type /Pages /Count 9 /Kids [2 0 R 4 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 8 /Kids [3 0 R] >> endobj"
         "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj",
         {3, 4}},
        {"counts and kids through references",
         "1 0 obj << /Type /Pages /Count 9 0 R /Kids 8 0 R >> endobj 8 0 obj [2 0 R 4 0 R] endobj 9 0 obj 3 endobj"
         "2 0 obj << /Type /Pages /Count 9 0 R /Kids [3 0 R 5 0 R 6 0 R] >> endobj"
         "3 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj 6 0 obj << /Type /Page >> endobj"
         "4 0 obj << /Type /Page >> endobj",
         {3, 5, 6}},
        {"a dangling kid is skipped and no page is counted for it",
         "1 0 obj << /Type /Pages /Count 1 /Kids [77 0 R] >> endobj",
         {}},
        {"a root without /Kids has no pages",
         "1 0 obj << /Type /Pages /Count 2 >> endobj",
         {}},
    };
    for (const auto& Case : Cases) ExpectPages(Case);
}

// Trees that readers draw although their members lack /Type, stand directly in /Kids or are named by the
// catalog itself; the loops and miscounts of such trees end like those of proper ones.
TEST(TPDFPageTree, ReadsTreesAsReadersDo) {
    // Numbers given during the walk follow walk order: in the direct-node case the page inside it
    // is found second and gets 4, the first number after objects 1 to 3. In the last case the
    // root's /Count 1 cuts the list after object 2 although object 3 is an untyped leaf too.
    const FindCase Cases[] = {
        {"neither node nor page has /Type",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Parent 1 0 R /Contents 9 0 R >> endobj",
         {2}},
        {"an untyped leaf among typed pages is a page; an untyped dictionary with /Kids is a node",
         "1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R 3 0 R] >> endobj"
         "2 0 obj << /MediaBox [0 0 10 10] >> endobj 3 0 obj << /Count 2 /Kids [4 0 R 5 0 R] >> endobj"
         "4 0 obj << /Type /Page >> endobj 5 0 obj << >> endobj",
         {2, 4, 5}},
        {"a direct node is walked; the pages in it count",
         "1 0 obj << /Type /Pages /Count 3 /Kids [<< /Count 2 /Kids [2 0 R << /Type /Page >>] >> 3 0 R] >> endobj"
         "2 0 obj << /Type /Page >> endobj 3 0 obj << /Type /Page >> endobj",
         {2, 4, 3}},
        {"a direct page without /Parent is a page",
         "1 0 obj << /Count 1 /Kids [<< /MediaBox [0 0 10 10] >>] >> endobj",
         {2}},
        {"other types are no members, whether referenced or direct",
         "1 0 obj << /Type /Pages /Count 3 /Kids [<< /Type /Annot >> 2 0 R 3 0 R] >> endobj"
         "2 0 obj << /Type /Font >> endobj 3 0 obj << /Type /Page >> endobj",
         {3}},
        {"the catalog names the page: a tree of that page, whatever /Count it holds",
         "1 0 obj << /Type /Page /Count 5 /Parent 2 0 R >> endobj"
         "2 0 obj << /Type /Pages /Count 1 /Kids [1 0 R] >> endobj",
         {1}},
        {"a root without /Type and without /Kids is no page",
         "1 0 obj << /MediaBox [0 0 10 10] /Contents 9 0 R >> endobj",
         {}},
        {"an untyped node naming its untyped ancestor is not walked again",
         "1 0 obj << /Count 2 /Kids [2 0 R] >> endobj 2 0 obj << /Count 2 /Kids [1 0 R 3 0 R] >> endobj"
         "3 0 obj << >> endobj",
         {3}},
        {"untyped nodes naming each other end the walk",
         "1 0 obj << /Count 9 /Kids [2 0 R] >> endobj 2 0 obj << /Kids [3 0 R] >> endobj"
         "3 0 obj << /Kids [2 0 R 4 0 R] >> endobj 4 0 obj << >> endobj",
         {4}},
        {"untyped pages past the root's /Count are not pages of the document",
         "1 0 obj << /Count 1 /Kids [2 0 R 3 0 R] >> endobj 2 0 obj << >> endobj 3 0 obj << >> endobj",
         {2}},
    };
    for (const auto& Case : Cases) ExpectPages(Case);
}

// A page written directly in /Kids becomes an indirect object, the entry a reference to it: the same
// dictionary, now with a number to name it by. An arena that cannot register objects leaves it in place.
TEST(TPDFPageTree, DirectPageGetsAnObjectOfItsOwn) {
    // Both arena states are tried: with OnAddIndirect cleared the arena cannot register objects,
    // and the direct page is used where it stands.
    for (const bool CanRegister : {true, false}) {
        TObjectTable Table;
        Table.Load("1 0 obj << /Type /Pages /Count 1 /Kids [<< /Type /Page /MediaBox [0 0 300 200] >>] >> endobj");
        if (!CanRegister) Table.Arena.OnAddIndirect = nullptr;
        auto* Kids = PDFCast<TPDFArray>(Table.Dict(1)->GetValue("Kids"));
        // Kept to show that the page the tree selects is this very dictionary, registered or not.
        TPDFObject* Direct = Kids->GetItem(0);
        TPDFPageTree Tree(Table.Dict(1));
        ASSERT_EQ(Tree.GetPageCount(), 1) << CanRegister;
        EXPECT_EQ(Tree.Page(), Direct) << CanRegister;
        // The width comes from the direct page's own /MediaBox [0 0 300 200].
        EXPECT_EQ(Tree.GetPageWidth(), 300) << CanRegister;
        if (CanRegister) {
            EXPECT_EQ(ItemTexts(Kids), std::vector<std::string>{"2 0 R"});
            EXPECT_EQ(Table.Get(2), Direct);
            EXPECT_TRUE(Direct->IsIndirect());
        } else {
            EXPECT_EQ(Kids->GetItem(0), Direct);
            EXPECT_FALSE(Direct->IsIndirect());
        }
        // Found again as the same page, not registered twice.
        const size_t Registered = Table.Registered.size();
        EXPECT_EQ(Tree.GetPageDict(1), Direct);
        EXPECT_EQ(Table.Registered.size(), Registered);
    }
}

// The root's /Count, believed only as far as the tree holds pages; otherwise the pages that are there.
TEST(TPDFPageTree, PageCountIsTheRootsCountWhenTheTreeHoldsThatMany) {
    // Appended after each /Count text to close the root, so every case has exactly three pages
    // reachable through /Kids.
    const std::string ThreePages = " /Kids [2 0 R 3 0 R 4 0 R] >> endobj 2 0 obj << /Type /Page >> endobj"
                                   " 3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj";
    const struct {
        const char* Count;
        int32_t Pages;
    } Cases[] = {
        {"/Count 3", 3},
        {"/Count 2", 2},  // fewer than are there: the file's own count
        {"/Count 0", 0},
        {"/Count /Three", 0},
        {"", 0},
        {"/Count 4", 3},
        {"/Count -4", 3},
        {"/Count 2147483647", 3},
        {"/Count 9999999999", 3},
        {"/Count -9999999999", 3},
        {"/Count 2.6", 3},
    };
    // A numeric count is believed only when it is a whole number from 0 to the pages found: 2 of 3
    // gives 2, while 4, negatives, values past int32 and 2.6 fall back to the 3 pages walked. A
    // missing or non-numeric /Count gives 0.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Load(std::string("1 0 obj << /Type /Pages ") + Case.Count + ThreePages);
        TPDFPageTree Tree(Table.Dict(1));
        EXPECT_EQ(Tree.GetPageCount(), Case.Pages) << Case.Count;
    }
    // A tree over no root answers every question with zero or null instead of failing.
    TPDFPageTree Empty(nullptr);
    EXPECT_EQ(Empty.GetPageCount(), 0);
    EXPECT_EQ(Empty.GetPageDict(1), nullptr);
    EXPECT_EQ(Empty.PageNumber(), 0);
    EXPECT_EQ(Empty.Structure(), nullptr);
}

TEST(TPDFPageTree, OutOfRangePagesAreNotLookedUp) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    // Page numbers outside 1 to the count give null, 0, negatives and both int32 extremes
    // included.
    for (int32_t N : {0, -1, 2, INT32_MIN, INT32_MAX}) EXPECT_EQ(Tree.GetPageDict(N), nullptr) << N;
}

// A /Count of two billion over two pages is two pages; nothing is sized by it.
TEST(TPDFPageTree, HugeCountIsThePagesThatAreThere) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 2147483647 /Kids [2 0 R 3 0 R] >> endobj"
               "2 0 obj << /Type /Page >> endobj 3 0 obj << /Type /Pages /Count 2147483646 /Kids [4 0 R] >> endobj"
               "4 0 obj << /Type /Page >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    // The root claims 2147483647 and node 3 claims 2147483646, yet the walk finds 2 pages and that
    // is the count.
    EXPECT_EQ(Tree.GetPageCount(), 2);
    EXPECT_EQ(Tree.PageNumber(), 1);
    // Finding page 2 leaves the parent node at node 3, the node that holds object 4.
    EXPECT_EQ(PageObj(Tree, 2), 4);
    EXPECT_EQ(Tree.ParentNode(), Table.Dict(3));
    EXPECT_EQ(PageObj(Tree, INT32_MAX), 0);
    Tree.SelectPage(2);
    EXPECT_EQ(Tree.Page(), Table.Dict(4));
    Tree.SelectPage(INT32_MAX);  // out of range: the current page again
    EXPECT_EQ(Tree.Page(), Table.Dict(4));
}

// The check is walked again when the root's /Count or /Kids changes, not on every question.
TEST(TPDFPageTree, CountIsCheckedAgainWhenTheRootChanges) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 5 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page >> endobj"
               "3 0 obj << /Type /Page >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    // The root says 5 but holds one page, so the walked 1 is the count.
    EXPECT_EQ(Tree.GetPageCount(), 1);
    // Adding a kid changes /Kids, so the next count walks again and finds 2 pages, still under the
    // claimed 5.
    PDFCast<TPDFArray>(Table.Dict(1)->GetValue("Kids"))->Add(Table.Dict(1)->Owner()->NewIndRef(3, 0));
    EXPECT_EQ(Tree.GetPageCount(), 2);
    // /Count 1 is now below the 2 pages found, so it is believed, and page 1 is still object 2.
    Table.Dict(1)->SetValue("Count", Table.Dict(1)->Owner()->NewNumeric(1));
    EXPECT_EQ(Tree.GetPageCount(), 1);
    EXPECT_EQ(PageObj(Tree, 1), 2);
}

TEST(TPDFPageTree, GetPageDictMovesTheParentNodeOnly) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R 5 0 R] >> endobj"
               "2 0 obj << /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >> endobj"
               "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj 5 0 obj << /Type /Page >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    // Selecting page 1 at construction left the parent node at node 2, which holds objects 3 and
    // 4.
    EXPECT_EQ(Tree.ParentNode(), Table.Dict(2));
    // Page 3 (object 5) lies straight under the root, so the parent node moves to the root while
    // the selected page and its number stay those of page 1.
    Tree.GetPageDict(3);
    EXPECT_EQ(Tree.ParentNode(), Table.Dict(1));
    EXPECT_EQ(Tree.Page(), Table.Dict(3));
    EXPECT_EQ(Tree.PageNumber(), 1);
    Tree.GetPageDict(2);
    EXPECT_EQ(Tree.ParentNode(), Table.Dict(2));
}

// Loops through /Kids end: a node is descended into once, the root never again.
TEST(TPDFPageTree, KidsLoopsEnd) {
    // In the last case node 2 lists object 4, then node 3; node 3 names node 2 again, which is not
    // descended into a second time, then object 4, so page 4 appears twice and counts twice.
    const FindCase Cases[] = {
        {"a node holding itself",
         "1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 3 /Kids [2 0 R 3 0 R] >> endobj 3 0 obj << /Type /Page >> endobj",
         {3}},
        {"a node listing itself after its page: its pages are not counted twice",
         "1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 3 /Kids [3 0 R 2 0 R] >> endobj 3 0 obj << /Type /Page >> endobj",
         {3}},
        {"a node holding the root",
         "1 0 obj << /Type /Pages /Count 2 /Kids [2 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 2 /Kids [1 0 R 3 0 R] >> endobj 3 0 obj << /Type /Page >> endobj",
         {3}},
        {"two nodes holding each other: a page listed twice counts twice",
         "1 0 obj << /Type /Pages /Count 4 /Kids [2 0 R] >> endobj"
         "2 0 obj << /Type /Pages /Count 4 /Kids [4 0 R 3 0 R] >> endobj"
         "3 0 obj << /Type /Pages /Count 4 /Kids [2 0 R 4 0 R] >> endobj 4 0 obj << /Type /Page >> endobj",
         {4, 4}},
    };
    for (const auto& Case : Cases) ExpectPages(Case);
}

// A chain of distinct nodes deeper than the limit is not followed to its end (and does not recurse once
// per level without bound).
TEST(TPDFPageTree, DepthOfTheWalkIsLimited) {
    // With MaxPageTreeDepth 64 a chain of 60 nodes reaches the page; chains of 70 or 5000 stop
    // before it, so PageObj gives 0.
    for (int32_t Levels : {60, 70, 5000}) {
        TObjectTable Table;
        Table.Arena.Limits.MaxPageTreeDepth = 64;
        Table.DefineDict(1, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>");
        for (int32_t L = 0; L < Levels; ++L) {
            const int32_t Node = 2 + L;
            // Node numbers run from 2 to Levels + 1; only the last node names object 999999, the
            // page.
            const std::string Kid = L + 1 < Levels ? std::to_string(Node + 1) : "999999";
            Table.DefineDict(Node, "<< /Type /Pages /Count 1 /Parent " + std::to_string(Node - 1) +
                                       " 0 R /Kids [" + Kid + " 0 R] >>");
        }
        // The page's /Parent names the last node of the chain.
        Table.DefineDict(999999, "<< /Type /Page /MediaBox [0 0 10 20] /Parent " + std::to_string(Levels + 1) +
                                     " 0 R >>");
        TPDFPageTree Tree(Table.Dict(1));
        EXPECT_EQ(PageObj(Tree, 1), Levels <= 64 ? 999999 : 0) << Levels;
    }
}

// The page found for every page number is the one qpdf lists, in real files and in trees of several
// levels; the size is the one pdfinfo reports, inherited through any number of levels.
TEST(TPDFPageTree, AgreesWithQpdfAndPdfinfo) {
    int32_t Files = 0;
    // Each .objects fixture holds objects, the root number and the expected page list with object
    // numbers and sizes; files of any other extension in the directory are skipped.
    for (const auto& Entry : std::filesystem::directory_iterator(BRINVALE_FIXTURES "/pagetree")) {
        if (Entry.path().extension() != ".objects") continue;
        ++Files;
        const std::string Name = Entry.path().filename().string();
        auto Fixture = ReadPageTreeFixture(Entry.path().string());
        TObjectTable Table;
        Table.Load(Fixture.Objects);
        TPDFPageTree Tree(Table.Dict(Fixture.Root));
        ASSERT_EQ(Tree.GetPageCount(), static_cast<int32_t>(Fixture.Pages.size())) << Name;
        for (int32_t N = 1; N <= Tree.GetPageCount(); ++N) {
            const auto& Expected = Fixture.Pages[N - 1];
            EXPECT_EQ(PageObj(Tree, N), Expected.ObjNum) << Name << " page " << N;
            Tree.SelectPage(N);
            ASSERT_NE(Tree.Page(), nullptr) << Name << " page " << N;
            EXPECT_EQ(Tree.Page()->ObjNum(), Expected.ObjNum) << Name << " page " << N;
            EXPECT_DOUBLE_EQ(Tree.GetPageWidth(), Expected.Width) << Name << " page " << N;
            EXPECT_DOUBLE_EQ(Tree.GetPageHeight(), Expected.Height) << Name << " page " << N;
        }
        // Backwards too, so that pages come from the cache as well as from fresh walks.
        for (int32_t N = Tree.GetPageCount(); N >= 1; --N) {
            Tree.SelectPage(N);
            ASSERT_NE(Tree.Page(), nullptr);
            EXPECT_EQ(Tree.Page()->ObjNum(), Fixture.Pages[N - 1].ObjNum) << Name << " page " << N;
        }
    }
    // At least 8 fixtures must be read, so an empty or misplaced directory fails instead of
    // passing with nothing checked.
    EXPECT_GE(Files, 8);
}

// ---- selecting pages ----

const char* const kTwoPages =
    "1 0 obj << /Type /Pages /Count 2 /Kids [2 0 R 3 0 R] >> endobj"
    "2 0 obj << /Type /Page /Parent 1 0 R >> endobj 3 0 obj << /Type /Page /Parent 1 0 R >> endobj";

TEST(TPDFPageTree, InvalidPageReselectsTheCurrentOne) {
    TObjectTable Table;
    Table.Load(kTwoPages);
    TPDFPageTree Tree(Table.Dict(1));
    std::vector<TPDFDictionary*> Selected;
    // OnPageSelected fires on every SelectPage, also for a number that is rejected and replaced by
    // the current page.
    Tree.OnPageSelected = [&](TPDFDictionary* Page) { Selected.push_back(Page); };
    Tree.SelectPage(2);
    for (int32_t N : {0, 3, -7}) {
        Tree.SelectPage(N);
        EXPECT_EQ(Tree.PageNumber(), 2) << N;
        EXPECT_EQ(Tree.Page(), Table.Dict(3)) << N;
    }
    // Four calls in all: the selection of page 2 and the three invalid numbers, each reselecting
    // object 3.
    EXPECT_EQ(Selected, std::vector<TPDFDictionary*>(4, Table.Dict(3)));
    // Re-selecting reuses the stream made at the first selection.
    auto* Contents = PDFCast<TPDFArray>(Table.Dict(3)->GetValue("Contents"));
    ASSERT_NE(Contents, nullptr);
    // The stream made at the first selection is found again, so /Contents still holds a single
    // item.
    EXPECT_EQ(Contents->Count(), 1);
}

TEST(TPDFPageTree, CreatedWithARootSelectsPageOne) {
    TObjectTable Table;
    Table.Load(kTwoPages);
    // Set before the tree exists, so the painter shows the arena's setting from the start.
    Table.Arena.NumberDigits = 6;
    TPDFPageTree Tree(Table.Dict(1));
    EXPECT_EQ(Tree.PageNumber(), 1);
    EXPECT_EQ(Tree.Page(), Table.Dict(2));
    EXPECT_EQ(Tree.Structure(), &Table.Arena);
    EXPECT_EQ(Tree.Painter()->NumberDigits, 6);

    TObjectTable EmptyTable;
    // An empty root selects nothing: page number 0, no page and no content streams.
    TPDFPageTree Empty(EmptyTable.DefineDict(1, "<< /Type /Pages /Count 0 /Kids [] >>"));
    EXPECT_EQ(Empty.PageNumber(), 0);
    EXPECT_EQ(Empty.Page(), nullptr);
    EXPECT_EQ(Empty.StreamCount(), 0);
}

// The earlier page's content must not be reachable once a selection has failed: a write after it would
// land on the wrong page.
TEST(TPDFPageTree, FailedSelectionDetachesThePreviousPage) {
    TObjectTable Table;
    // Node 4 claims 5 pages but holds only object 2, and object 5 is a plain number, so page 1 is
    // object 2 and page 2 is object 3.
    Table.Load("1 0 obj << /Type /Pages /Count 2 /Kids [4 0 R 3 0 R 5 0 R] /MediaBox [0 0 500 600] >> endobj"
               "4 0 obj << /Type /Pages /Parent 1 0 R /Count 5 /Kids [2 0 R] >> endobj"
               "2 0 obj << /Type /Page /Parent 4 0 R /Annots [] >> endobj 3 0 obj << /Type /Page >> endobj"
               "5 0 obj 17 endobj 6 0 obj [] endobj");
    TPDFPageTree Tree(Table.Dict(1));
    ASSERT_EQ(Tree.StreamCount(), 1);
    TPDFStream* PageOneStream = Tree.ContentStreams().back();
    Tree.Painter()->LoadContent("BT /F1 12 Tf ET");
    Tree.StorePainterContent();
    // StorePainterContent writes the painter's text into page 1's own stream, followed by a space
    // and a newline.
    ASSERT_EQ(PageOneStream->Data(), "BT /F1 12 Tf ET \n");

    // The tree loses its pages: page 1 (the page number kept) is asked for again, and is not there.
    TPDFObject* Kids = Table.Dict(1)->GetValue("Kids");
    // /Kids now refers to object 6, an empty array, so no page can be found.
    Table.Dict(1)->SetValue("Kids", Table.Arena.NewIndRef(6, 0));
    std::vector<TPDFDictionary*> Selected;
    Tree.OnPageSelected = [&](TPDFDictionary* Page) { Selected.push_back(Page); };
    // The callback fires once with null, and the kept page number stays 1 while the page, its
    // streams and annotations are dropped.
    Tree.SelectPage(2);
    EXPECT_EQ(Selected, std::vector<TPDFDictionary*>{nullptr});
    EXPECT_EQ(Tree.Page(), nullptr);
    EXPECT_EQ(Tree.PageNumber(), 1);
    EXPECT_TRUE(Tree.ContentStreams().empty());
    EXPECT_EQ(Tree.StreamCount(), 0);
    EXPECT_EQ(Tree.Annots()->Annotations(), nullptr);
    // The painter is emptied to a lone newline, so nothing from page 1 is left to be stored
    // anywhere.
    EXPECT_EQ(Tree.Painter()->GetContent(), "\n");

    Tree.Painter()->Reset();  // notifies, as every drawing does
    Tree.StorePainterContent();
    // Storing with no page selected writes nowhere: page 1's stream keeps its old text.
    EXPECT_EQ(PageOneStream->Data(), "BT /F1 12 Tf ET \n");
    EXPECT_EQ(Tree.GetResources(), nullptr);
    // Sizes fall back to 612 x 792, not to the root's 500 x 600 box.
    EXPECT_EQ(Tree.GetPageWidth(), 612);
    EXPECT_EQ(Tree.GetPageHeight(), 792);
    const size_t Before = Table.Registered.size();
    Tree.AddWebLink("http://example.org", 1, 0, 0, 10, 10);
    // No annotation object is registered for a link while no page is selected.
    EXPECT_EQ(Table.Registered.size(), Before);

    Table.Dict(1)->SetValue("Kids", Kids);
    Tree.SelectPage(0);  // the page number kept names page 1 again
    EXPECT_EQ(Tree.Page(), Table.Dict(2));
    // The same stream object as before is bound again, not a new one.
    EXPECT_EQ(Tree.ContentStreams().back(), PageOneStream);
    // Loading keeps what follows from running into the last operator.
    EXPECT_EQ(Tree.Painter()->GetContent(), "BT /F1 12 Tf ET \n \n");
}

// ---- the writable content stream ----

struct ContentsCase {
    const char* Name;
    const char* Page;      // object 2; object 1 is the root over it
    const char* Others;    // more objects
    std::vector<std::string> Contents;  // the page's /Contents array afterwards, "new" for a new stream
    // True when the last item must be the single stream the selection registered, whose reference
    // replaces "new" in Contents.
    bool LastIsNewMarked;
};

TEST(TPDFPageTree, SelectionPreparesAWritableStream) {
    const ContentsCase Cases[] = {
        {"no /Contents", "<< /Type /Page >>", "", {"new"}, true},
        {"a single foreign stream", "<< /Type /Page /Contents 5 0 R >>", "5 0 obj << >> stream\nq Q\nendstream endobj",
         {"5 0 R", "new"}, true},
        {"a direct array ending in a foreign stream", "<< /Type /Page /Contents [5 0 R] >>",
         "5 0 obj << >> stream\nq Q\nendstream endobj", {"5 0 R", "new"}, true},
        {"a direct array ending in a stream of ours", "<< /Type /Page /Contents [5 0 R 6 0 R] >>",
         "5 0 obj << >> stream\nq Q\nendstream endobj 6 0 obj << /LC /vKTN >> stream\nBT ET\nendstream endobj",
         {"5 0 R", "6 0 R"}, false},
        {"a mark that is a string is no mark", "<< /Type /Page /Contents [6 0 R] >>",
         "6 0 obj << /LC (vKTN) >> stream\nBT ET\nendstream endobj", {"6 0 R", "new"}, true},
        {"an empty array", "<< /Type /Page /Contents [] >>", "", {"new"}, true},
    };
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.DefineDict(1, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>");
        Table.Define(2, Case.Page);
        Table.Load(Case.Others);
        TPDFPageTree Tree(Table.Dict(1));
        auto* Contents = PDFCast<TPDFArray>(Table.Dict(2)->GetValue("Contents"));
        ASSERT_NE(Contents, nullptr) << Case.Name;
        std::vector<std::string> Expected = Case.Contents;
        if (Case.LastIsNewMarked) {
            // Exactly one object is registered, the new stream; its number is only known now, so
            // the expected reference is built from it.
            ASSERT_EQ(Table.Registered.size(), 1u) << Case.Name;
            Expected.back() = std::to_string(Table.Registered[0]->ObjNum()) + " 0 R";
        } else {
            EXPECT_TRUE(Table.Registered.empty()) << Case.Name;
        }
        EXPECT_EQ(ItemTexts(Contents), Expected) << Case.Name;
        // Every item of the array is taken as a stream, so the list and the array have the same
        // length.
        ASSERT_EQ(Tree.StreamCount(), Contents->Count()) << Case.Name;
        auto* Last = Tree.ContentStreams().back();
        // The last stream carries the mark in every case: either the one already there or the one
        // just made.
        EXPECT_TRUE(IsOwnMarked(Last)) << Case.Name;
        if (Case.LastIsNewMarked) {
            EXPECT_EQ(Last, Table.Registered[0]) << Case.Name;
            // A new stream starts empty and without /Filter, so text stored into it is written as
            // it stands.
            EXPECT_EQ(Last->Data(), "") << Case.Name;
            EXPECT_EQ(Last->Dictionary()->GetValue("Filter"), nullptr) << Case.Name;
        }
        // Selecting the page again finds the stream of ours and adds nothing.
        const size_t Registered = Table.Registered.size();
        Tree.SelectPage(1);
        EXPECT_EQ(Table.Registered.size(), Registered) << Case.Name;
        EXPECT_EQ(ItemTexts(Contents), Expected) << Case.Name;
    }
}

TEST(TPDFPageTree, IndirectContentsArrayStaysIndirect) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj"
               "2 0 obj << /Type /Page /Contents 4 0 R >> endobj 4 0 obj [5 0 R] endobj"
               "5 0 obj << >> stream\nq Q\nendstream endobj");
    TPDFPageTree Tree(Table.Dict(1));
    // The page's /Contents still names object 4; the new stream is appended inside that array
    // instead of a direct array replacing the reference.
    EXPECT_EQ(Table.Dict(2)->GetValue("Contents")->SaveToString(), "4 0 R");
    auto* Contents = PDFCast<TPDFArray>(Table.Get(4));
    ASSERT_EQ(Contents->Count(), 2);
    EXPECT_EQ(Contents->GetItem(1)->SaveToString(), std::to_string(Table.Registered.at(0)->ObjNum()) + " 0 R");
}

// Items that are not streams become empty streams of their own (unmarked), so the list matches the array.
TEST(TPDFPageTree, NonStreamContentItemsAreReplaced) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj"
               "2 0 obj << /Type /Page /Contents [5 0 R null 88 0 R 6 0 R] >> endobj"
               "5 0 obj << >> stream\nq Q\nendstream endobj 6 0 obj << /LC /vKTN >> stream\nBT ET\nendstream endobj");
    TPDFPageTree Tree(Table.Dict(1));
    auto* Contents = PDFCast<TPDFArray>(Table.Dict(2)->GetValue("Contents"));
    // null and the dangling 88 0 R each get a new stream, two registrations in all; objects 5 and
    // 6 stay. Since object 6 is marked and last, no further stream is added after it.
    ASSERT_EQ(Table.Registered.size(), 2u);
    EXPECT_EQ(ItemTexts(Contents),
              (std::vector<std::string>{"5 0 R", std::to_string(Table.Registered[0]->ObjNum()) + " 0 R",
                                        std::to_string(Table.Registered[1]->ObjNum()) + " 0 R", "6 0 R"}));
    ASSERT_EQ(Tree.StreamCount(), 4);
    EXPECT_EQ(Tree.ContentStreams()[1], Table.Registered[0]);
    EXPECT_FALSE(IsOwnMarked(Tree.ContentStreams()[1]));
    EXPECT_EQ(Tree.ContentStreams()[3], Table.Stream(6));
}

TEST(TPDFPageTree, ContentsThatAreNoStreamsLeaveNothingToWrite) {
    // A number, a string and a dictionary without stream data: none is a stream or an array, so
    // the page keeps /Contents as written and gets no stream to write into.
    for (const char* Contents : {"12", "(x)", "<< /Length 0 >>"}) {
        TObjectTable Table;
        Table.DefineDict(1, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>");
        Table.DefineDict(2, std::string("<< /Type /Page /Contents ") + Contents + " >>");
        const std::string Before = Table.Dict(2)->GetValue("Contents")->SaveToString();
        TPDFPageTree Tree(Table.Dict(1));
        EXPECT_EQ(Tree.Page(), Table.Dict(2)) << Contents;
        EXPECT_EQ(Tree.StreamCount(), 0) << Contents;
        EXPECT_TRUE(Tree.ContentStreams().empty()) << Contents;
        EXPECT_TRUE(Table.Registered.empty()) << Contents;
        EXPECT_EQ(Table.Dict(2)->GetValue("Contents")->SaveToString(), Before) << Contents;
    }
}

// Without a way to register objects no stream can be made; the page is left alone.
TEST(TPDFPageTree, WithoutRegistrationNothingIsMade) {
    TObjectTable Table;
    Table.Load(kTwoPages);
    Table.Arena.OnAddIndirect = nullptr;
    TPDFPageTree Tree(Table.Dict(1));
    EXPECT_EQ(Tree.Page(), Table.Dict(2));
    EXPECT_EQ(Tree.StreamCount(), 0);
    // The page gains no /Contents, and below no /Annots: painting and adding a link with no way to
    // register objects change nothing.
    EXPECT_EQ(Table.Dict(2)->GetValue("Contents"), nullptr);
    Tree.Painter()->Reset();
    Tree.AddWebLink("http://example.org", 0, 0, 0, 1, 1);
    EXPECT_EQ(Table.Dict(2)->GetValue("Annots"), nullptr);
}

TEST(TPDFPageTree, OwnStreamIsReusedUpTo500000StoredBytes) {
    const struct {
        size_t Size;
        // ReuseAnyStream lets an unmarked last stream be reused, UnlimitedStream lifts the size
        // limit, and Marked puts the mark on object 5.
        bool ReuseAnyStream, UnlimitedStream, Marked;
        bool Reused;
    } Cases[] = {
        {500000, false, false, true, true},   {500001, false, false, true, false},
        {500001, false, true, true, true},    {10, false, false, false, false},
        {10, true, false, false, true},       {500001, true, false, false, false},
        {0, false, false, true, true},
    };
    // 500000 bytes is the largest size reused by default; 500001 needs UnlimitedStream, and an
    // unmarked stream needs ReuseAnyStream and still stays within the limit, so 500001 unmarked
    // bytes are not reused.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Load("1 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj"
                   "2 0 obj << /Type /Page /Contents [5 0 R] >> endobj");
        Table.DefineStream(5, Case.Marked ? "<< /LC /vKTN >>" : "<< >>", std::string(Case.Size, ' '));
        ASSERT_EQ(Table.Stream(5)->Data().size(), Case.Size);
        // The options count from the next selection on: select once, put the contents back, select again.
        TPDFPageTree Probe(Table.Dict(1));
        // The first selection appended a new stream; putting back a one-item array lets the second
        // selection decide afresh with the options set.
        Table.Dict(2)->SetValue("Contents", Table.Arena.NewObjectArray({Table.Arena.NewIndRef(5, 0)}));
        Probe.ReuseAnyStream = Case.ReuseAnyStream;
        Probe.UnlimitedStream = Case.UnlimitedStream;
        Probe.SelectPage(1);
        // Not reusing means a new stream is appended after object 5, giving 2 streams.
        EXPECT_EQ(Probe.StreamCount(), Case.Reused ? 1 : 2) << Case.Size << " " << Case.Marked;
        EXPECT_EQ(Probe.ContentStreams().back() == Table.Stream(5), Case.Reused) << Case.Size;
    }
}

// The painter starts from the decoded text of the last stream, and every change it makes goes back into
// that stream uncompressed.
TEST(TPDFPageTree, PainterMirrorsTheLastStream) {
    const std::string Text = "BT /F1 10 Tf 1 0 0 1 72 72 Tm (old)Tj ET";
    // compressBound gives the largest output zlib can make for this input; the buffer is cut to
    // the real size after compress.
    std::string Packed(compressBound(Text.size()), '\0');
    uLongf PackedSize = Packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(Packed.data()), &PackedSize,
                       reinterpret_cast<const Bytef*>(Text.data()), Text.size()),
              Z_OK);
    Packed.resize(PackedSize);

    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj"
               "2 0 obj << /Type /Page /Contents [5 0 R 6 0 R] >> endobj");
    Table.DefineStream(5, "<< >>", "q 1 0 0 1 0 0 cm Q");
    // Object 6 is marked and Flate-compressed, so the painter must read it decoded.
    Table.DefineStream(6, "<< /LC /vKTN /Filter /FlateDecode /DecodeParms << >> >>", Packed);
    TPDFPageTree Tree(Table.Dict(1));
    // The painter holds the decoded text followed by a space and a newline, the same ending a
    // stored text gets.
    EXPECT_EQ(Tree.Painter()->GetContent(), Text + " \n");

    Tree.Painter()->Reset();
    // Reset empties the painter to a newline and stores it at once: the stream loses /Filter and
    // its /Length becomes 1.
    EXPECT_EQ(Table.Stream(6)->Data(), "\n");
    EXPECT_EQ(Table.Stream(6)->Dictionary()->GetValue("Filter"), nullptr);
    EXPECT_EQ(Table.Stream(6)->Dictionary()->GetInteger("Length", -1), 1);
    // The earlier, unmarked stream is left exactly as it was.
    EXPECT_EQ(Table.Stream(5)->Data(), "q 1 0 0 1 0 0 cm Q");

    Tree.Painter()->LoadContent("BT ET");
    Tree.StorePainterContent();
    EXPECT_EQ(Table.Stream(6)->Data(), "BT ET \n");
}

TEST(TPDFPageTree, SelectionBindsTheAnnotationList) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Type /Pages /Count 3 /Kids [2 0 R 3 0 R 4 0 R] >> endobj"
               "2 0 obj << /Type /Page /Annots [] >> endobj 3 0 obj << /Type /Page /Annots 9 0 R >> endobj"
               "4 0 obj << /Type /Page /Annots 5 >> endobj 9 0 obj [] endobj");
    TPDFPageTree Tree(Table.Dict(1));
    // A direct /Annots array is bound as it stands; on page 2, 9 0 R is resolved to object 9; on
    // page 3 the number 5 is no array, so nothing is bound and CurrentIndex is -1.
    EXPECT_EQ(Tree.Annots()->Annotations(), Table.Dict(2)->GetValue("Annots"));
    Tree.SelectPage(2);
    EXPECT_EQ(Tree.Annots()->Annotations(), Table.Get(9));
    Tree.SelectPage(3);
    EXPECT_EQ(Tree.Annots()->Annotations(), nullptr);
    EXPECT_EQ(Tree.Annots()->CurrentIndex(), -1);
}

// ---- page size ----

struct SizeCase {
    const char* Name;
    std::string Objects;  // object 1 is the root, object 2 the only page
    double Width, Height;
};

TEST(TPDFPageTree, PageSizeFromOwnOrInheritedMediaBox) {
    // Widths and heights are absolute differences of the corners: [100 200 50 50] gives 100 - 50 =
    // 50 and 200 - 50 = 150. A 1 followed by 400 zeros is past the largest double (about 1.8e308),
    // so that box is no box and letter size is used.
    const SizeCase Cases[] = {
        {"own box",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [0 0 612 792] >> endobj",
         612, 792},
        {"absolute differences",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [100 200 50 50] >> endobj",
         50, 150},
        {"corners past the fourth are ignored",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [0 0 300 10 /a] >> endobj",
         300, 10},
        {"indirect box and indirect corner",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox 5 0 R >> endobj"
         "5 0 obj [0 0 6 0 R 400] endobj 6 0 obj 300 endobj",
         300, 400},
        {"from the parent",
         "1 0 obj << /Count 1 /Kids [2 0 R] /MediaBox [0 0 595 842] >> endobj"
         "2 0 obj << /Type /Page /Parent 1 0 R >> endobj",
         595, 842},
        {"from the grandparent, past a parent whose box is null",
         "1 0 obj << /Count 1 /Kids [3 0 R] >> endobj"
         "3 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] /Parent 4 0 R /MediaBox null >> endobj"
         "4 0 obj << /Type /Pages /MediaBox [0 0 420 595] >> endobj"
         "2 0 obj << /Type /Page /Parent 3 0 R >> endobj",
         420, 595},
        // The nearest box decides, as the renderer takes it; one that is no box is the letter size readers
        // draw it at, also where an ancestor holds a usable one.
        {"no area", "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [0 0 0 0] >> endobj",
         612, 792},
        {"no height",
         "1 0 obj << /Count 1 /Kids [2 0 R] /MediaBox [0 0 200 100] >> endobj"
         "2 0 obj << /Type /Page /Parent 1 0 R /MediaBox [0 0 300 -0] >> endobj",
         612, 792},
        {"a non-number",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [/a 10 300 20] >> endobj",
         612, 792},
        {"three numbers",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [0 0 300] >> endobj",
         612, 792},
        {"a number past the largest double",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [0 0 1" +
             std::string(400, '0') + " 300] >> endobj",
         612, 792},
        {"a parent's box that is no array hides the grandparent's",
         "1 0 obj << /Count 1 /Kids [3 0 R] >> endobj"
         "3 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] /Parent 4 0 R /MediaBox 7 >> endobj"
         "4 0 obj << /Type /Pages /MediaBox [0 0 420 595] >> endobj"
         "2 0 obj << /Type /Page /Parent 3 0 R >> endobj",
         612, 792},
    };
    // Each table has one page, object 2, so selection at construction makes it the current page
    // before its size is asked.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Load(Case.Objects);
        TPDFPageTree Tree(Table.Dict(1));
        ASSERT_EQ(Tree.Page(), Table.Dict(2)) << Case.Name;
        EXPECT_DOUBLE_EQ(Tree.GetPageWidth(), Case.Width) << Case.Name;
        EXPECT_DOUBLE_EQ(Tree.GetPageHeight(), Case.Height) << Case.Name;
    }
}

// A page with no MediaBox anywhere gets the default one of its own: 612 x 792, or the root's size when
// the root holds a box that the page's /Parent chain does not reach.
TEST(TPDFPageTree, MissingMediaBoxIsWrittenIntoThePage) {
    const struct {
        const char* Name;
        const char* Objects;
        std::vector<double> Box;
    } Cases[] = {
        {"nothing anywhere", "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page >> endobj",
         {0, 0, 612, 792}},
        {"root box not reached through /Parent",
         "1 0 obj << /Count 1 /Kids [2 0 R] /MediaBox [0 0 595 842] >> endobj 2 0 obj << /Type /Page >> endobj",
         {0, 0, 595, 842}},
        {"own box no array, /Parent loop",
         "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj"
         "2 0 obj << /Type /Page /MediaBox 5 /Parent 3 0 R >> endobj 3 0 obj << /Parent 2 0 R >> endobj",
         {0, 0, 612, 792}},
        {"an own box of no area, a root box not reached: the letter size readers draw",
         "1 0 obj << /Count 1 /Kids [2 0 R] /MediaBox [0 0 595 842] >> endobj"
         "2 0 obj << /Type /Page /MediaBox [0 0 0 0] >> endobj",
         {0, 0, 612, 792}},
    };
    // Besides answering the size, the tree writes the box it used into page 2's /MediaBox, and
    // DefaultWidth holds the same width. In the loop case, /MediaBox 5 is no array and the /Parent
    // chain 2, 3, 2 turns back on itself, so the climb ends with letter size.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Load(Case.Objects);
        TPDFPageTree Tree(Table.Dict(1));
        EXPECT_EQ(Tree.GetPageWidth(), Case.Box[2]) << Case.Name;
        EXPECT_EQ(Tree.GetPageHeight(), Case.Box[3]) << Case.Name;
        EXPECT_EQ(Numbers(PDFCast<TPDFArray>(Table.Dict(2)->GetValue("MediaBox"))), Case.Box) << Case.Name;
        EXPECT_EQ(Tree.DefaultWidth(), Case.Box[2]) << Case.Name;
    }
}

TEST(TPDFPageTree, ParentLoopsAndLongChainsEndTheClimb) {
    TObjectTable Table;
    // With depth 8 the climb from page 2 gives up long before node 23, twenty-one steps up, so the
    // width is the letter 612.
    Table.Arena.Limits.MaxPageTreeDepth = 8;
    Table.DefineDict(1, "<< /Count 1 /Kids [2 0 R] >>");
    Table.DefineDict(2, "<< /Type /Page /Parent 3 0 R >>");
    // A chain of 20 ancestors, the box at the top, out of reach.
    for (int32_t N = 3; N < 23; ++N) Table.DefineDict(N, "<< /Parent " + std::to_string(N + 1) + " 0 R >>");
    // Node 23 names the page as its /Parent, closing a loop above the box.
    Table.DefineDict(23, "<< /MediaBox [0 0 1 1] /Parent 2 0 R >>");
    TPDFPageTree Tree(Table.Dict(1));
    EXPECT_EQ(Tree.GetPageWidth(), 612);
    // With depth 30 node 23 is in reach; SelectPage drops the kept size, and the /MediaBox written
    // into the page by the first answer is removed so that the climb is made again.
    Table.Arena.Limits.MaxPageTreeDepth = 30;
    Tree.SelectPage(1);
    Table.Dict(2)->RemoveKey("MediaBox");
    EXPECT_EQ(Tree.GetPageWidth(), 1);
}

TEST(TPDFPageTree, SizeIsCachedUntilTheNextSelection) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /MediaBox [0 0 100 200] >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    EXPECT_EQ(Tree.GetPageWidth(), 100);
    EXPECT_EQ(Tree.GetPageHeight(), 200);
    Table.Dict(2)->SetValue("MediaBox", Table.Arena.NewRealArray({0, 0, 300, 400}));
    // The new box is not seen: the size kept from the first question is answered until the next
    // selection.
    EXPECT_EQ(Tree.GetPageWidth(), 100);
    EXPECT_EQ(Tree.GetPageHeight(), 200);
    Tree.SelectPage(1);
    EXPECT_EQ(Tree.GetPageWidth(), 300);
    EXPECT_EQ(Tree.GetPageHeight(), 400);
}

TEST(TPDFPageTree, DefaultPageSize) {
    const struct {
        const char* Root;
        double Width, Height;
    } Cases[] = {
        {"<< /Count 0 >>", 612, 792},
        {"<< /Count 0 /MediaBox [0 0 595 842] >>", 595, 842},
        {"<< /Count 0 /MediaBox [10 10 5] >>", 612, 792},
        {"<< /Count 0 /MediaBox [0 0 0 0] >>", 612, 792},
        {"<< /Count 0 /MediaBox [300 400 0 0] >>", 300, 400},
        {"<< /Count 0 /MediaBox 7 0 R >>", 612, 792},  // the root's box is not resolved
    };
    // [300 400 0 0] gives 300 x 400 as absolute differences; [0 0 0 0] has no area and [10 10 5]
    // too few numbers, so both give 612 x 792.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Define(7, "[0 0 1 1]");
        TPDFPageTree Tree(Table.DefineDict(1, Case.Root));
        Tree.LoadDefaultPageSize();
        EXPECT_EQ(Tree.DefaultWidth(), Case.Width) << Case.Root;
        EXPECT_EQ(Tree.DefaultHeight(), Case.Height) << Case.Root;
    }
}

// ---- resources ----

struct ResourcesCase {
    const char* Name;
    const char* Objects;  // object 1 the root, object 2 the page
    int32_t Holder;       // the object whose /Resources is answered; 0: a new dictionary in the page
};

TEST(TPDFPageTree, ResourcesOwnInheritedOrNew) {
    const ResourcesCase Cases[] = {
        {"own", "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /Resources << /A 1 >> >> endobj",
         2},
        {"from the parent",
         "1 0 obj << /Count 1 /Kids [2 0 R] /Resources << /A 1 >> >> endobj"
         "2 0 obj << /Type /Page /Parent 1 0 R >> endobj",
         1},
        {"from the grandparent",
         "1 0 obj << /Count 1 /Kids [3 0 R] /Resources << /A 1 >> >> endobj"
         "3 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] /Parent 1 0 R >> endobj"
         "2 0 obj << /Type /Page /Parent 3 0 R >> endobj",
         1},
        {"from the node holding the page, without /Parent",
         "1 0 obj << /Count 1 /Kids [3 0 R] >> endobj"
         "3 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] /Resources << /A 1 >> >> endobj"
         "2 0 obj << /Type /Page >> endobj",
         3},
        {"from the root, without /Parent",
         "1 0 obj << /Count 1 /Kids [3 0 R] /Resources << /A 1 >> >> endobj"
         "3 0 obj << /Type /Pages /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page >> endobj",
         1},
        {"nowhere", "1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /Parent 1 0 R >> endobj", 0},
        {"own value no dictionary",
         "1 0 obj << /Count 1 /Kids [2 0 R] /Resources << /A 1 >> >> endobj"
         "2 0 obj << /Type /Page /Parent 1 0 R /Resources 4 >> endobj",
         0},
    };
    // Lookup goes to the page's own entry, then up /Parent, then, without /Parent, to the nodes
    // that hold the page on the walk; an own /Resources that is no dictionary stops the search and
    // an empty dictionary is put in the page instead.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.Load(Case.Objects);
        TPDFPageTree Tree(Table.Dict(1));
        TPDFDictionary* Resources = Tree.GetResources();
        ASSERT_NE(Resources, nullptr) << Case.Name;
        if (Case.Holder) {
            EXPECT_EQ(Resources, Table.Dict(Case.Holder)->GetValue("Resources")) << Case.Name;
            EXPECT_EQ(Resources->Count(), 1) << Case.Name;
        } else {
            EXPECT_EQ(Resources, Table.Dict(2)->GetValue("Resources")) << Case.Name;
            EXPECT_EQ(Resources->Count(), 0) << Case.Name;
        }
        // A second call returns the same dictionary, so a new one is made only once.
        EXPECT_EQ(Tree.GetResources(), Resources) << Case.Name;
    }
}

TEST(TPDFPageTree, IndirectResourcesAreResolved) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Count 1 /Kids [2 0 R] >> endobj 2 0 obj << /Type /Page /Resources 5 0 R >> endobj"
               "5 0 obj << /ProcSet [/PDF] >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    EXPECT_EQ(Tree.GetResources(), Table.Dict(5));
    // The page still refers to object 5; resolving does not replace the reference with the
    // dictionary.
    EXPECT_EQ(Table.Dict(2)->GetValue("Resources")->SaveToString(), "5 0 R");
}

TEST(TPDFPageTree, AddFontResourceKeepsOneEntryPerName) {
    TObjectTable Table;
    Table.Load("1 0 obj << /Count 1 /Kids [2 0 R] >> endobj"
               "2 0 obj << /Type /Page /Resources << /Font << /F1 7 0 R /DravikF0 8 0 R /DravikF9 (x) >> >> >> endobj");
    TPDFPageTree Tree(Table.Dict(1));
    auto* Fonts = PDFCast<TPDFDictionary>(Tree.GetResources()->GetValue("Font"));
    TPDFIndRef* Font = Table.Arena.NewIndRef(9, 0);

    Tree.AddFontResource("DravikF1", Font);
    // A second reference to the same object does not replace the first: the entry is still the
    // Font pointer.
    Tree.AddFontResource("DravikF1", Table.Arena.NewIndRef(9, 0));
    EXPECT_EQ(Fonts->GetValue("DravikF1"), Font);
    Tree.AddFontResource("DravikF0", Font);  // a stale entry of that name
    Tree.AddFontResource("DravikF9", Font);  // not a reference at all
    Tree.AddFontResource("DravikF5", nullptr);
    // Four entries: F1, DravikF0, DravikF9 and DravikF1; the null font adds nothing.
    EXPECT_EQ(Fonts->Count(), 4);
    for (const char* Name : {"DravikF1", "DravikF0", "DravikF9"})
        EXPECT_EQ(Fonts->GetValue(Name)->SaveToString(), "9 0 R") << Name;
    // Entries of other names are left as they were.
    EXPECT_EQ(Fonts->GetValue("F1")->SaveToString(), "7 0 R");
}

TEST(TPDFPageTree, AddFontResourceMakesTheFontDictionary) {
    const struct {
        const char* Page;
        const char* Others;
        int32_t FontDict;  // where the entry lands; 0: a new dictionary under the resources
    } Cases[] = {
        {"<< /Type /Page >>", "", 0},
        {"<< /Type /Page /Resources << /Font 6 >> >>", "", 0},
        {"<< /Type /Page /Resources << /Font 6 0 R >> >>", "6 0 obj << /F1 7 0 R >> endobj", 6},
    };
    // A page without /Resources gets a new resources dictionary and font dictionary; /Font 6 is a
    // number, so a new font dictionary takes its place; 6 0 R names a dictionary, and the entry
    // lands in object 6 beside /F1.
    for (const auto& Case : Cases) {
        TObjectTable Table;
        Table.DefineDict(1, "<< /Count 1 /Kids [2 0 R] >>");
        Table.Define(2, Case.Page);
        Table.Load(Case.Others);
        TPDFPageTree Tree(Table.Dict(1));
        Tree.AddFontResource("DravikF1", Table.Arena.NewIndRef(9, 0));
        TPDFDictionary* Resources = PDFCast<TPDFDictionary>(Table.Dict(2)->GetValue("Resources"));
        ASSERT_NE(Resources, nullptr) << Case.Page;
        auto* Fonts = PDFCast<TPDFDictionary>(Resources->GetValue("Font", true));
        ASSERT_NE(Fonts, nullptr) << Case.Page;
        if (Case.FontDict) {
            EXPECT_EQ(Fonts, Table.Get(Case.FontDict)) << Case.Page;
        }
        EXPECT_EQ(Fonts->GetValue("DravikF1")->SaveToString(), "9 0 R") << Case.Page;
    }
}

}  // namespace
}  // namespace brinvale
