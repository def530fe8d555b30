#include "pdf/core/Dravik0816.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/crypto/DravikSecurity.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

std::string FixturePath(const std::string& Relative) { return std::string(BRINVALE_FIXTURES) + "/" + Relative; }

std::u16string Wide(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

std::string Narrow(const std::u16string& Ascii) { return std::string(Ascii.begin(), Ascii.end()); }

// Three pages, version 1.5, every information field in PDFDocEncoding (made by make-fixtures.py).
const std::string kThreePages = FixturePath("probe/info-latin.pdf");
// AES-128 with user password "user" and owner password "owner" (made with qpdf).
const std::string kEncrypted = FixturePath("encrypted/r4-aes-128.pdf");

// ---- The object and its IDs ----

TEST(Dravik0816, NewObjectHoldsOneBlankLetterPage) {
    TDravik0816 dravik;
    EXPECT_EQ(dravik.GetPageCount(), 1);
    EXPECT_EQ(dravik.GetCurrentPage(), 1);
    EXPECT_DOUBLE_EQ(dravik.GetPageWidth(), 612);
    EXPECT_DOUBLE_EQ(dravik.GetPageHeight(), 792);
    EXPECT_EQ(dravik.ObjectToID(dravik.CurrentDocument()), 0x58000000);
    EXPECT_EQ(dravik.DocumentCount(), 1);
    EXPECT_EQ(dravik.LastError(), 0);
    EXPECT_EQ(dravik.CurrentFont(), nullptr);
    EXPECT_FALSE(dravik.COMInitialised());  // Linux has no COM to initialise
    EXPECT_EQ(dravik.GetEncryptionState(), 0);
    EXPECT_EQ(dravik.JPEGQuality, 75);
    EXPECT_EQ(dravik.RenderPageBox, 2);
    EXPECT_DOUBLE_EQ(dravik.RenderScale, 1.0);
    EXPECT_TRUE(dravik.RenderErrorText().empty());

    EXPECT_EQ(dravik.GetInfoField(0), u"1.4");
    EXPECT_EQ(dravik.GetInfoField(5), DravikDefaultProducer);
    EXPECT_EQ(dravik.GetInfoField(6), DravikDefaultProducer);
    const std::regex date(R"(D:\d{14}(Z|[+-]\d\d'\d\d'))");
    EXPECT_TRUE(std::regex_match(Narrow(dravik.GetInfoField(7)), date)) << Narrow(dravik.GetInfoField(7));
    EXPECT_EQ(dravik.GetInfoField(8), dravik.GetInfoField(7));
}

// The new object's document is the one its four information fields, set one by one, would give.
TEST(Dravik0816, NewObjectsDocumentIsTheBlankDocumentWithItsFieldsSetInTurn) {
    TDravik0816 dravik;
    TPDFDocument* made = dravik.CurrentDocument();
    const std::u16string date = dravik.GetInfoField(7);
    TPDFDocument expected;
    expected.BuildBlankDocument();
    expected.SetInfo("Producer", DravikDefaultProducer);
    expected.SetInfo("Creator", DravikDefaultProducer);
    expected.SetInfo("CreationDate", date);
    expected.SetInfo("ModDate", date);
    EXPECT_FALSE(made->GetMetadata().empty());
    EXPECT_EQ(made->GetMetadata(), expected.GetMetadata());
    EXPECT_EQ(made->GetInfoDict()->SaveToString(), expected.GetInfoDict()->SaveToString());
    EXPECT_EQ(made->GetCatalog()->SaveToString(), expected.GetCatalog()->SaveToString());
}

TEST(Dravik0816, ObjectIDsAreStableAndBounded) {
    TDravik0816 dravik;
    TPDFDocument* first = dravik.CurrentDocument();
    EXPECT_EQ(dravik.ObjectToID(first), dravik.ObjectToID(first));
    EXPECT_EQ(dravik.ObjectToID(static_cast<TPDFDocument*>(nullptr)), 0);
    EXPECT_EQ(dravik.ObjectToID(static_cast<TPDFFont*>(nullptr)), 0);

    const int32_t second = dravik.AddBlankDocument();
    EXPECT_EQ(second, 0x58000001);
    EXPECT_EQ(dravik.ObjectCount(), 2);
    EXPECT_NE(dravik.DocumentFromID(second), first);
    EXPECT_EQ(dravik.DocumentFromID(second), dravik.CurrentDocument());
    EXPECT_EQ(dravik.DocumentFromID(0x58000000), first);
    EXPECT_EQ(dravik.FontFromID(0x58000000), nullptr);  // a document is no font

    for (int32_t id : {0, 0x57FFFFFF, 0x58000002, 0x08000000, 0x58000000 + 0x07FFFFFF}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(dravik.ObjectFromID(id))) << std::hex << id;
        EXPECT_EQ(dravik.DocumentFromID(id), nullptr) << std::hex << id;
    }
}

