// Faults other tools' files showed: each case is a small file in tests/fixtures/faults (made by its script,
// not by the engine) that the engine read wrongly before. Encrypted cases live in the security suites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SaveTestSupport.h"
#include "TestSupport.h"
#include "pdf/core/DravikDocument.h"

namespace brinvale {
namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string FaultFixture(const std::string& Name) {
    return ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/faults/" + Name);
}

bool HasWarning(const TPDFDocument& Doc, const std::string& Part) {
    for (const TPDFWarning& w : Doc.Warnings())
        if (w.Message.find(Part) != std::string::npos) return true;
    return false;
}

// "+" numbers and a brace token in front of the page tree's keys: the keys after them are read, so the
// page tree is there and a round trip keeps it.
TEST(ForeignFiles, PlusNumbersAndUnknownTokensKeepTheEntriesAfterThem) {
    testsupport::TTempDir dir("foreign");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(FaultFixture("plus-numbers.pdf"), u""), TPDFDocument::LoadOK);
    EXPECT_EQ(doc.GetPageCount(), 1);
    TPDFDictionary* pages = doc.GetPagesRoot();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetTypeName(), "Pages");
    auto* abc = PDFCast<TPDFNumeric>(pages->GetValue("ABC"));
    ASSERT_NE(abc, nullptr);
    EXPECT_DOUBLE_EQ(abc->GetValue(), 0.123);
    EXPECT_EQ(pages->GetInteger("Count", -1), 1);
    EXPECT_TRUE(HasWarning(doc, "\"{\" inside a dictionary skipped"));

    const std::string path = dir.Write("saved.pdf", savetest::SavedBytes(doc));
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path) + " >/dev/null 2>&1").ExitCode, 0);
    EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(path) + " 2>/dev/null").Output, "1\n");
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromString(ReadFileBytes(path), u""), TPDFDocument::LoadOK);
    EXPECT_EQ(again.GetPageCount(), 1);
}

// A /Count the tree cannot hold is not believed: the pages that are there are the pages, and each of them
// can be selected and measured.
TEST(ForeignFiles, ImpossiblePageCountsGiveThePagesThatAreThere) {
    const struct {
        const char* File;
        std::vector<double> Widths;  // one per page
    } Cases[] = {
        {"count-past-32-bits.pdf", {612}},  // /Count 9999999999
        {"count-above-pages.pdf", {612}},   // /Count 213804087
        {"count-negative.pdf", {612}},
        {"count-nested-lies.pdf", {612, 300}},  // 2000001 at the root, 2000000 in a node of one page
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.File);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(FaultFixture(c.File), u""), TPDFDocument::LoadOK);
        ASSERT_EQ(doc.GetPageCount(), static_cast<int32_t>(c.Widths.size()));
        for (size_t i = 0; i < c.Widths.size(); ++i) {
            doc.PageTree()->SelectPage(static_cast<int32_t>(i) + 1);
            ASSERT_NE(doc.PageTree()->Page(), nullptr) << "page " << i + 1;
            EXPECT_EQ(doc.PageTree()->GetPageWidth(), c.Widths[i]) << "page " << i + 1;
        }
    }
}

// The newer cross-reference stream's /Prev points 24 bytes of line ends in front of the older stream's
// "14 0 obj": the tolerance that finds a classic table that far ahead finds the stream too.
TEST(ForeignFiles, PrevPointingAheadOfACrossReferenceStreamFindsIt) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(FaultFixture("prev-before-xref-stream.pdf"), u""), TPDFDocument::LoadOK);
    ASSERT_EQ(doc.SectionOffsets().size(), 2u);
    for (int32_t offset : doc.SectionOffsets()) EXPECT_NE(offset, 0) << "a section failed";
    auto* font = PDFCast<TPDFDictionary>(doc.FindIndirectObject(5)->GetObject());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(PDFCast<TPDFName>(font->GetValue("BaseFont"))->Value(), "Courier");  // the update's
    EXPECT_NE(PDFCast<TPDFDictionary>(doc.FindIndirectObject(1)->GetObject()), nullptr);  // the older section's
    EXPECT_EQ(doc.GetPageCount(), 1);
}

// Encrypted files behind 20 bytes of junk, offsets counted from "%PDF-": the reader's tolerance found their
// sections without cutting the junk, so every object, /Encrypt too, was read at the wrong place.
TEST(ForeignFiles, EncryptedFilesBehindJunkOpenWithTheirPasswords) {
    for (const char* name : {"junk-before-rc4-128.pdf", "junk-before-aes-128.pdf", "junk-before-aes-256.pdf"}) {
        for (std::u16string_view password : {u"user", u"owner"}) {
            SCOPED_TRACE(std::string(name) + (password == u"user" ? " user" : " owner"));
            TPDFDocument doc;
            ASSERT_EQ(doc.LoadFromString(FaultFixture(name), password), TPDFDocument::LoadOK);
            EXPECT_TRUE(HasWarning(doc, "20 bytes of junk"));
            EXPECT_EQ(doc.GetPageCount(), 1);
            auto* content = PDFCast<TPDFStream>(doc.FindIndirectObject(4)->GetObject());
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->GetDecodedData(), "BT /F1 24 Tf 72 720 Td (Hello) Tj ET");
        }
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromString(FaultFixture(name), u"wrong"), TPDFDocument::LoadWrongPassword);
    }
}

}  // namespace
}  // namespace brinvale
