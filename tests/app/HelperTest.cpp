#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "BatchTestSupport.h"
#include "TestSupport.h"
#include "helper/OfficeInstance.h"
#include "helper/PrinterRegistration.h"
#include "helper/QuorlinConvert.h"
#include "platform/PlatformProcess.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadFile;
using testing::TEnvScope;
using testing::WriteFile;

class HelperTest : public testing::TBatchRootTest {
protected:
    static fs::path Workbooks() { return fs::path(BRINVALE_FIXTURES) / "app" / "workbooks"; }

    static TProcessResult RunHelper(std::vector<std::string> arguments) {
        return RunProcess({BRINVALE_REAL_HELPER, std::move(arguments)}, std::chrono::seconds(120));
    }
    static int ExitCodeOf(const TProcessResult& result) {
        return result.Outcome == TProcessOutcome::Exited ? result.ExitCode : -1;
    }
    static size_t FilesIn(const fs::path& folder) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    static bool HaveLibreOffice() {
        return !FindExecutable("soffice").empty() && testsupport::HaveTool("/usr/bin/python3 -I -c 'import uno'");
    }
    // The real resident LibreOffice of the test's cache folder, started by the real keeper.
    static TOfficeSetup RealOffice() {
        TOfficeSetup office = DefaultOfficeSetup();
        office.Keeper = BRINVALE_REAL_HELPER;
        office.ConnectWait = std::chrono::seconds(10);
        return office;
    }
    // Converts a workbook of the fixtures through the office's instance, into the output folder.
    void ExpectConverted(const TOfficeSetup& office, const char* book) {
        const fs::path pdf = OutputFolder() / "out.pdf";
        std::string reason;
        fs::remove(pdf);
        const TOfficeOutcome outcome = ConvertThroughOffice(office, Workbooks() / book, pdf, nullptr, reason);
        EXPECT_EQ(outcome, TOfficeOutcome::Converted) << book << ": " << reason;
        EXPECT_EQ(ReadFile(pdf).rfind("%PDF-", 0), 0u) << book;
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

    // A missing or empty workbook is refused before LibreOffice, which would print a blank sheet for it.
    ASSERT_TRUE(WriteProfileString(u"windows", u"device", u"BrinvalePDF Writer,brinvale,BRINVALE:"));
    EXPECT_EQ(ExitCodeOf(RunHelper({(BooksFolder() / "missing.xlsx").native()})), kExitNoSuchFile);
    WriteFile(BooksFolder() / "empty.xlsx", "");
    EXPECT_EQ(ExitCodeOf(RunHelper({(BooksFolder() / "empty.xlsx").native()})), kExitEmptyWorkbook);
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

// LibreOffice on its own, the helper's fall-back, with the spreadsheet export it shares with the instance.
TEST_F(HelperTest, LibreOfficeOnItsOwnConvertsAWorkbook) {
    if (FindExecutable("soffice").empty() || !testsupport::HaveTool("pdftotext -v"))
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed";
    const fs::path work = root_.Path() / "work";
    fs::create_directories(work);
    std::string reason;
    const auto pdf = ConvertOneShot(Workbooks() / "Quarterly figures.xlsx", work, kConversionTimeLimit, nullptr, reason);
    ASSERT_TRUE(pdf) << reason;
    const auto text = testsupport::RunCommand("pdftotext " + testsupport::ShellQuote(pdf->native()) + " - 2>&1");
    for (const char* expected : {"Region", "Revenue", "Larkspan North", "4242", "Brinvale South", "1717"})
        EXPECT_NE(text.Output.find(expected), std::string::npos) << expected << " in:\n" << text.Output;
}

// Every reason a workbook fails for, told apart, with real LibreOffice: an empty file, a password-protected
// and a corrupt workbook, and a second workbook of one name. No PDF written before the batch is lost,
// nor the one that this batch wrote first.
TEST_F(HelperTest, FourFailuresShowFourReasonsAndLoseNoPdf) {
    if (FindExecutable("soffice").empty() || !testsupport::HaveTool("pdftotext -v") ||
        !testsupport::HaveTool("/usr/bin/python3 -I -c 'import uno'"))
        GTEST_SKIP() << "LibreOffice, its Python UNO or poppler is not installed";
    const fs::path again = BooksFolder() / "again";
    fs::create_directories(again);
    WriteFile(BooksFolder() / "empty.xlsx", "");
    fs::copy_file(fs::path(BRINVALE_FIXTURES) / "app" / "reasons" / "protected.xls", BooksFolder() / "protected.xls");
    fs::copy_file(Workbooks() / "broken.xlsx", BooksFolder() / "broken.xlsx");
    fs::copy_file(Workbooks() / "Quarterly figures.xlsx", BooksFolder() / "Quarterly figures.xlsx");
    fs::copy_file(Workbooks() / "tiny.xlsx", again / "Quarterly figures.xlsx");
    for (const char* name : {"empty.pdf", "protected.pdf", "broken.pdf"}) WriteFile(OutputFolder() / name, std::string("%PDF-1.4 earlier ") + name);

    std::string command = testsupport::ShellQuote(BRINVALE_BATCHRUN) + " " + testsupport::ShellQuote(OutputFolder().native());
    const std::vector<fs::path> books = {BooksFolder() / "Quarterly figures.xlsx", BooksFolder() / "empty.xlsx",
                                         BooksFolder() / "protected.xls", BooksFolder() / "broken.xlsx",
                                         again / "Quarterly figures.xlsx"};
    for (const auto& book : books) command += " " + testsupport::ShellQuote(book.native());
    const auto run = testsupport::RunCommand(command + " 2>&1");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    const std::vector<std::string> expected = {
        "1/5 Done! .*/Quarterly figures\\.xlsx",
        "2/5 Failed! .*/empty\\.xlsx: the workbook is empty \\(0 bytes\\)",
        "3/5 Failed! .*/protected\\.xls: the workbook is password-protected",
        "4/5 Failed! .*/broken\\.xlsx: LibreOffice cannot open the workbook",
        "5/5 Failed! .*/again/Quarterly figures\\.xlsx: an earlier workbook of this batch has the same PDF name: " +
            (BooksFolder() / "Quarterly figures.xlsx").native(),
    };
    const std::vector<std::string> lines = testing::Lines(run.Output);
    for (const auto& pattern : expected)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return ::testing::Matches(::testing::MatchesRegex(pattern))(l); }))
            << pattern << "\n" << run.Output;
    EXPECT_NE(run.Output.find("File conversion finished: 4 of 5 workbooks failed."), std::string::npos) << run.Output;

    for (const char* name : {"empty.pdf", "protected.pdf", "broken.pdf"})
        EXPECT_EQ(ReadFile(OutputFolder() / name), std::string("%PDF-1.4 earlier ") + name);
    const auto text = testsupport::RunCommand("pdftotext " + testsupport::ShellQuote((OutputFolder() / "Quarterly figures.pdf").native()) + " - 2>&1");
    EXPECT_NE(text.Output.find("Larkspan North"), std::string::npos) << "the first workbook's PDF stays\n" << text.Output;
    EXPECT_EQ(FilesIn(OutputFolder()), 4u) << "no temporary file is left";
}