TEST(Dravik0816, SetCurrentDocumentSwitchesOnlyToDocuments) {
    TDravik0816 dravik;
    TPDFDocument* first = dravik.CurrentDocument();
    const int32_t second = dravik.AddBlankDocument();
    ASSERT_NE(second, 0);
    ASSERT_EQ(dravik.SetInfoField(2, u"Second"), 1);

    for (int32_t id : {0, 0x58000002, 0x57FFFFFF, -1}) {
        EXPECT_EQ(dravik.SetCurrentDocument(id), 0) << std::hex << id;
        EXPECT_EQ(dravik.DocumentFromID(second), dravik.CurrentDocument());
    }
    EXPECT_EQ(dravik.SetCurrentDocument(0x58000000), 1);
    EXPECT_EQ(dravik.CurrentDocument(), first);
    EXPECT_EQ(dravik.GetInfoField(2), u"");
    // Switching frees nothing: the other document still holds its title.
    EXPECT_EQ(dravik.SetCurrentDocument(second), 1);
    EXPECT_EQ(dravik.GetInfoField(2), u"Second");
    EXPECT_EQ(dravik.DocumentCount(), 2);
}

// ---- Units and origin ----

TEST(Dravik0816, LengthUnitsConvertPageSizeAndLengths) {
    struct Case {
        int32_t Units;
        double Factor;  // user units per point
    };
    const std::vector<Case> cases = {
        {0, 1.0}, {1, 0.3527777777777778}, {2, 0.013888888888888888}, {-1, 1.0}, {3, 1.0},
    };
    for (const Case& c : cases) {
        TDravik0816 dravik;
        EXPECT_EQ(dravik.SetLengthUnits(c.Units), 1);
        EXPECT_DOUBLE_EQ(dravik.CurrentDocument()->UnitFactor, c.Factor) << c.Units;
        EXPECT_DOUBLE_EQ(dravik.GetPageWidth(), 612 * c.Factor) << c.Units;
        EXPECT_DOUBLE_EQ(dravik.GetPageHeight(), 792 * c.Factor) << c.Units;
        EXPECT_DOUBLE_EQ(dravik.LengthToPoints(10), 10 / c.Factor) << c.Units;
    }
    TDravik0816 dravik;
    dravik.SetLengthUnits(1);
    EXPECT_NEAR(dravik.GetPageWidth(), 215.9, 1e-9);
    dravik.SetLengthUnits(2);
    EXPECT_NEAR(dravik.LengthToPoints(25.4), 1828.8, 1e-9);
}

TEST(Dravik0816, OriginCornersMirrorOnTheSelectedPage) {
    struct Case {
        int32_t Origin;
        int32_t Stored;
        double X, Y;  // points for the user coordinates (10, 10) on a 612 x 792 page
    };
    const std::vector<Case> cases = {
        {0, 0, 10, 10}, {1, 1, 10, 782}, {2, 2, 602, 782}, {3, 3, 602, 10}, {7, 0, 10, 10}, {-1, 0, 10, 10},
    };
    for (const Case& c : cases) {
        TDravik0816 dravik;
        EXPECT_EQ(dravik.SetCoordinateOrigin(c.Origin), 1);
        EXPECT_EQ(dravik.CurrentDocument()->Origin, c.Stored);
        EXPECT_DOUBLE_EQ(dravik.UserXToPoints(10), c.X) << c.Origin;
        EXPECT_DOUBLE_EQ(dravik.UserYToPoints(10), c.Y) << c.Origin;
    }
    // Units apply before mirroring: 10 mm from the top.
    TDravik0816 dravik;
    dravik.SetLengthUnits(1);
    dravik.SetCoordinateOrigin(1);
    EXPECT_NEAR(dravik.UserYToPoints(10), 792 - 10 * 72 / 25.4, 1e-9);
}

