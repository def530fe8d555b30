#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "AppTestSupport.h"
#include "RecordingEditor.h"
#include "app/PdfPostProcess.h"
#include "app/ProtectedData.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::RecordingFactory;
using testing::TEditorJournal;
using testing::TRecordingEditor;
using testing::WriteRawSetting;

constexpr std::u16string_view kFile = u"/out/Q3.pdf";

class PostProcessTest : public testing::TSettingsRootTest {
protected:
    std::shared_ptr<TEditorJournal> journal_ = std::make_shared<TEditorJournal>();
    TRecordingEditor editor_{journal_};

    TPostProcessOutcome Run(const TPageNumberStep& pageNumber = {}) {
        return PostProcessPdf(editor_, kFile, pageNumber).Outcome;
    }
    std::vector<std::string> Calls() { return journal_->Snapshot(); }

    static void Set(std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> values) {
        for (const auto& [name, value] : values) WriteRawSetting(name, value);
    }
    // Security on with every value it reads.
    static void SetSecurity(std::u16string_view printing, std::u16string_view changing) {
        Set({{u"Security", u"-1"}, {u"Printing", printing}, {u"Changing", changing}, {u"Copy", u"0"},
             {u"CopyAccess", u"-1"}, {u"UserPass", u"0"}, {u"OwnerPass", u"0"}, {u"Level", u"3"}});
    }
    std::string PackCall() {
        for (const auto& call : Calls())
            if (call.starts_with("Pack(")) return call;
        return "<none>";
    }
};

TEST_F(PostProcessTest, AFreshUserGetsOnlyCreatorAndProducer) {
    EXPECT_EQ(Run(), TPostProcessOutcome::Done);
    EXPECT_THAT(Calls(), ElementsAre("Load(/out/Q3.pdf,)", "Info(5,Brinvale Larkspan 1.0.1.3)",
                                     "Info(6,Brinvale Larkspan 1.0.1.3)", "Save(/out/Q3.pdf)"));
}

TEST_F(PostProcessTest, EveryStepInItsOrder) {
    Set({{u"View", u"1"}, {u"Magnification", u"1"}, {u"OpentoPage", u"3"},
         {u"PageNumber", u"1"}, {u"StartPage", u"2"}, {u"EndPage", u"999999"}, {u"Offset", u"5"},
         {u"Properties", u"True"}, {u"Title", u"T"}, {u"Subject", u""}, {u"Author", u"A"}, {u"Keywords", u"k1\r\nk2"}});
    SetSecurity(u"2", u"4");
    ASSERT_TRUE(WriteSetting(u"OpenPassword", u"user pw"));
    ASSERT_TRUE(WriteSetting(u"OwnerPassword", u"owner pw"));
    std::string pageNumbers;
    const auto stamp = [&](IPdfEditor&, int32_t start, int32_t end, int32_t number) {
        pageNumbers = std::to_string(start) + "," + std::to_string(end) + "," + std::to_string(number);
        return true;
    };
    Set({{u"UserPass", u"-1"}, {u"OwnerPass", u"-1"}});
    EXPECT_EQ(Run(stamp), TPostProcessOutcome::Done);
    EXPECT_EQ(pageNumbers, "2,999999,5");
    EXPECT_THAT(Calls(), ElementsAre("Load(/out/Q3.pdf,)", "Info(5,Brinvale Larkspan 1.0.1.3)",
                                     "Info(6,Brinvale Larkspan 1.0.1.3)", "PageMode(2)", "OpenView(3,-1)",
                                     "Info(2,T)", "Info(3,)", "Info(1,A)", "Info(4,k1\r\nk2)", "Pack(10111111)",
                                     "Encrypt(owner pw,user pw,3,4660)", "Save(/out/Q3.pdf)"));
}

TEST_F(PostProcessTest, ViewerValues) {
    struct TCase {
        std::u16string View, Magnification;
        std::vector<std::string> Viewer;
    };
    const std::vector<TCase> cases = {
        {u"0", u"0", {"PageMode(0)", "OpenView(1,-2)"}},  // "Default" fits the width too
        {u"1", u"2", {"PageMode(2)", "OpenView(1,-2)"}},
        {u"5", u"3", {"OpenView(1,1600)"}},
        {u"0", u"8", {"PageMode(0)", "OpenView(1,100)"}},
        {u"0", u"12", {"PageMode(0)", "OpenView(1,10)"}},
        {u"0", u"13", {"PageMode(0)"}},
        {u"0", u"-1", {"PageMode(0)"}},
        {u"x", u"1", {}},  // a value that is no number ends the step
    };
    for (const auto& c : cases) {
        journal_->Calls.clear();
        Set({{u"View", c.View}, {u"Magnification", c.Magnification}, {u"OpentoPage", u"1"}});
        EXPECT_EQ(Run(), TPostProcessOutcome::Done);
        std::vector<std::string> expected = {"Load(/out/Q3.pdf,)", "Info(5,Brinvale Larkspan 1.0.1.3)",
                                             "Info(6,Brinvale Larkspan 1.0.1.3)"};
        expected.insert(expected.end(), c.Viewer.begin(), c.Viewer.end());
        expected.push_back("Save(/out/Q3.pdf)");
        EXPECT_THAT(Calls(), ElementsAreArray(expected)) << testing::U8(c.View) << " " << testing::U8(c.Magnification);
    }
}