// Whether one of the processes has the file open.
bool HasOpen(const std::vector<pid_t>& pids, const fs::path& file) {
    std::error_code error;
    for (const pid_t pid : pids)
        for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error))
            if (fs::read_symlink(fd.path(), error) == file) return true;
    return false;
}

// The processes of the instance that the keeper keeps in its process group: oosplash, soffice.bin and the
// keeper's guard.
std::vector<pid_t> InstanceProcesses(pid_t keeper) { return testing::ProcessesOfGroup(keeper); }

// The resident LibreOffice, really: one that hangs while idle (stopped) is taken for dead after the connect
// wait, and one killed during a conversion is replaced; each time the workbook is converted once more.
TEST_F(HelperTest, AHungOrKilledResidentLibreOfficeIsReplacedAndTheWorkbookConvertedOnceMore) {
    if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice or its Python UNO is not installed";
    const TOfficeSetup office = RealOffice();
    const auto convert = [&](const char* book) { ExpectConverted(office, book); };
    convert("tiny.xlsx");
    const TOfficeProcesses hung = RunningOffice(office);
    ASSERT_NE(hung.Office, 0);
    const std::vector<pid_t> stopped = InstanceProcesses(hung.Keeper);
    ASSERT_FALSE(stopped.empty());
    for (const pid_t pid : stopped) ::kill(pid, SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    convert("Quarterly figures.xlsx");
    // Given up after the connect wait: one that waited out the conversion's time limit would take longer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, office.ConversionLimit);
    for (const pid_t pid : stopped) EXPECT_FALSE(ProcessAlive(pid));
    const TOfficeProcesses fresh = RunningOffice(office);
    ASSERT_NE(fresh.Office, 0);
    EXPECT_NE(fresh.Office, hung.Office);

    const fs::path heavy = Workbooks() / "heavy formulas.xlsx";
    const std::vector<pid_t> killed = InstanceProcesses(fresh.Keeper);
    std::thread killer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!HasOpen(killed, heavy) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const pid_t pid : killed) ::kill(pid, SIGKILL);
    });
    convert("heavy formulas.xlsx");
    killer.join();
    for (const pid_t pid : killed) EXPECT_FALSE(ProcessAlive(pid));
    const TOfficeProcesses replaced = RunningOffice(office);
    EXPECT_NE(replaced.Office, 0);
    EXPECT_NE(replaced.Office, fresh.Office);
}

