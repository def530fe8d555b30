#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>

#include "BatchTestSupport.h"
#include "helper/PrinterRegistration.h"
#include "helper/QuorlinConvert.h"
#include "platform/PlatformProcess.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadFile;
using testing::WriteFile;

class HelperTest : public testing::TBatchRootTest {
protected:
    static TProcessResult RunHelper(std::vector<std::string> arguments) {
        return RunProcess({BRINVALE_REAL_HELPER, std::move(arguments)}, std::chrono::seconds(120));
    }
    static int ExitCodeOf(const TProcessResult& result) {
        return result.Outcome == TProcessOutcome::Exited ? result.ExitCode : -1;
    }
    static size_t FilesIn(const fs::path& folder) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(HelperTest, MovingThePdfReplacesTheTargetWhole) {
    for (const bool forceCopy : {false, true}) {
        SCOPED_TRACE(forceCopy ? "copy" : "rename");
        const fs::path from = BooksFolder() / "made.pdf", to = OutputFolder() / "Q3.pdf";
        WriteFile(from, "%PDF-1.7 new");
        ::chmod(from.c_str(), 0640);
        WriteFile(to, "%PDF-1.4 old and longer");
        EXPECT_TRUE(MoveFileAtomically(from, to, forceCopy));
        EXPECT_EQ(ReadFile(to), "%PDF-1.7 new");
        EXPECT_EQ(ModeOf(to), 0640u);
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(FilesIn(OutputFolder()), 1u) << "no temporary file is left";
        fs::remove(to);
    }
    const fs::path from = BooksFolder() / "made.pdf";
    WriteFile(from, "%PDF-1.7");
    for (const bool forceCopy : {false, true}) {
        EXPECT_FALSE(MoveFileAtomically(from, OutputFolder() / "missing" / "Q3.pdf", forceCopy));
        EXPECT_TRUE(fs::exists(from)) << "a failed move keeps the PDF";
    }
}

TEST_F(HelperTest, OnlyAPrintJobForTheVirtualPrinterIsTaken) {
    struct TCase {
        const char* Device;
        std::u16string Bypass, OutputFile;
        bool Taken;
    };
    const std::vector<TCase> cases = {
        {"BrinvalePDF Writer,brinvale,BRINVALE:", u"1", u"/out/Q3.pdf", true},
        {"Other Printer,other,LPT1:", u"1", u"/out/Q3.pdf", false},
        {"BrinvalePDF Writer,brinvale,BRINVALE:", u"0", u"/out/Q3.pdf", false},
        {"BrinvalePDF Writer,brinvale,BRINVALE:", u"", u"/out/Q3.pdf", false},
        {"BrinvalePDF Writer,brinvale,BRINVALE:", u"1", u"", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteProfileString(u"windows", u"device", Utf8ToUtf16(c.Device)));
        testing::WriteRawSetting(u"BypassSaveAs", c.Bypass);
        testing::WriteRawSetting(u"OutputFile", c.OutputFile);
        std::string reason;
        const auto path = PdfPathOfPrintJob(reason);
        EXPECT_EQ(path.has_value(), c.Taken) << c.Device << " " << testing::U8(c.Bypass) << " " << reason;
        if (path) EXPECT_EQ(*path, fs::path(testing::U8(c.OutputFile)));
        else EXPECT_FALSE(reason.empty());
    }
}

TEST_F(HelperTest, TheHelperRefusesWhatIsNotItsJob) {
    EXPECT_EQ(ExitCodeOf(RunHelper({})), kExitUsage);
    EXPECT_EQ(ExitCodeOf(RunHelper({"a.xlsx", "b.xlsx"})), kExitUsage);

    const std::string book = testing::U8(Workbook("a.xlsx"));
    testing::WriteRawSetting(u"BypassSaveAs", u"1");
    testing::WriteRawSetting(u"OutputFile", Utf8ToUtf16((OutputFolder() / "a.pdf").native()));
    EXPECT_EQ(ExitCodeOf(RunHelper({book})), kExitNotForUs) << "another default printer";

    ASSERT_TRUE(WriteProfileString(u"windows", u"device", u"BrinvalePDF Writer,brinvale,BRINVALE:"));
    EXPECT_EQ(ExitCodeOf(RunHelper({(BooksFolder() / "missing.xlsx").native()})), kExitConversionFailed);
    EXPECT_EQ(FilesIn(OutputFolder()), 0u);
}

TEST_F(HelperTest, RegisteringThePrinterAndGhostscript) {
    WriteFile(UserFolder() / "win.ini", "[Devices]\nOther=x,y\n");
    EXPECT_TRUE(RegisterVirtualPrinter());
    EXPECT_EQ(GetProfileString(u"Devices", u"BrinvalePDF Writer", u""), u"brinvale,BRINVALE:");
    EXPECT_EQ(GetProfileString(u"Devices", u"Other", u""), u"x,y");
    ASSERT_TRUE(WriteProfileString(u"Devices", u"BrinvalePDF Writer", u"mine,LPT9:"));
    EXPECT_TRUE(RegisterVirtualPrinter());
    EXPECT_EQ(GetProfileString(u"Devices", u"BrinvalePDF Writer", u""), u"mine,LPT9:") << "an entry is kept";

    EXPECT_EQ(RegisterGhostscriptKey(false), TGhostscriptRegistration::NotInstalled);
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(kGhostscriptMachineKey));
    EXPECT_EQ(RegisterGhostscriptKey(true), TGhostscriptRegistration::Written);
    EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(u"software\\gpl ghostscript\\8.15"));
    EXPECT_EQ(RegisterGhostscriptKey(true), TGhostscriptRegistration::AlreadyThere);

    fs::remove_all(MachineFolder());
    WriteFile(MachineFolder(), "a file where the machine folder belongs");
    EXPECT_EQ(RegisterGhostscriptKey(true), TGhostscriptRegistration::Failed);
}