TEST(Dravik0816, UnitsAndOriginBelongToEachDocument) {
    TDravik0816 dravik;
    dravik.SetLengthUnits(2);
    dravik.SetCoordinateOrigin(2);
    ASSERT_NE(dravik.AddBlankDocument(), 0);
    EXPECT_DOUBLE_EQ(dravik.GetPageWidth(), 612);
    EXPECT_DOUBLE_EQ(dravik.UserXToPoints(10), 10);
    ASSERT_EQ(dravik.SetCurrentDocument(0x58000000), 1);
    EXPECT_DOUBLE_EQ(dravik.GetPageWidth(), 8.5);
    EXPECT_DOUBLE_EQ(dravik.UserXToPoints(1), 612 - 72);
}

// ---- Pages ----

TEST(Dravik0816, SetCurrentPageSelectsOnlyPagesThatExist) {
    TDravik0816 dravik;
    ASSERT_EQ(dravik.LoadFromFile(Wide(kThreePages), u""), 1);
    EXPECT_EQ(dravik.GetPageCount(), 3);
    EXPECT_EQ(dravik.GetCurrentPage(), 1);  // the page the load selected stays selected
    EXPECT_EQ(dravik.SetCurrentPage(3), 1);
    EXPECT_EQ(dravik.GetCurrentPage(), 3);
    for (int32_t page : {0, 4, -1}) {
        EXPECT_EQ(dravik.SetCurrentPage(page), 0) << page;
        EXPECT_EQ(dravik.GetCurrentPage(), 3) << page;
    }
    EXPECT_EQ(dravik.SetCurrentPage(2), 1);
    EXPECT_EQ(dravik.GetCurrentPage(), 2);
}

// ---- Information fields ----

TEST(Dravik0816, InfoFieldsReadBackWhatWasWritten) {
    TDravik0816 dravik;
    struct Case {
        int32_t Index;
        std::u16string Text;
    };
    const std::vector<Case> cases = {
        {1, u"J\u00fcrgen M\u00fcller"},
        {2, u"Report"},
        {3, u"\u5e74\u5ea6\u62a5\u544a (draft) \\ \U0001F680"},
        {4, u"a, b, c"},
        {5, u"\u0418\u0432\u0430\u043d"},
        {6, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dravik.SetInfoField(c.Index, c.Text), 1) << c.Index;
        EXPECT_EQ(dravik.LastError(), 0);
        EXPECT_EQ(dravik.GetInfoField(c.Index), c.Text) << c.Index;
    }
}

TEST(Dravik0816, InfoFieldIndexAndVersionRules) {
    TDravik0816 dravik;
    EXPECT_EQ(dravik.SetInfoField(0, u"1.9"), 0);
    EXPECT_EQ(dravik.LastError(), 0);
    EXPECT_EQ(dravik.GetInfoField(0), u"1.4");
    EXPECT_EQ(dravik.SetInfoField(0, u"1.3"), 1);  // the version may go down
    EXPECT_EQ(dravik.GetInfoField(0), u"1.3");
    EXPECT_EQ(dravik.SetInfoField(0, u"1.7"), 1);
    EXPECT_EQ(dravik.GetInfoField(0), u"1.7");

    const std::u16string created = dravik.GetInfoField(7);
    for (int32_t index : {7, 8, -1, 100}) {
        EXPECT_EQ(dravik.SetInfoField(index, u"x"), 0) << index;
        EXPECT_EQ(dravik.LastError(), 202) << index;
    }
    EXPECT_EQ(dravik.GetInfoField(7), created);
    EXPECT_EQ(dravik.LastError(), 0);  // reading clears it
    EXPECT_EQ(dravik.GetInfoField(9), u"");
    EXPECT_EQ(dravik.GetInfoField(-1), u"");
}