// The resident LibreOffice, really: LibreOffice hands its work to a running instance of the same profile, and a
// pipe leads to whoever listens on it. An instance whose folder was removed while another batch's conversion
// holds it is never reached by the new instance beside it, and ends once that conversion is done. An instance
// whose keeper is killed ends at once, soffice.bin (a child of oosplash, not of the keeper) included.
TEST_F(HelperTest, AnInstanceWhoseFolderOrKeeperIsGoneIsNeverReachedAgainAndEnds) {
    if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice or its Python UNO is not installed";
    const TOfficeSetup office = RealOffice();
    ExpectConverted(office, "tiny.xlsx");
    const TOfficeProcesses old = RunningOffice(office);
    const std::vector<pid_t> oldProcesses = InstanceProcesses(old.Keeper);
    ASSERT_FALSE(oldProcesses.empty());
    const int held = ::open((office.Folder / "lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::remove_all(office.Folder);

    ExpectConverted(office, "Quarterly figures.xlsx");
    const TOfficeProcesses fresh = RunningOffice(office);
    EXPECT_NE(fresh.Office, 0);
    EXPECT_NE(fresh.Office, old.Office);
    for (const pid_t pid : oldProcesses) EXPECT_TRUE(ProcessAlive(pid)) << "kept while its conversion runs";
    ::close(held);
    const auto allEnd = [](const std::vector<pid_t>& pids) {
        for (const pid_t pid : pids)
            EXPECT_TRUE(testing::Eventually([&] { return !ProcessAlive(pid); }, std::chrono::seconds(60))) << pid;
    };
    allEnd(oldProcesses);

    const std::vector<pid_t> freshProcesses = InstanceProcesses(fresh.Keeper);
    ASSERT_FALSE(freshProcesses.empty());
    ::kill(fresh.Keeper, SIGKILL);
    allEnd(freshProcesses);
    EXPECT_EQ(RunningOffice(office).Id, "");
}

// LibreOffice killed while it writes a workbook's PDF, once its lock file is beside the PDF (soffice.bin
// itself, or its keeper, whose guard then ends it): the lock, which names the dead instance's profile, and its
// temporary files would fail the PDF on the fresh instance; the workbook is converted once more there, and
// the next one too. Nothing of the killed instance is left: none of the sockets it had made, nothing in the
// temporary folder.
TEST_F(HelperTest, AWorkbookWhoseLibreOfficeIsKilledWhileItWritesThePdfIsConvertedOnceMore) {
    if (!HaveLibreOffice() || !testsupport::HaveTool("pdftotext -v"))
        GTEST_SKIP() << "LibreOffice, its Python UNO or pdftotext is not installed";
    const TOfficeSetup office = RealOffice();
    for (const fs::path book : {Workbooks() / "heavy formulas.xlsx", Workbooks() / "three sheets.xlsx"})
        fs::copy_file(book, BooksFolder() / book.filename());
    for (const std::string killed : {"soffice.bin", "its keeper"}) {
        SCOPED_TRACE(killed);
        // Running already, so that the kill meets the export and not the start.
        ExpectConverted(office, "tiny.xlsx");
        fs::remove(OutputFolder() / "out.pdf");
        const TOfficeProcesses before = RunningOffice(office);
        std::vector<pid_t> processes = InstanceProcesses(before.Keeper);
        processes.push_back(before.Keeper);
        const std::vector<fs::path> sockets = testing::BoundSockets(processes);
        EXPECT_THAT(sockets, ::testing::UnorderedElementsAre(OfficePipeSocket(OfficePipeName(before.Id)),
                                                             OfficeProfileSocket(office.Folder, before.Id)));
        pid_t target = before.Keeper;
        for (const pid_t pid : processes)
            if (killed == "soffice.bin" && testing::ProcessName(pid) == "soffice.bin") target = pid;

        // LibreOffice's lock file beside the PDF it writes: ".~lock.", the PDF's name and "#".
        std::atomic<bool> kill{false};
        std::thread killer([&] {
            kill = testing::Eventually([&] {
                std::error_code error;
                for (const auto& entry : fs::recursive_directory_iterator(TempFolder(), error)) {
                    const std::string name = entry.path().filename();
                    if (name.starts_with(".~lock.") && name.ends_with("#")) return true;
                }
                return false;
            }, std::chrono::seconds(120));
            if (kill) ::kill(target, SIGKILL);
        });
        const auto run = testsupport::RunCommand(
            testsupport::ShellQuote(BRINVALE_BATCHRUN) + " " + testsupport::ShellQuote(OutputFolder().native()) + " " +
            testsupport::ShellQuote((BooksFolder() / "heavy formulas.xlsx").native()) + " " +
            testsupport::ShellQuote((BooksFolder() / "three sheets.xlsx").native()) + " 2>&1");
        killer.join();
        EXPECT_TRUE(kill) << "no lock file was seen";
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_NE(run.Output.find("File Conversion Complete."), std::string::npos) << run.Output;
        const auto textOf = [&](const std::string& name) {
            return testsupport::RunCommand("pdftotext " + testsupport::ShellQuote((OutputFolder() / name).native()) + " - 2>&1").Output;
        };
        EXPECT_THAT(textOf("heavy formulas.pdf"), ::testing::HasSubstr("50000"));
        EXPECT_THAT(textOf("three sheets.pdf"), ::testing::AllOf(::testing::HasSubstr("Alder"), ::testing::HasSubstr("1183")));
        EXPECT_NE(RunningOffice(office).Id, before.Id) << "a fresh instance converted it";
        for (const pid_t pid : processes) EXPECT_FALSE(ProcessAlive(pid)) << pid;
        for (const fs::path& socket : sockets) EXPECT_FALSE(fs::exists(socket)) << socket;
        EXPECT_TRUE(fs::is_empty(TempFolder())) << "left in the temporary folder: " << fs::directory_iterator(TempFolder())->path();
        for (const char* name : {"heavy formulas.pdf", "three sheets.pdf"}) fs::remove(OutputFolder() / name);
    }
}

// A batch killed while it finishes a PDF (its save file beside the PDF) and one killed while it waits for
// another batch's turn leave their hidden files in the output folder. The next batch into that folder
// removes them, but never a file of a batch that still runs there: here one that is stopped in its save all
// the while the other converts.
TEST_F(HelperTest, WhatKilledBatchesLeftGoesWithTheNextBatchButNoFileOfABatchThatRuns) {
    if (!HaveLibreOffice() || !testsupport::HaveTool("pdftotext -v"))
        GTEST_SKIP() << "LibreOffice, its Python UNO or pdftotext is not installed";
    for (const char* book : {"tiny.xlsx", "Quarterly figures.xlsx", "three sheets.xlsx", "regions.xls", "contacts.xls"})
        fs::copy_file(Workbooks() / book, BooksFolder() / book);
    const fs::path gate = root_.Path() / "gate", waiting = root_.Path() / "gate.waiting";
    const auto startBatch = [&](std::vector<std::string> books, bool gated) {
        std::vector<std::string> arguments = {OutputFolder().native()};
        for (const std::string& book : books) arguments.push_back((BooksFolder() / book).native());
        // The batch takes the environment as it is when it starts.
        TEnvScope saves("BRINVALE_BATCHRUN_SAVE_GATE", gated ? std::optional(gate.native()) : std::nullopt);
        return TChildProcess({BRINVALE_BATCHRUN, arguments});
    };
    const auto saveFiles = [&] {
        std::vector<std::string> names = testing::HiddenNames(OutputFolder());
        std::erase_if(names, [](const std::string& name) { return !name.ends_with(".tmp"); });
        return names;
    };

    TChildProcess saving = startBatch({"tiny.xlsx"}, true);
    ASSERT_TRUE(testing::Eventually([&] { return fs::exists(waiting); }, std::chrono::seconds(120)));
    EXPECT_EQ(saveFiles().size(), 1u) << "the save file is there";
    const std::vector<std::string> savingFiles = testing::HiddenNames(OutputFolder());
    {
        // The saving batch's helper has ended, so its turn is over.
        TOutputFileLock otherBatch;
        ASSERT_TRUE(otherBatch.TryAcquire());
        TChildProcess waitingForItsTurn = startBatch({"Quarterly figures.xlsx"}, false);
        // Its item makes its files just before it waits for the turn.
        ASSERT_TRUE(testing::Eventually([&] { return testing::HiddenNames(OutputFolder()).size() == savingFiles.size() + 2; }));
        EXPECT_THAT(testing::HiddenNames(OutputFolder()), ::testing::IsSupersetOf(savingFiles))
            << "the files of the batch that saves were left alone";
        ::kill(waitingForItsTurn.Pid(), SIGKILL);
        waitingForItsTurn.Reap();
    }
    ::kill(saving.Pid(), SIGKILL);
    saving.Reap();
    EXPECT_EQ(testing::HiddenNames(OutputFolder()).size(), 5u) << "two PDFs, their locks and a save file";

    fs::remove(waiting);
    TChildProcess stopped = startBatch({"three sheets.xlsx", "regions.xls"}, true);
    ASSERT_TRUE(testing::Eventually([&] { return fs::exists(waiting); }, std::chrono::seconds(120)));
    const std::vector<std::string> itsFiles = testing::HiddenNames(OutputFolder());
    EXPECT_EQ(itsFiles.size(), 3u) << "only its own: its PDF, its lock and its save file";
    TChildProcess other = startBatch({"Quarterly figures.xlsx", "contacts.xls"}, false);
    const TProcessResult otherEnded = other.Reap();
    EXPECT_EQ(testing::HiddenNames(OutputFolder()), itsFiles) << "the other batch left them alone";
    testing::WriteFile(gate, "");
    const TProcessResult stoppedEnded = stopped.Reap();
    for (const TProcessResult& ended : {otherEnded, stoppedEnded}) {
        EXPECT_EQ(ended.Outcome, TProcessOutcome::Exited);
        EXPECT_EQ(ended.ExitCode, 0) << "every workbook done";
    }

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(OutputFolder())) names.push_back(entry.path().filename());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("three sheets.pdf", "regions.pdf", "Quarterly figures.pdf", "contacts.pdf"));
    for (const auto& [name, word] : std::vector<std::pair<std::string, std::string>>{
             {"three sheets.pdf", "1183"}, {"regions.pdf", "Dune"}, {"Quarterly figures.pdf", "Larkspan North"}}) {
        const auto text = testsupport::RunCommand("pdftotext " + testsupport::ShellQuote((OutputFolder() / name).native()) + " - 2>&1");
        EXPECT_THAT(text.Output, ::testing::HasSubstr(word)) << name;
    }
}