TEST_F(PostProcessTest, PermissionsFromPrintingAndChanging) {
    // Flag order: Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble, HighQualityPrint.
    const std::vector<std::tuple<std::u16string, std::u16string, std::string>> cases = {
        {u"0", u"0", "Pack(00000101)"},  // no printing still sets the high-quality bit
        {u"1", u"1", "Pack(10000110)"},
        {u"2", u"2", "Pack(10101101)"},
        {u"2", u"3", "Pack(10111101)"},
        {u"9", u"4", "Pack(10111111)"},
        {u"2", u"7", "Pack(10111111)"},
    };
    for (const auto& [printing, changing, pack] : cases) {
        journal_->Calls.clear();
        SetSecurity(printing, changing);
        EXPECT_EQ(Run(), TPostProcessOutcome::Done);
        EXPECT_EQ(PackCall(), pack) << testing::U8(printing) << " " << testing::U8(changing);
    }
}

TEST_F(PostProcessTest, PasswordsOnlyWhenTheirSwitchIsOn) {
    SetSecurity(u"2", u"0");
    ASSERT_TRUE(WriteSetting(u"OpenPassword", u"open"));
    WriteRawSetting(u"OwnerPassword", u"plain owner");  // written before protection existed
    Set({{u"UserPass", u"0"}, {u"OwnerPass", u"-1"}});
    EXPECT_EQ(Run(), TPostProcessOutcome::Done);
    EXPECT_THAT(Calls(), ::testing::Contains("Encrypt(plain owner,,3,4660)"));
}

TEST_F(PostProcessTest, EncryptionThatFailsSavesNothing) {
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
    };
    const std::vector<TCase> cases = {
        {"the engine refuses", [&] { journal_->Refused = {"Encrypt"}; }},
        {"a value is missing", [] { testing::WriteRawSetting(u"Level", u""); }},
        {"a changed password", [] {
             testing::WriteRawSetting(u"UserPass", u"-1");
             testing::WriteRawSetting(u"OpenPassword", std::u16string(kProtectedPrefix) + u"AAAA");
         }},
    };
    for (const auto& c : cases) {
        journal_->Calls.clear();
        journal_->Refused.clear();
        SetSecurity(u"2", u"0");
        Set({{u"OpenPassword", u""}});
        c.Arrange();
        const TPostProcessResult result = PostProcessPdf(editor_, kFile, {});
        EXPECT_EQ(result.Outcome, TPostProcessOutcome::EncryptionFailed) << c.What;
        EXPECT_TRUE(result.SecurityRequested);
        EXPECT_THAT(Calls(), ::testing::Not(::testing::Contains("Save(/out/Q3.pdf)"))) << c.What;
    }
}

TEST_F(PostProcessTest, AStepAskedForThatFailsFailsTheWorkbookButTheRestRuns) {
    Set({{u"PageNumber", u"-1"}, {u"StartPage", u"1"}, {u"EndPage", u"1"}, {u"Offset", u"1"}});
    EXPECT_EQ(Run(), TPostProcessOutcome::EditFailed) << "no page numbering to run";
    EXPECT_EQ(Calls().back(), "Save(/out/Q3.pdf)");

    journal_->Calls.clear();
    Set({{u"Properties", u"-1"}, {u"PageNumber", u"0"}});
    journal_->Refused = {"Info2"};
    EXPECT_EQ(Run(), TPostProcessOutcome::EditFailed);
    EXPECT_THAT(Calls(), ::testing::Contains("Info(4,)")) << "the other properties are still set";
    EXPECT_EQ(Calls().back(), "Save(/out/Q3.pdf)");

    journal_->Calls.clear();
    journal_->Refused = {"Info5"};
    EXPECT_EQ(Run(), TPostProcessOutcome::EditFailed);
}

TEST_F(PostProcessTest, SwitchesThatDoNotReadAsTrueAreNotAskedFor) {
    Set({{u"PageNumber", u"yes"}, {u"Properties", u"0"}, {u"Security", u""}});
    EXPECT_EQ(Run(), TPostProcessOutcome::Done);
    EXPECT_EQ(Calls().size(), 4u);
}

TEST_F(PostProcessTest, LoadAndSaveFailures) {
    journal_->Refused = {"Load"};
    EXPECT_EQ(Run(), TPostProcessOutcome::NotLoaded);
    EXPECT_THAT(Calls(), ElementsAre("Load(/out/Q3.pdf,)"));

    journal_->Calls.clear();
    journal_->Refused = {"Save"};
    EXPECT_EQ(Run(), TPostProcessOutcome::SaveFailed);
}

TEST_F(PostProcessTest, TheStubLoadsOnlyPdfFilesAndNeverClaimsEncryption) {
    testing::TTempDir dir;
    testing::WriteFile(dir.Path() / "a.pdf", "%PDF-1.4\n%%EOF\n");
    testing::WriteFile(dir.Path() / "b.pdf", "PK\x03\x04 a workbook");
    testing::WriteFile(dir.Path() / "c.pdf", "%PDF");
    TStubPdfEditor stub;
    EXPECT_EQ(stub.LoadFromFile(Utf8ToUtf16((dir.Path() / "a.pdf").native()), u""), 1);
    EXPECT_EQ(stub.SetInfoField(5, kCreatorProducer), 1);
    EXPECT_EQ(stub.ApplyEncryption(u"o", u"u", 2, stub.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 0);
    EXPECT_EQ(stub.SaveToFile(u"ignored"), 1);
    for (const char* name : {"b.pdf", "c.pdf", "missing.pdf"})
        EXPECT_EQ(stub.LoadFromFile(Utf8ToUtf16((dir.Path() / name).native()), u""), 0) << name;
    EXPECT_EQ(stub.SaveToFile(u"ignored"), 0) << "nothing loaded, nothing to save";
}

}  // namespace
}  // namespace brinvale