// The real road: a workbook made by LibreOffice from a CSV file, printed by the real helper in a batch,
// and the PDF read back by pdftotext.
TEST_F(HelperTest, EndToEndWithLibreOffice) {
    if (FindExecutable("soffice").empty() || FindExecutable("pdftotext").empty())
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed";
    const fs::path csv = BooksFolder() / "Quarterly figures.csv";
    WriteFile(csv, "Region,Revenue\nLarkspan North,4242\nBrinvale South,1717\n");
    // A folder name that needs no escaping in the profile URL.
    const fs::path profile = root_.Path() / "office-profile";
    const TProcessResult made = RunProcess(
        {FindExecutable("soffice").native(),
         {"--headless", "--convert-to", "xlsx", "--outdir", BooksFolder().native(),
          "-env:UserInstallation=file://" + profile.native(), csv.native()}},
        std::chrono::seconds(120));
    const fs::path xlsx = BooksFolder() / "Quarterly figures.xlsx";
    ASSERT_EQ(made.Outcome, TProcessOutcome::Exited);
    ASSERT_TRUE(fs::exists(xlsx));

    testing::TRecordingView view;
    TBatchOptions options;
    options.HelperProgram = Utf8ToUtf16(BRINVALE_REAL_HELPER);
    TBatchConversion batch(view, options);
    TProcessStop stop;
    EXPECT_TRUE(batch.Run({Utf8ToUtf16(xlsx.native())}, Utf8ToUtf16(OutputFolder().native()), stop));
    EXPECT_EQ(view.FinalStatuses(), std::vector<std::string>{"Done!"});

    const fs::path pdf = OutputFolder() / "Quarterly figures.pdf", text = root_.Path() / "pdf.txt";
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(RunProcess({"pdftotext", {pdf.native(), text.native()}}, std::chrono::seconds(60)).ExitCode, 0);
    const std::string words = ReadFile(text);
    for (const char* expected : {"Region", "Revenue", "Larkspan North", "4242", "Brinvale South", "1717"})
        EXPECT_NE(words.find(expected), std::string::npos) << expected << " in:\n" << words;
    EXPECT_EQ(FilesIn(OutputFolder()), 1u);

    // The engine finished the file.
    const fs::path info = root_.Path() / "pdfinfo.txt";
    if (FindExecutable("pdfinfo").empty()) return;
    const TProcessResult shown = RunProcess({"sh", {"-c", "pdfinfo \"$0\" > \"$1\"", pdf.native(), info.native()}},
                                            std::chrono::seconds(60));
    ASSERT_EQ(shown.ExitCode, 0);
    const std::string fields = ReadFile(info);
    for (const char* expected : {"Creator:         Brinvale Larkspan 1.0.1.3", "Producer:        Brinvale Larkspan 1.0.1.3"})
        EXPECT_NE(fields.find(expected), std::string::npos) << expected << " in:\n" << fields;
}

}  // namespace
}  // namespace brinvale