// The output folder's disk is full: before the PDF is in it, or once it is, so that its save finds no room.
// The workbook fails saying so, in the system's words, and the earlier PDF there stays as it was.
TEST_F(HelperTest, AFullOutputDiskIsSaidSoAndNoEarlierPdfChanges) {
    if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice or its Python UNO is not installed";
    // How much room the workbook's PDF takes, as LibreOffice writes it.
    const fs::path probe = root_.Path() / "probe.pdf";
    std::string reason;
    ASSERT_EQ(ConvertThroughOffice(RealOffice(), Workbooks() / "tiny.xlsx", probe, nullptr, reason), TOfficeOutcome::Converted) << reason;
    // A small disk in a mount namespace of the test's own, which goes with its process.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", OutputFolder().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no disk of its own can be mounted: " << std::strerror(errno);
    struct TUnmount {
        fs::path Folder;
        ~TUnmount() { ::umount2(Folder.c_str(), MNT_DETACH); }
    } unmount{OutputFolder()};
    struct statvfs disk{};
    ASSERT_EQ(::statvfs(OutputFolder().c_str(), &disk), 0);
    const uintmax_t page = disk.f_frsize, pdfPages = (fs::file_size(probe) + page - 1) / page;

    fs::copy_file(Workbooks() / "tiny.xlsx", BooksFolder() / "tiny.xlsx");
    for (const auto& [what, room] : std::vector<std::pair<std::string, uintmax_t>>{
             {"no room for the PDF", 0}, {"room for the PDF, not for its save", (pdfPages + 1) * page}}) {
        SCOPED_TRACE(what);
        testing::WriteFile(OutputFolder() / "tiny.pdf", "%PDF-1.4 an earlier conversion");
        ASSERT_EQ(::statvfs(OutputFolder().c_str(), &disk), 0);
        testing::WriteFile(OutputFolder() / "filler", std::string(disk.f_bavail * disk.f_frsize - room, 'x'));
        const auto run = testsupport::RunCommand(testsupport::ShellQuote(BRINVALE_BATCHRUN) + " " +
                                                 testsupport::ShellQuote(OutputFolder().native()) + " " +
                                                 testsupport::ShellQuote((BooksFolder() / "tiny.xlsx").native()) + " 2>&1");
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_THAT(run.Output, ::testing::ContainsRegex("1/1 Failed! .*/tiny\\.xlsx: the output folder's disk is full \\(No space left on device\\)"));
        EXPECT_EQ(ReadFile(OutputFolder() / "tiny.pdf"), "%PDF-1.4 an earlier conversion");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(OutputFolder())) names.push_back(entry.path().filename());
        EXPECT_THAT(names, ::testing::UnorderedElementsAre("tiny.pdf", "filler"));
        fs::remove(OutputFolder() / "filler");
    }
}