TEST(Dravik0816, LoadedFileAnswersItsInfoFields) {
    TDravik0816 dravik;
    ASSERT_EQ(dravik.LoadFromFile(Wide(kThreePages), u""), 1);
    EXPECT_EQ(dravik.GetInfoField(0), u"1.5");
    EXPECT_EQ(dravik.GetInfoField(1), u"J\u00fcrgen M\u00fcller");
    EXPECT_EQ(dravik.GetInfoField(2), u"Quarterly report (draft)");
    EXPECT_EQ(dravik.GetInfoField(3), u"Sales \\ costs");
    EXPECT_EQ(dravik.GetInfoField(7), u"D:20240102030405+01'00'");
    EXPECT_EQ(dravik.GetInfoField(8), u"D:20240607080910Z");
    EXPECT_EQ(dravik.CurrentDocument()->FileName, Wide(kThreePages));
}

// ---- Loading ----

TEST(Dravik0816, FailedLoadsKeepTheCurrentDocument) {
    TTempDir dir;
    const std::string notPdf = dir.Write("not.pdf", "just some text, no PDF here\n");
    TDravik0816 dravik;
    TPDFDocument* before = dravik.CurrentDocument();

    // A file that is missing or cannot be opened is not a readable PDF file either: the error of an
    // earlier command (or none) does not stand for it.
    for (const std::u16string& name : {dir.WideName("missing.pdf"), Wide(dir.Path().string())}) {
        dravik.SetInfoField(7, u"x");
        EXPECT_EQ(dravik.LoadFromFile(name, u""), 0);
        EXPECT_EQ(dravik.LastError(), 401);
        EXPECT_EQ(dravik.GetInfoField(0), u"1.4");  // clears the error
        EXPECT_EQ(dravik.LoadFromFile(name, u""), 0);
        EXPECT_EQ(dravik.LastError(), 401);
    }

    EXPECT_EQ(dravik.LoadFromFile(Wide(notPdf), u""), 0);
    EXPECT_EQ(dravik.LastError(), 401);
    EXPECT_EQ(dravik.LoadFromFile(Wide(kEncrypted), u""), 0);
    EXPECT_EQ(dravik.LastError(), 404);
    EXPECT_EQ(dravik.LoadFromFile(Wide(kEncrypted), u"wrong"), 0);
    EXPECT_EQ(dravik.LastError(), 404);
    ASSERT_EQ(dravik.LoadFromFile(Wide(kEncrypted), u"user"), 1);
    EXPECT_EQ(dravik.LastError(), 0);
    ASSERT_EQ(dravik.SetCurrentDocument(0x58000000), 1);

    EXPECT_EQ(dravik.CurrentDocument(), before);
    EXPECT_EQ(dravik.DocumentCount(), 2);
    EXPECT_EQ(dravik.ObjectCount(), 2);
    EXPECT_EQ(DravikErrorText(401), "the data is not a readable PDF file");
    EXPECT_EQ(DravikErrorText(0), "");
}

TEST(Dravik0816, EncryptedFileOpensWithEitherPassword) {
    for (const char16_t* password : {u"user", u"owner"}) {
        TDravik0816 dravik;
        ASSERT_EQ(dravik.LoadFromFile(Wide(kEncrypted), password), 1);
        EXPECT_EQ(dravik.LastError(), 0);
        EXPECT_EQ(dravik.GetEncryptionState(), 1);
        EXPECT_EQ(dravik.ObjectToID(dravik.CurrentDocument()), 0x58000001);
    }
}

TEST(Dravik0816, LoadFromStreamMakesTheNewDocumentCurrent) {
    TDravik0816 dravik;
    TMemoryStream stream(ReadFileBytes(kThreePages));
    dravik.SetInfoField(7, u"x");
    ASSERT_EQ(dravik.LoadFromStream(stream, u""), 1);
    EXPECT_EQ(dravik.LastError(), 0);
    EXPECT_EQ(dravik.GetPageCount(), 3);
    EXPECT_TRUE(dravik.CurrentDocument()->FileName.empty());

    TMemoryStream garbage(std::string("%PDF-1.4\n garbage"));
    EXPECT_EQ(dravik.LoadFromStream(garbage, u""), 0);
    EXPECT_EQ(dravik.LastError(), 401);
    EXPECT_EQ(dravik.GetPageCount(), 3);
}