// A batch killed while its helper converts (the window's process, say): the helper stops its conversion and
// removes the file the batch made for it, and writes nothing into the batch's folder afterwards.
TEST_F(HelperTest, AHelperEndsWithTheBatchThatStartedIt) {
    if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice or its Python UNO is not installed";
    // The instance runs already, so that the bridge reaches it at once.
    ExpectConverted(RealOffice(), "tiny.xlsx");
    fs::remove(OutputFolder() / "out.pdf");
    const fs::path book = BooksFolder() / "heavy formulas.xlsx";
    fs::copy_file(Workbooks() / "heavy formulas.xlsx", book);
    TChildProcess batch({BRINVALE_BATCHRUN, {OutputFolder().native(), book.native()}});
    ASSERT_TRUE(batch.Started());
    // The helper converts once it runs the bridge to LibreOffice.
    pid_t helper = 0;
    const bool converting = testing::Eventually([&] {
        for (const pid_t child : testing::ChildrenOf(batch.Pid()))
            for (const pid_t grandchild : testing::ChildrenOf(child))
                if (testing::ProcessName(grandchild) == "python3") helper = child;
        return helper != 0;
    }, std::chrono::seconds(120));
    ASSERT_TRUE(converting);
    ::kill(batch.Pid(), SIGKILL);
    batch.Reap();
    EXPECT_TRUE(testing::Eventually([&] { return !ProcessAlive(helper); }, std::chrono::seconds(120)));
    EXPECT_EQ(FilesIn(OutputFolder()), 0u) << "nothing is left in the folder of the batch";
}

// The real road, once: twenty workbooks (.xlsx and .xls, several sheets, one slow, one broken) through the
// batch without a window, with the real helper and LibreOffice; every PDF checked from outside. The resident
// instance is private to the user and ended afterwards.
TEST_F(HelperTest, TwentyWorkbooksThroughTheResidentLibreOffice) {
    if (FindExecutable("soffice").empty() || !testsupport::HaveTool("pdftotext -v") ||
        !testsupport::HaveTool("pdfinfo -v") || !testsupport::HaveTool("qpdf --version") ||
        !testsupport::HaveTool("/usr/bin/python3 -I -c 'import uno'"))
        GTEST_SKIP() << "LibreOffice, its Python UNO, poppler or qpdf is not installed";
    std::vector<std::string> books;
    for (const auto& entry : fs::directory_iterator(Workbooks())) {
        if (entry.path().extension() != ".xlsx" && entry.path().extension() != ".xls") continue;
        fs::copy_file(entry.path(), BooksFolder() / entry.path().filename());
        books.push_back(entry.path().filename());
    }
    std::sort(books.begin(), books.end());
    ASSERT_EQ(books.size(), 20u);
    std::string command = testsupport::ShellQuote(BRINVALE_BATCHRUN) + " " + testsupport::ShellQuote(OutputFolder().native());
    for (const auto& book : books) command += " " + testsupport::ShellQuote((BooksFolder() / book).native());
    const auto run = testsupport::RunCommand(command + " 2>&1");

    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    const std::vector<std::string> lines = testing::Lines(run.Output);
    for (size_t i = 0; i < books.size(); ++i) {
        const std::string item = std::to_string(i + 1) + "/20 ";
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(item, 0) == 0; });
        ASSERT_NE(line, lines.end()) << item << "\n" << run.Output;
        if (books[i] == "broken.xlsx") {
            EXPECT_THAT(*line, ::testing::MatchesRegex(item + "Failed! .*/broken\\.xlsx: LibreOffice cannot open the workbook"));
        } else {
            EXPECT_THAT(*line, ::testing::StartsWith(item + "Done! ")) << run.Output;
        }
    }
    EXPECT_NE(run.Output.find("File conversion finished: 1 of 20 workbooks failed."), std::string::npos) << run.Output;

    std::vector<std::string> pdfs;
    for (const auto& entry : fs::directory_iterator(OutputFolder())) pdfs.push_back(entry.path().filename());
    std::sort(pdfs.begin(), pdfs.end());
    std::vector<std::string> expected;
    for (const auto& book : books)
        if (book != "broken.xlsx") expected.push_back(fs::path(book).replace_extension(".pdf"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pdfs, expected) << "one PDF per workbook, no temporary file left";

    for (const auto& name : pdfs) {
        const std::string pdf = testsupport::ShellQuote((OutputFolder() / name).native());
        EXPECT_EQ(testsupport::RunCommand("qpdf --check " + pdf + " >/dev/null 2>&1").ExitCode, 0) << name;
        const auto info = testsupport::RunCommand("pdfinfo " + pdf + " 2>&1");
        EXPECT_NE(info.Output.find("Producer:        Brinvale Larkspan 1.0.1.3"), std::string::npos) << name << "\n" << info.Output;
    }
    const auto textOf = [&](const std::string& name) {
        return testsupport::RunCommand("pdftotext -layout " + testsupport::ShellQuote((OutputFolder() / name).native()) + " - 2>&1").Output;
    };
    for (const auto& [name, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Quarterly figures.pdf", {"Larkspan North", "4242", "Brinvale South", "1717"}},
             {"Caf\u00e9 \u00dcmlaut sales.pdf", {"Stra\u00dfe-Kaffee", "Cr\u00e8me br\u00fbl\u00e9e"}},
             // Every sheet is printed, cross-sheet formulas computed: North 675, South 508, all 1183.
             {"three sheets.pdf", {"Alder", "Dune", "675", "508", "1183"}},
             {"regions.pdf", {"Alder", "Dune", "1183"}},
             // The first of the slow formulas: the sum of i mod 2 over 100,000 rows.
             {"heavy formulas.pdf", {"50000"}},
         }) {
        const std::string text = textOf(name);
        for (const auto& word : words) EXPECT_NE(text.find(word), std::string::npos) << word << " in " << name << ":\n" << text;
    }

    // An instance that stays for the next batch is reachable only by this user. Which road each workbook
    // took is not checked: a busy machine may have had LibreOffice convert one on its own.
    const TOfficeSetup office = DefaultOfficeSetup();
    const TOfficeProcesses running = RunningOffice(office);
    if (running.Office == 0) return;
    struct stat socket{};
    const fs::path pipe = OfficePipeSocket(OfficePipeName(running.Id));
    ASSERT_EQ(::lstat(pipe.c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_uid, ::geteuid());
    EXPECT_EQ(socket.st_mode & 077, 0u);
    EXPECT_EQ(ModeOf(office.Folder), 0700u);
    EXPECT_EQ(ModeOf(OfficeRunFolder(office.Folder, running.Id) / "profile"), 0700u);

    EndOffice(office);
    EXPECT_FALSE(ProcessAlive(running.Office));
    EXPECT_FALSE(ProcessAlive(running.Keeper));
    EXPECT_FALSE(fs::exists(pipe));
    EXPECT_FALSE(fs::exists(OfficeRunFolder(office.Folder, running.Id)));
}

}  // namespace
}  // namespace brinvale