// ---- Saving and the viewer settings, read back by qpdf ----

class Dravik0816Saved : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("qpdf --version")) GTEST_SKIP() << "qpdf is not installed";
    }
    // The catalog of a saved file as qpdf shows it.
    static std::string Catalog(const std::string& Path) {
        const std::string trailer = RunCommand("qpdf --show-object=trailer " + ShellQuote(Path)).Output;
        std::smatch m;
        if (!std::regex_search(trailer, m, std::regex(R"(/Root (\d+) 0 R)"))) return {};
        return RunCommand("qpdf --show-object=" + m[1].str() + " " + ShellQuote(Path)).Output;
    }
    static bool Checks(const std::string& Path) {
        return RunCommand("qpdf --check " + ShellQuote(Path) + " >/dev/null 2>&1").ExitCode == 0;
    }
    TTempDir dir_;
};

TEST_F(Dravik0816Saved, PageModeAndOpenActionReachTheCatalog) {
    TDravik0816 dravik;
    EXPECT_EQ(dravik.SetViewerPageMode(3), 1);
    EXPECT_EQ(dravik.SetOpeningView(1, 150), 1);
    const std::string path = dir_.File("viewer.pdf");
    ASSERT_EQ(dravik.SaveToFile(Wide(path)), 1);
    EXPECT_EQ(dravik.LastError(), 0);
    EXPECT_TRUE(Checks(path));
    const std::string catalog = Catalog(path);
    EXPECT_NE(catalog.find("/PageMode /FullScreen"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("/S /GoTo"), std::string::npos) << catalog;
    EXPECT_TRUE(std::regex_search(catalog, std::regex(R"(/D \[ \d+ 0 R /XYZ 0 792 1\.5 \])"))) << catalog;
}

// A tree with a page written directly in /Kids and members without /Type (made by make_fixtures.py): every
// page is selected at the size mutool draws it, and the direct page can be named by the opening view, in
// the saved file as the object qpdf lists for it.
TEST_F(Dravik0816Saved, PagesOfAnUnusualTreeAreSelectedMeasuredAndNamed) {
    TDravik0816 dravik;
    ASSERT_EQ(dravik.LoadFromFile(Wide(FixturePath("pagetree-repairs/mixed-members.pdf")), u""), 1);
    ASSERT_EQ(dravik.GetPageCount(), 4);
    const double sizes[][2] = {{200, 300}, {210, 300}, {220, 300}, {612, 792}};  // the last: /MediaBox [0 0 0 0]
    for (int32_t page = 1; page <= 4; ++page) {
        ASSERT_EQ(dravik.SetCurrentPage(page), 1) << page;
        EXPECT_EQ(dravik.GetPageWidth(), sizes[page - 1][0]) << page;
        EXPECT_EQ(dravik.GetPageHeight(), sizes[page - 1][1]) << page;
    }
    EXPECT_EQ(dravik.SetOpeningView(2, 100), 1);
    const std::string path = dir_.File("mixed.pdf");
    ASSERT_EQ(dravik.SaveToFile(Wide(path)), 1);
    std::smatch page2;
    const std::string pages = RunCommand("qpdf --show-pages " + ShellQuote(path) + " 2>/dev/null").Output;
    ASSERT_TRUE(std::regex_search(pages, page2, std::regex(R"(page 2: (\d+) 0 R)"))) << pages;
    const std::string catalog = Catalog(path);
    EXPECT_NE(catalog.find("/D [ " + page2[1].str() + " 0 R /XYZ 0 300 1 ]"), std::string::npos) << catalog;
}

TEST_F(Dravik0816Saved, ViewerSettingsOutsideTheirRanges) {
    struct Case {
        int32_t Mode;
        const char* Written;
    };
    for (const Case& c : {Case{0, "/UseNone"}, Case{1, "/UseOutlines"}, Case{2, "/UseThumbs"}, Case{4, "/UseOC"},
                          Case{5, "/UseAttachments"}, Case{6, "/UseNone"}, Case{-1, "/UseNone"}}) {
        TDravik0816 dravik;
        EXPECT_EQ(dravik.SetViewerPageMode(c.Mode), 1);
        const std::string path = dir_.File("mode.pdf");
        ASSERT_EQ(dravik.SaveToFile(Wide(path)), 1);
        EXPECT_NE(Catalog(path).find(std::string("/PageMode ") + c.Written), std::string::npos) << c.Mode;
    }

    TDravik0816 dravik;
    for (int32_t zoom : {6401, -3}) EXPECT_EQ(dravik.SetOpeningView(1, zoom), 0) << zoom;
    EXPECT_EQ(dravik.SetOpeningView(2, 100), 0);  // no page 2
    EXPECT_EQ(dravik.SetOpeningView(0, 100), 0);
    const std::string path = dir_.File("none.pdf");
    ASSERT_EQ(dravik.SaveToFile(Wide(path)), 1);
    EXPECT_EQ(Catalog(path).find("/OpenAction"), std::string::npos);

    // Fitting the page and the width, and a zoom the document writes as the bare page.
    TDravik0816 fit;
    ASSERT_EQ(fit.SetOpeningView(1, -2), 1);
    ASSERT_EQ(fit.SaveToFile(Wide(path)), 1);
    EXPECT_TRUE(std::regex_search(Catalog(path), std::regex(R"(/D \[ \d+ 0 R /FitH 792 \])")));
    ASSERT_EQ(fit.SetOpeningView(1, -1), 1);
    ASSERT_EQ(fit.SaveToFile(Wide(path)), 1);
    EXPECT_TRUE(std::regex_search(Catalog(path), std::regex(R"(/D \[ \d+ 0 R /Fit \])")));
    ASSERT_EQ(fit.SetOpeningView(1, 6400), 1);
    ASSERT_EQ(fit.SaveToFile(Wide(path)), 1);
    EXPECT_TRUE(Checks(path));
}

TEST_F(Dravik0816Saved, SaveStampsModDateAndFailsOnABadPath) {
    TDravik0816 dravik;
    ASSERT_EQ(dravik.LoadFromFile(Wide(kThreePages), u""), 1);
    const std::string path = dir_.File("saved.pdf");
    dravik.SetInfoField(7, u"x");
    ASSERT_EQ(dravik.SaveToFile(Wide(path)), 1);
    EXPECT_EQ(dravik.LastError(), 0);
    EXPECT_NE(dravik.GetInfoField(8), u"D:20240607080910Z");
    EXPECT_EQ(dravik.GetInfoField(7), u"D:20240102030405+01'00'");
    EXPECT_TRUE(Checks(path));

    EXPECT_EQ(dravik.SaveToFile(dir_.WideName("no-such-dir/out.pdf")), 0);
    // The document stays usable and can be saved again.
    EXPECT_EQ(dravik.SaveToFile(Wide(path)), 1);
}

// ---- Links ----

std::vector<double> LinkRect(TDravik& Dravik) {
    TPDFDictionary* page = Dravik.CurrentDocument()->PageTree()->Page();
    auto* annots = page ? PDFCast<TPDFArray>(page->GetValue("Annots", true)) : nullptr;
    if (!annots || annots->Count() == 0) return {};
    auto* ref = PDFCast<TPDFIndRef>(annots->GetItem(annots->Count() - 1));
    auto* link = ref ? PDFCast<TPDFDictionary>(ref->Resolve()) : nullptr;
    auto* rect = link ? PDFCast<TPDFArray>(link->GetValue("Rect")) : nullptr;
    std::vector<double> numbers;
    for (int32_t i = 0; rect && i < rect->Count(); ++i)
        if (auto* n = PDFCast<TPDFNumeric>(rect->GetItem(i))) numbers.push_back(n->GetValue());
    return numbers;
}

TEST(Dravik0816, WebLinkRectangleUsesUnitsAndOrigin) {
    TDravik0816 dravik;
    dravik.SetLengthUnits(2);
    dravik.SetCoordinateOrigin(1);
    // One inch in from the left and the top, two inches wide, half an inch high.
    EXPECT_EQ(dravik.AddWebLink(1, 1, 2, 0.5, u"https://example.com/", 1), 1);
    const std::vector<double> rect = LinkRect(dravik);
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_NEAR(std::min(rect[0], rect[2]), 72, 1e-6);
    EXPECT_NEAR(std::max(rect[0], rect[2]), 216, 1e-6);
    EXPECT_NEAR(std::min(rect[1], rect[3]), 792 - 108, 1e-6);
    EXPECT_NEAR(std::max(rect[1], rect[3]), 792 - 72, 1e-6);
}

// ---- Encryption ----

TEST(Dravik0816, PackPermissionsSetsBitsForOnesOnly) {
    TDravik0816 dravik;
    const int32_t print = dravik.PackPermissions(1, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(print & 0xFF, 1);
    EXPECT_EQ((print >> 16) & 0xFF, static_cast<int32_t>(1 ^ PermissionCheckConstant));
    EXPECT_EQ(print & ~0x00FF00FF, 0);
    EXPECT_EQ(dravik.PackPermissions(2, 0, 0, 0, 0, 0, 0, 0), dravik.PackPermissions(0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(dravik.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1) & 0xFF, 0xFF);
    EXPECT_EQ(dravik.PackPermissions(0, 0, 0, 0, 0, 0, 0, 1) & 0xFF, 0x80);
}

TEST(Dravik0816, ApplyEncryptionChecksInOrder) {
    TDravik0816 dravik;
    const int32_t print = dravik.PackPermissions(1, 0, 0, 0, 0, 0, 0, 0);
    struct Case {
        int32_t Level;
        int32_t Permissions;
        int32_t Error;
    };
    for (const Case& c : {Case{9, print, 101}, Case{-1, print, 101}, Case{4, print | 2, 101},
                          Case{3, print | 2, 102}, Case{0, 0x00FF0000, 102}}) {
        EXPECT_EQ(dravik.ApplyEncryption(u"owner", u"user", c.Level, c.Permissions), 0) << c.Level;
        EXPECT_EQ(dravik.LastError(), c.Error) << c.Level;
        EXPECT_EQ(dravik.GetInfoField(0), u"1.4") << c.Level;  // refused before the version moves
        EXPECT_EQ(dravik.GetEncryptionState(), 0);
    }
    // Bits outside the two bytes are not part of the check.
    EXPECT_EQ(dravik.ApplyEncryption(u"owner", u"user", 0, print | 0x0100 | 0x01000000), 1);
    EXPECT_EQ(dravik.LastError(), 0);
    EXPECT_EQ(dravik.GetEncryptionState(), 1);
    EXPECT_EQ(dravik.ApplyEncryption(u"owner", u"user", 9, print), 0);
    EXPECT_EQ(dravik.LastError(), 103);
}

TEST(Dravik0816, ApplyEncryptionRaisesTheVersionForAES) {
    struct Case {
        int32_t Level;
        const char16_t* Before;
        const char16_t* After;
    };
    for (const Case& c : {Case{0, u"1.4", u"1.4"}, Case{1, u"1.4", u"1.4"}, Case{2, u"1.4", u"1.6"},
                          Case{3, u"1.4", u"1.7"}, Case{2, u"1.7", u"1.7"}, Case{3, u"1.3", u"1.7"}}) {
        TDravik0816 dravik;
        ASSERT_EQ(dravik.SetInfoField(0, c.Before), 1);
        EXPECT_EQ(dravik.ApplyEncryption(u"o", u"u", c.Level, dravik.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
        EXPECT_EQ(dravik.GetInfoField(0), c.After) << c.Level;
    }
}

// An /Encrypt that is null, names no object or names a null object is no encryption: the file opens
// with any password, reads as not encrypted, can be encrypted, and is written without it, as qpdf reads it.
TEST_F(Dravik0816Saved, ANullEncryptIsNoEncryption) {
    for (const char* name : {"encrypt-null.pdf", "encrypt-missing.pdf", "encrypt-null-object.pdf"}) {
        SCOPED_TRACE(name);
        const std::string path = FixturePath(std::string("load/") + name);
        ASSERT_NE(RunCommand("qpdf --show-encryption " + ShellQuote(path)).Output.find("File is not encrypted"),
                  std::string::npos);
        TDravik0816 dravik;
        ASSERT_EQ(dravik.LoadFromFile(Wide(path), u"anything"), 1);
        ASSERT_EQ(dravik.LoadFromFile(Wide(path), u""), 1);
        EXPECT_EQ(dravik.GetEncryptionState(), 0);
        EXPECT_EQ(dravik.CurrentDocument()->SecurityHandler().GetEncryptionState(), 0);

        const std::string plain = dir_.File("plain.pdf");
        ASSERT_EQ(dravik.SaveToFile(Wide(plain)), 1);
        EXPECT_TRUE(Checks(plain));
        EXPECT_EQ(RunCommand("qpdf --show-object=trailer " + ShellQuote(plain)).Output.find("/Encrypt"), std::string::npos);

        ASSERT_EQ(dravik.ApplyEncryption(u"owner", u"user", 1, dravik.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
        EXPECT_EQ(dravik.LastError(), 0);
        const std::string encrypted = dir_.File("encrypted.pdf");
        ASSERT_EQ(dravik.SaveToFile(Wide(encrypted)), 1);
        EXPECT_EQ(RunCommand("qpdf --check --password=user " + ShellQuote(encrypted) + " >/dev/null 2>&1").ExitCode, 0);
        EXPECT_NE(RunCommand("qpdf --show-encryption --password=user " + ShellQuote(encrypted)).Output.find("R = 3"),
                  std::string::npos);
    }
}

// Saving over the very file loaded, when it has a second name: both names hold the saved document.
TEST_F(Dravik0816Saved, SavingOverAHardLinkedFileKeepsTheLink) {
    const std::string path = dir_.Write("doc.pdf", ReadFileBytes(kThreePages));
    const std::string other = dir_.File("other.pdf");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    TDravik0816 dravik;
    ASSERT_EQ(dravik.LoadFromFile(Wide(path), u""), 1);
    ASSERT_EQ(dravik.SetInfoField(2, u"Saved in place"), 1);
    ASSERT_EQ(dravik.SaveToFile(Wide(path)), 1);
    EXPECT_TRUE(Checks(other));
    EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(path));
    EXPECT_NE(RunCommand("pdfinfo " + ShellQuote(other)).Output.find("Saved in place"), std::string::npos);
}

// A hard-linked file is written in place. When that write and the putting back of its old bytes both fail
// (here a file-size limit below both), the save fails and says the file may be damaged, naming it; a plain
// refusal (a folder that does not exist) leaves the text empty. Run in a child, which alone gets the limit.
TEST_F(Dravik0816Saved, ASaveThatMayHaveDamagedTheFileSaysSo) {
    const std::string old(4096, '%');
    const std::string path = dir_.Write("doc.pdf", old);
    ASSERT_EQ(link(path.c_str(), dir_.File("other.pdf").c_str()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        TDravik0816 dravik;
        if (dravik.LoadFromFile(Wide(kThreePages), u"") != 1) _exit(3);
        if (dravik.SaveToFile(dir_.WideName("no-such-dir/out.pdf")) != 0 || !dravik.SaveErrorText().empty()) _exit(4);
        if (dravik.SaveToFile(Wide(path)) != 0) _exit(5);
        const std::string& text = dravik.SaveErrorText();
        _exit(text.find(path) != std::string::npos && text.find("damaged") != std::string::npos ? 0 : 6);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no file-size limit can be set";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Dravik0816, EncryptedDocumentIsRefusedAgain) {
    TDravik0816 dravik;
    ASSERT_EQ(dravik.LoadFromFile(Wide(kEncrypted), u"owner"), 1);
    EXPECT_EQ(dravik.ApplyEncryption(u"a", u"b", 9, 0), 0);
    EXPECT_EQ(dravik.LastError(), 103);
}

}  // namespace
}  // namespace brinvale
