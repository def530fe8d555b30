// The resident LibreOffice's lifecycle, with the real keeper (Quorlin.exe --office-keeper) and stand-ins for
// LibreOffice and for Python: the office is a sleeping process that records how it was started, leaves a
// file in its temporary folder and opens its "pipe" (a file) at once, slowly, never, or ends while starting;
// the bridge a shell script that waits for that pipe as the real one does and then answers as the test
// tells it (its "terminate" ends the office, as LibreOffice's does). Every test ends what it started.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "BatchTestSupport.h"
#include "helper/OfficeBridgeScript.h"
#include "helper/OfficeInstance.h"
#include "helper/QuorlinConvert.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::Eventually;
using testing::ReadFile;
using testing::TEnvScope;
using testing::WriteFile;
using testing::WriteScript;

class OfficeInstanceTest : public testing::TSettingsRootTest {
protected:
    void SetUp() override {
        // The start: ready (the default), slow (ready after a while), silent (never ready), die (ends while
        // the bridge waits for it).
        WriteScript(Fake("soffice"),
                    "rm -f \"$0.ready\"; printf '%s\\n' \"$@\" > \"$0.args\"; umask > \"$0.umask\"; echo $$ > \"$0.pid\"\n"
                    "echo \"$TMPDIR\" > \"$0.tmpdir\"; touch \"$TMPDIR/lu-left-behind.tmp\"\n"
                    "case \"$(cat \"$0.start\" 2>/dev/null)\" in\n"
                    "  slow) sleep 2 ;;\n"
                    "  silent) exec sleep 1000 ;;\n"
                    "  die) until grep -q convert \"" + Fake("python3.log").native() + "\" 2>/dev/null; do sleep 0.02; done; exit 1 ;;\n"
                    "esac\n"
                    "touch \"$0.ready\"; exec sleep 1000");
        // $4 mode, $6 how long to wait for the pipe (ms), $7 the office's pid, $9 the PDF to write. The answer
        // "silent" stands for a wait through the whole time limit. A conversion fails as LibreOffice's check
        // for a written PDF would when a file is at the target already, and as LibreOffice does when the lock
        // file beside the target names another instance's profile; an instance lost or killed leaves a partial
        // PDF there, and its lock file.
        WriteScript(Fake("python3"),
                    "echo \"$4\" >> \"$0.log\"\n"
                    "if [ \"$4\" = terminate ]; then kill \"$7\"; exit 0; fi\n"
                    "mode=$(cat \"$0.mode\" 2>/dev/null || echo convert)\n"
                    "[ \"$mode\" = silent ] && exit 10\n"
                    "end=$(( $(date +%s%N) / 1000000 + $6 ))\n"
                    "while [ ! -e \"" + Fake("soffice.ready").native() + "\" ]; do\n"
                    "  kill -0 \"$7\" 2>/dev/null || exit 10\n"
                    "  [ $(( $(date +%s%N) / 1000000 )) -lt $end ] || exit 10\n"
                    "  sleep 0.02\n"
                    "done\n"
                    "lock=\"$(dirname \"$9\")/.~lock.$(basename \"$9\")#\"\n"
                    "case \"$mode\" in\n"
                    "  convert) [ -e \"$9\" ] || [ -e \"$lock\" ] && exit 12; cp \"$0.pdf\" \"$9\"; chmod 600 \"$9\"; exit 0 ;;\n"
                    "  slow) sleep 1.5; cp \"$0.pdf\" \"$9\"; echo converted >> \"$0.log\"; exit 0 ;;\n"
                    "  hang) exec sleep 1000 ;;\n"
                    "  once-unreachable) echo convert > \"$0.mode\"; exit 10 ;;\n"
                    "  once-killed) echo convert > \"$0.mode\"; echo '%PDF-1.7 cut' > \"$9\"; touch \"$lock\"; kill -SEGV $$ ;;\n"
                    "  killed) kill -SEGV $$ ;;\n"
                    "  once-lost) echo convert > \"$0.mode\"; echo '%PDF-1.7 cut' > \"$9\"; touch \"$lock\"; kill -KILL \"$7\"; exit 13 ;;\n"
                    "  lost) kill -KILL \"$7\"; exit 13 ;;\n"
                    // As LibreOffice fails to write the PDF once its temporary folder is gone.
                    "  remove-folder) echo convert > \"$0.mode\"; rm -rf \"$(cat \"$0.folder\")\"; exit 12 ;;\n"
                    "  *) exit \"$mode\" ;;\n"
                    "esac");
        WriteFile(Fake("python3.pdf"), testing::FixturePdf());
        setup_.Folder = root_.Path() / "cache" / "brinvale" / "office";
        setup_.Office = Fake("soffice").native();
        setup_.Python = Fake("python3").native();
        setup_.Keeper = BRINVALE_REAL_HELPER;
        setup_.ConversionLimit = 60s;
        setup_.ConnectWait = 5s;
        setup_.IdleTime = 600s;
        setup_.EndGrace = 2s;
    }
    void TearDown() override {
        const TOfficeProcesses left = RunningOffice(setup_);
        EndOffice(setup_);
        for (const pid_t pid : {left.Office, left.Keeper}) EXPECT_FALSE(pid && ProcessAlive(pid)) << "left running: " << pid;
        for (const fs::path& socket : sockets_) fs::remove(socket);
    }

    // The sockets that LibreOffice makes for an instance (the stand-in makes none): its pipe's and its
    // profile's, in the system's temporary folder.
    std::vector<fs::path> MakeSockets(const std::string& id) {
        const std::vector<fs::path> sockets = {OfficePipeSocket(OfficePipeName(id)), OfficeProfileSocket(setup_.Folder, id)};
        for (const fs::path& path : sockets) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
            ::close(fd);
            sockets_.push_back(path);
        }
        return sockets;
    }
    static bool NoneLeft(const std::vector<fs::path>& files) {
        return std::none_of(files.begin(), files.end(), [](const fs::path& file) { return fs::exists(fs::symlink_status(file)); });
    }

    fs::path Fake(const std::string& name) const { return root_.Path() / "fakes" / name; }
    void Answer(const std::string& mode) { WriteFile(Fake("python3.mode"), mode); }
    void Start(const std::string& mode) { WriteFile(Fake("soffice.start"), mode); }
    pid_t LastOffice() const { return static_cast<pid_t>(std::stol(ReadFile(Fake("soffice.pid")))); }
    std::vector<std::string> BridgeCalls() const { return testing::Lines(ReadFile(Fake("python3.log"))); }
    // The instances' own folders in the folder.
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(setup_.Folder, error))
            if (entry.path().filename().native().starts_with("run-")) names.push_back(entry.path().filename());
        return names;
    }

    TOfficeOutcome Convert(std::string* reason = nullptr, const TProcessStop* stop = nullptr) {
        std::string why;
        fs::remove(Pdf());
        const TOfficeOutcome outcome = ConvertThroughOffice(setup_, Book(), Pdf(), stop, why);
        if (reason) *reason = why;
        return outcome;
    }
    fs::path Book() const { return root_.Path() / "book.xlsx"; }
    fs::path Pdf() const { return root_.Path() / "book.pdf"; }
    static bool Gone(const TOfficeProcesses& processes) {
        return !ProcessAlive(processes.Office) && !ProcessAlive(processes.Keeper);
    }

    TOfficeSetup setup_;
    std::vector<fs::path> sockets_;
};

TEST_F(OfficeInstanceTest, OneInstanceConvertsOneWorkbookAfterTheOther) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    EXPECT_EQ(ReadFile(Pdf()), testing::FixturePdf());
    const TOfficeProcesses first = RunningOffice(setup_);
    ASSERT_NE(first.Office, 0);
    ASSERT_NE(first.Keeper, 0);
    EXPECT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses second = RunningOffice(setup_);
    EXPECT_EQ(second.Office, first.Office) << "the instance was used again";
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "convert"));

    // The instance: a pipe and a private profile of its own, and the umask that keeps both private.
    EXPECT_THAT(first.Id, ::testing::MatchesRegex("[0-9a-f]{16}"));
    EXPECT_EQ(OfficePipeName(first.Id), "brinvale-" + std::to_string(::geteuid()) + "-" + first.Id);
    EXPECT_THAT(testing::Lines(ReadFile(Fake("soffice.args"))),
                ElementsAre("--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
                            "--accept=pipe,name=" + OfficePipeName(first.Id) + ";urp;StarOffice.ComponentContext",
                            "-env:UserInstallation=" + FileUrlOf(OfficeRunFolder(setup_.Folder, first.Id) / "profile")));
    EXPECT_EQ(ReadFile(Fake("soffice.umask")), "0077\n");
    EXPECT_EQ(testing::ModeOf(setup_.Folder), 0700u);
    EXPECT_EQ(testing::ModeOf(setup_.Folder.parent_path()), 0700u) << "folders made on the way are private too";
    // Both run apart from the caller's process group, so that ending a helper leaves them alone.
    EXPECT_NE(::getpgid(first.Keeper), ::getpgrp());
    EXPECT_EQ(::getpgid(first.Office), first.Keeper);

    EndOffice(setup_);
    EXPECT_TRUE(Gone(first));
    EXPECT_EQ(BridgeCalls().back(), "terminate") << "asked to end before anything is killed";
    EXPECT_EQ(RunningOffice(setup_).Office, 0);
    EXPECT_TRUE(RunFolders().empty()) << "its profile went with it";

    // The next instance has a pipe and a profile of its own again.
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    EXPECT_NE(RunningOffice(setup_).Id, first.Id);
}

TEST_F(OfficeInstanceTest, AHangOrACrashFailsThatWorkbookAndTheNextStartsAfresh) {
    // hang: past the time limit; 13: the instance failed during the work, a fresh one as well; 1: the bridge
    // itself failed.
    for (const auto& [answer, outcome] : std::vector<std::pair<std::string, TOfficeOutcome>>{
             {"hang", TOfficeOutcome::Failed}, {"13", TOfficeOutcome::Lost}, {"1", TOfficeOutcome::Failed}}) {
        SCOPED_TRACE(answer);
        Answer("convert");
        ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
        const TOfficeProcesses before = RunningOffice(setup_);
        Answer(answer);
        std::string reason;
        // Only the hang waits for the limit, so only it gets a short one.
        const TOfficeSetup original = setup_;
        if (answer == "hang") setup_.ConversionLimit = 500ms;
        EXPECT_EQ(Convert(&reason), outcome);
        setup_ = original;
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(Gone(before)) << "the instance was ended with the workbook";

        Answer("convert");
        EXPECT_EQ(Convert(), TOfficeOutcome::Converted);
        const TOfficeProcesses after = RunningOffice(setup_);
        EXPECT_NE(after.Office, 0);
        EXPECT_NE(after.Office, before.Office);
    }
}

TEST_F(OfficeInstanceTest, ABridgeKilledOnceGetsOneMoreTryOnAFreshInstance) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses first = RunningOffice(setup_);
    const std::vector<fs::path> sockets = MakeSockets(first.Id);
    Answer("once-killed");
    EXPECT_EQ(Convert(), TOfficeOutcome::Converted);
    EXPECT_EQ(ReadFile(Pdf()), testing::FixturePdf());
    EXPECT_TRUE(Gone(first));
    EXPECT_TRUE(NoneLeft(sockets));
    EXPECT_THAT(testing::HiddenNames(root_.Path()), ::testing::IsEmpty()) << "nothing of an attempt is left beside the PDF";

    Answer("killed");
    std::string reason;
    EXPECT_EQ(Convert(&reason), TOfficeOutcome::Failed) << "a workbook that always kills it fails";
    EXPECT_EQ(reason, "the bridge to LibreOffice was killed");
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "convert", "convert", "convert", "convert"));
}

TEST_F(OfficeInstanceTest, AnInstanceLostDuringAConversionIsReplacedAndTheWorkbookConvertedOnceMore) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses first = RunningOffice(setup_);
    const std::vector<fs::path> sockets = MakeSockets(first.Id);
    Answer("once-lost");
    std::string reason;
    EXPECT_EQ(Convert(&reason), TOfficeOutcome::Converted) << reason;
    EXPECT_EQ(ReadFile(Pdf()), testing::FixturePdf());
    EXPECT_TRUE(Gone(first));
    EXPECT_TRUE(NoneLeft(sockets));
    EXPECT_THAT(testing::HiddenNames(root_.Path()), ::testing::IsEmpty()) << "nothing of an attempt is left beside the PDF";
    const TOfficeProcesses second = RunningOffice(setup_);
    EXPECT_NE(second.Office, 0);
    EXPECT_NE(second.Office, first.Office);

    // Lost on the fresh instance too: said to be LibreOffice's failure, and nothing is left running.
    Answer("lost");
    EXPECT_EQ(Convert(&reason), TOfficeOutcome::Lost);
    EXPECT_EQ(reason, "LibreOffice failed or ended during the conversion, on a fresh start as well");
    EXPECT_TRUE(Gone(second));
    EXPECT_EQ(RunningOffice(setup_).Office, 0);
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "convert", "convert", "convert", "convert"));
}

// A cache cleaner may remove the folder, or the record in it, while the instance idles or converts: no helper
// would find that instance again, so its keeper ends it long before the idle time, once no conversion holds
// the folder's lock.
TEST_F(OfficeInstanceTest, AKeeperWhoseFolderOrRecordIsGoneEndsItsInstance) {
    struct TCase {
        const char* What;
        std::string Remove;  // in the folder; empty for the whole folder
        bool DuringAConversion;
    };
    for (const TCase& c : std::vector<TCase>{{"the folder", "", false},
                                            {"the record", "instance", false},
                                            {"the folder during a conversion", "", true}}) {
        SCOPED_TRACE(c.What);
        Answer("convert");
        fs::remove(Fake("python3.log"));
        ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
        const TOfficeProcesses before = RunningOffice(setup_);
        ASSERT_NE(before.Keeper, 0);
        const auto remove = [&] { fs::remove_all(c.Remove.empty() ? setup_.Folder : setup_.Folder / c.Remove); };
        if (c.DuringAConversion) {
            Answer("slow");
            std::thread remover([&] {
                if (Eventually([&] { return BridgeCalls().size() == 2; })) remove();
            });
            std::string reason;
            EXPECT_EQ(Convert(&reason), TOfficeOutcome::Converted) << reason;
            remover.join();
            EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "convert", "converted")) << "kept until it was done";
        } else {
            remove();
        }
        EXPECT_TRUE(Eventually([&] { return Gone(before); })) << "ended within " << setup_.IdleTime.count() << " ms";
        EXPECT_THAT(BridgeCalls(), ::testing::Not(::testing::Contains("terminate")))
            << "the pipe may be a newer instance's by now";
    }
}

// A cache cleaner may remove the folder while a workbook converts: the instance lost its temporary files, so
// the workbook is converted once more on a fresh instance in a new folder. That instance never reaches the
// old one, which another batch's conversion may still hold: its pipe and its profile are its own.
TEST_F(OfficeInstanceTest, AWorkbookWhoseFolderIsRemovedMeanwhileIsConvertedOnceMoreOnAnInstanceOfItsOwn) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses first = RunningOffice(setup_);
    WriteFile(Fake("python3.folder"), setup_.Folder.native());
    Answer("remove-folder");
    std::string reason;
    EXPECT_EQ(Convert(&reason), TOfficeOutcome::Converted) << reason;
    EXPECT_EQ(ReadFile(Pdf()), testing::FixturePdf());
    EXPECT_TRUE(Eventually([&] { return Gone(first); }));
    const TOfficeProcesses second = RunningOffice(setup_);
    EXPECT_NE(second.Office, 0);
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "convert", "convert"));

    // Removed while another conversion holds the instance: the next one starts an instance of its own beside it.
    const std::vector<std::string> secondStart = testing::Lines(ReadFile(Fake("soffice.args")));
    const int held = ::open((setup_.Folder / "lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::remove_all(setup_.Folder);
    EXPECT_EQ(Convert(&reason), TOfficeOutcome::Converted) << reason;
    const TOfficeProcesses third = RunningOffice(setup_);
    EXPECT_NE(third.Office, 0);
    EXPECT_NE(third.Office, second.Office);
    EXPECT_TRUE(ProcessAlive(second.Office)) << "kept while its conversion runs";
    const std::vector<std::string> thirdStart = testing::Lines(ReadFile(Fake("soffice.args")));
    ASSERT_EQ(thirdStart.size(), secondStart.size());
    for (const size_t pipeAndProfile : {thirdStart.size() - 2, thirdStart.size() - 1})
        EXPECT_NE(thirdStart[pipeAndProfile], secondStart[pipeAndProfile]);
    ::close(held);
    EXPECT_TRUE(Eventually([&] { return Gone(second); })) << "ended once its conversion was done";
}

TEST_F(OfficeInstanceTest, ARefusedWorkbookKeepsTheInstance) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses before = RunningOffice(setup_);
    // Cannot open it, it asks for a password, no PDF written, an error that LibreOffice raised from the work.
    for (const auto& [answer, outcome] : std::vector<std::pair<std::string, TOfficeOutcome>>{
             {"11", TOfficeOutcome::Refused}, {"14", TOfficeOutcome::Protected}, {"12", TOfficeOutcome::NotExported},
             {"15", TOfficeOutcome::Failed}}) {
        Answer(answer);
        std::string reason;
        EXPECT_EQ(Convert(&reason), outcome) << answer;
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_EQ(RunningOffice(setup_).Office, before.Office);
    EXPECT_EQ(BridgeCalls().size(), 5u) << "no workbook is converted twice";
}

// The real bridge script, with a stand-in for Python's UNO module whose load or store raises: only a
// connection that went away, or an instance that is gone, counts as a lost instance; an error that LibreOffice
// raised from the work is the workbook's, told in LibreOffice's words.
TEST_F(OfficeInstanceTest, TheBridgeTellsALostInstanceFromAnErrorOfTheWork) {
    const fs::path python = "/usr/bin/python3";
    if (!fs::exists(python)) GTEST_SKIP() << "no Python";
    // A process that has ended stands for an instance that is gone.
    pid_t gone = 0;
    {
        TChildProcess child({"/bin/true", {}});
        gone = child.Pid();
        child.Reap();
    }
    struct TCase {
        std::string Raise;
        pid_t Office;
        int Code;
        std::string Says;
    };
    const std::vector<TCase> cases = {
        {"", ::getpid(), kBridgeDone, ""},
        {"store com.sun.star.lang.DisposedException Binary URP bridge disposed during call", ::getpid(), kBridgeLost,
         "the instance failed: Binary URP bridge disposed during call"},
        {"store com.sun.star.uno.RuntimeException the export broke", gone, kBridgeLost, "the instance failed: the export broke"},
        {"store com.sun.star.uno.RuntimeException the export broke", ::getpid(), kBridgeFailed,
         "failed on the workbook: the export broke"},
        {"load com.sun.star.uno.RuntimeException no filter took it", ::getpid(), kBridgeFailed,
         "failed on the workbook: no filter took it"},
        {"store com.sun.star.io.IOException Io Write", ::getpid(), kBridgeExportFailed, "cannot write the PDF: Io Write"},
    };
    // The stand-in goes first on Python's path (compiled nowhere, so the sources stay as they are), and the
    // script's messages into a file.
    const std::string prelude =
        "import sys\n"
        "sys.dont_write_bytecode = True\n"
        "fake, log, script = sys.argv[1:4]\n"
        "del sys.argv[1:4]\n"
        "sys.path.insert(0, fake)\n"
        "sys.stderr = open(log, 'w')\n"
        "exec(compile(script, 'bridge', 'exec'), {'__name__': '__main__'})\n";
    int run = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Raise);
        TEnvScope raise("FAKE_UNO_RAISE", c.Raise);
        const std::string pipe = "brinvale-test-" + std::to_string(::getpid()) + "-" + std::to_string(++run);
        const fs::path said = root_.Path() / "said", target = root_.Path() / "out.pdf";
        fs::remove(target);
        const TProcessResult result = RunProcess(
            {python.native(),
             {"-I", "-c", prelude, std::string(BRINVALE_FIXTURES) + "/app/fake-uno", said.native(),
              std::string(kOfficeBridgeScript), "convert", pipe, "10000", std::to_string(c.Office),
              Book().native(), target.native()}},
            60s);
        fs::remove(OfficePipeSocket(pipe));
        ASSERT_EQ(result.Outcome, TProcessOutcome::Exited);
        EXPECT_EQ(result.ExitCode, c.Code) << ReadFile(said);
        if (c.Says.empty()) EXPECT_EQ(ReadFile(target), "%PDF-1.7 fake");
        else EXPECT_THAT(ReadFile(said), ::testing::HasSubstr("Quorlin.exe: LibreOffice: " + c.Says + "\n"));
    }
}

TEST_F(OfficeInstanceTest, WhatCannotBeHadIsUnavailableAndLeavesNothingRunning) {
    struct TCase {
        const char* What;
        std::function<void(TOfficeSetup&)> Arrange;
        std::string Answer;
    };
    const std::vector<TCase> cases = {
        {"no Python", [&](TOfficeSetup& setup) { setup.Python = (root_.Path() / "no-python").native(); }, "convert"},
        {"no UNO for Python", [](TOfficeSetup&) {}, "9"},
        {"no answer from a fresh instance", [](TOfficeSetup&) {}, "10"},
        {"no LibreOffice", [&](TOfficeSetup& setup) { setup.Office = (root_.Path() / "no-soffice").native(); }, "convert"},
        {"no keeper", [&](TOfficeSetup& setup) { setup.Keeper = (root_.Path() / "no-keeper").native(); }, "convert"},
        {"a file where the folder belongs", [&](TOfficeSetup& setup) {
             setup.Folder = root_.Path() / "plain";
             WriteFile(setup.Folder, "x");
         }, "convert"},
        {"a link where the folder belongs", [&](TOfficeSetup& setup) {
             fs::create_directories(root_.Path() / "elsewhere");
             setup.Folder = root_.Path() / "link";
             fs::create_directory_symlink(root_.Path() / "elsewhere", setup.Folder);
         }, "convert"},
    };
    const TOfficeSetup original = setup_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        setup_ = original;
        c.Arrange(setup_);
        Answer(c.Answer);
        fs::remove(Fake("python3.log"));
        std::string reason;
        EXPECT_EQ(Convert(&reason), TOfficeOutcome::Unavailable);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(RunningOffice(setup_).Office, 0);
        EXPECT_LE(BridgeCalls().size(), 1u) << "a fresh instance is not started twice";
        EndOffice(setup_);
    }
}

TEST_F(OfficeInstanceTest, ARunningInstanceThatDoesNotAnswerIsStartedAfresh) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses before = RunningOffice(setup_);
    Answer("once-unreachable");
    EXPECT_EQ(Convert(), TOfficeOutcome::Converted);
    EXPECT_TRUE(Gone(before));
    EXPECT_NE(RunningOffice(setup_).Office, 0);
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "convert", "convert"));
}

// However its keeper ends, SIGKILL included, the instance ends with it, at once: the keeper's guard sees it
// go. Ending the helper's processes by their command line (pkill -f Quorlin.exe) leaves the guard, and a
// keeper whose guard is gone ends the instance as well.
TEST_F(OfficeInstanceTest, AnInstanceEndsWithItsKeeperHoweverTheKeeperEnds) {
    for (const auto& [what, signal] : std::vector<std::pair<std::string, int>>{
             {"the keeper", SIGKILL}, {"the keeper", SIGTERM}, {"what runs Quorlin.exe", SIGKILL}, {"the guard", SIGKILL}}) {
        SCOPED_TRACE(what + " " + strsignal(signal));
        fs::remove(Fake("python3.log"));
        ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
        const TOfficeProcesses before = RunningOffice(setup_);
        const std::vector<fs::path> sockets = MakeSockets(before.Id);
        const std::vector<pid_t> group = testing::ProcessesOfGroup(before.Keeper);
        std::vector<pid_t> ended = {before.Keeper};
        if (what == "the guard") {
            const auto guard = std::find_if(group.begin(), group.end(), [](pid_t pid) { return testing::ProcessName(pid) == kOfficeGuardName; });
            ASSERT_NE(guard, group.end());
            ended = {*guard};
        } else if (what == "what runs Quorlin.exe") {
            for (const pid_t pid : group)
                if (ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find("Quorlin.exe") != std::string::npos) ended.push_back(pid);
        }
        for (const pid_t pid : ended) ::kill(pid, signal);
        EXPECT_TRUE(Eventually([&] { return Gone(before) && std::none_of(group.begin(), group.end(), ProcessAlive); }));
        EXPECT_EQ(RunningOffice(setup_).Id, "") << "its record went with it";
        EXPECT_TRUE(RunFolders().empty());
        EXPECT_TRUE(NoneLeft(sockets));
        EXPECT_THAT(BridgeCalls(), ElementsAre("convert")) << "nothing was asked of it";
    }
}

// A keeper and its guard killed at once leave the instance running: the next conversion ends it.
TEST_F(OfficeInstanceTest, AnInstanceWhoseKeeperIsGoneIsEndedAndReplaced) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses before = RunningOffice(setup_);
    // The keeper is stopped before its guard is killed, so that it cannot see the guard end.
    ::kill(-before.Keeper, SIGSTOP);
    ASSERT_TRUE(Eventually([&] { return testing::GroupStopped(before.Keeper); }));
    for (const pid_t pid : testing::ProcessesOfGroup(before.Keeper))
        if (pid != before.Office) ::kill(pid, SIGKILL);
    // The instance runs again before the keeper goes: a group that loses its last link to the session while
    // a member is stopped has the system hang up on every member.
    ::kill(before.Office, SIGCONT);
    ASSERT_TRUE(Eventually([&] { return testing::StateOf(before.Office) != 'T'; }));
    ::kill(before.Keeper, SIGKILL);
    ASSERT_TRUE(Eventually([&] { return !ProcessAlive(before.Keeper); }));
    ASSERT_TRUE(ProcessAlive(before.Office)) << "nothing would end it after the idle time";
    const std::vector<fs::path> sockets = MakeSockets(before.Id);
    EXPECT_EQ(Convert(), TOfficeOutcome::Converted);
    EXPECT_FALSE(ProcessAlive(before.Office));
    EXPECT_TRUE(NoneLeft(sockets));
    const TOfficeProcesses after = RunningOffice(setup_);
    EXPECT_NE(after.Keeper, 0);
    EXPECT_NE(after.Office, before.Office);
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "terminate", "convert"));
}

TEST_F(OfficeInstanceTest, TheInstanceEndsAfterItsIdleTimeButNeverDuringAConversion) {
    setup_.IdleTime = 300ms;
    // The conversion takes longer than the idle time; the instance is kept while it runs.
    Answer("slow");
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const pid_t office = LastOffice();
    EXPECT_TRUE(Eventually([&] { return !ProcessAlive(office) && RunningOffice(setup_).Keeper == 0 && RunFolders().empty(); }));
    // Asked to end only once the conversion was done.
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert", "converted", "terminate"));
    EXPECT_FALSE(fs::exists(setup_.Folder / "instance"));
}

TEST_F(OfficeInstanceTest, ASlowStartIsWaitedForAsLongAsTheInstanceLives) {
    // A running instance would be given up long before this start is done.
    setup_.ConnectWait = 1ms;
    Start("slow");
    std::string reason;
    EXPECT_EQ(Convert(&reason), TOfficeOutcome::Converted) << reason;
    EXPECT_EQ(ReadFile(Pdf()), testing::FixturePdf());
    EXPECT_THAT(BridgeCalls(), ElementsAre("convert"));
    EXPECT_EQ(RunningOffice(setup_).Office, LastOffice()) << "the one instance it started";
}

TEST_F(OfficeInstanceTest, TheTemporaryFolderIsClearedHoweverTheInstanceEnds) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const fs::path temp = OfficeTempFolder(setup_.Folder, RunningOffice(setup_).Id);
    EXPECT_EQ(ReadFile(Fake("soffice.tmpdir")), temp.native() + "\n") << "its own, in the private folder";
    EXPECT_EQ(testing::ModeOf(temp), 0700u);
    ASSERT_TRUE(fs::exists(temp / "lu-left-behind.tmp"));
    EndOffice(setup_);
    EXPECT_TRUE(RunFolders().empty()) << "ended cleanly";

    // Stopped in the middle of a workbook, as when the window closes during a batch.
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    Answer("hang");
    TProcessStop stop;
    const size_t calls = BridgeCalls().size();
    std::thread stopper([&] {
        if (Eventually([&] { return BridgeCalls().size() == calls + 1; })) stop.Request();
    });
    EXPECT_EQ(Convert(nullptr, &stop), TOfficeOutcome::Stopped);
    stopper.join();
    EXPECT_TRUE(RunFolders().empty()) << "stopped";

    // A killed keeper cannot clear anything; the next conversion ends its instance and clears what it left.
    Answer("convert");
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses before = RunningOffice(setup_);
    ::kill(before.Keeper, SIGKILL);
    ASSERT_TRUE(Eventually([&] { return !ProcessAlive(before.Keeper); }));
    EXPECT_EQ(Convert(), TOfficeOutcome::Converted);
    EXPECT_THAT(RunFolders(), ElementsAre("run-" + RunningOffice(setup_).Id)) << "only the running instance's";
}

TEST_F(OfficeInstanceTest, AStopEndsTheConversionAndTheInstance) {
    ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
    const TOfficeProcesses before = RunningOffice(setup_);
    Answer("hang");
    TProcessStop stop;
    std::thread stopper([&] {
        if (Eventually([&] { return BridgeCalls().size() == 2; })) stop.Request();
    });
    EXPECT_EQ(Convert(nullptr, &stop), TOfficeOutcome::Stopped);
    stopper.join();
    EXPECT_TRUE(Gone(before));
}

TEST(OfficeFolderTest, ThePipeSocketAndTheFolderOfTheUser) {
    const std::string uid = std::to_string(::geteuid());
    EXPECT_EQ(OfficePipeSocket("brinvale-1-0"), fs::path("/tmp/OSL_PIPE_" + uid + "_brinvale-1-0"));
    {
        TEnvScope cache("XDG_CACHE_HOME", "/somewhere/cache");
        EXPECT_EQ(DefaultOfficeFolder(), fs::path("/somewhere/cache/brinvale/office"));
    }
    TEnvScope relative("XDG_CACHE_HOME", "relative/cache");
    TEnvScope home("HOME", "/home/someone");
    EXPECT_EQ(DefaultOfficeFolder(), fs::path("/home/someone/.cache/brinvale/office"));
}

// The helper's whole conversion: through the instance, or LibreOffice on its own when there is none.
class HelperConversionTest : public OfficeInstanceTest {
protected:
    void SetUp() override {
        OfficeInstanceTest::SetUp();
        // A one-shot "soffice" on the PATH: writes the PDF where --outdir says, named after the workbook.
        // It notes when it runs while the resident instance still lives (an ended one may wait to be reaped).
        WriteScript(root_.Path() / "path" / "soffice",
                    "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
                    "echo one-shot >> \"" + Fake("python3.log").native() + "\"\n"
                    "pid=$(cat \"" + Fake("soffice.pid").native() + "\" 2>/dev/null) && state=$(ps -o stat= -p \"$pid\") && "
                    "[ \"${state#Z}\" = \"$state\" ] && echo beside-the-instance >> \"" + Fake("python3.log").native() + "\"\n"
                    "name=$(basename \"$1\"); cp \"" + Fake("python3.pdf").native() + "\" \"$out/${name%.*}.pdf\"");
        WriteFile(Book(), "a workbook");
    }
    TEnvScope path_{"PATH", (root_.Path() / "path").native() + ":" + std::getenv("PATH")};

    int ConvertWorkbook(std::string& reason) {
        return brinvale::ConvertWorkbook(Book(), root_.Path() / "out.pdf", setup_, nullptr, reason);
    }
};

TEST_F(HelperConversionTest, ThePdfGetsTheUsersFileMode) {
    std::string reason;
    ASSERT_EQ(ConvertWorkbook(reason), kExitConverted) << reason;
    EXPECT_EQ(ReadFile(root_.Path() / "out.pdf"), testing::FixturePdf());
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(testing::ModeOf(root_.Path() / "out.pdf"), 0666u & ~mask) << "not the instance's 0600";
}

TEST_F(HelperConversionTest, WithoutTheInstanceLibreOfficeConvertsOnItsOwn) {
    setup_.Python = (root_.Path() / "no-python").native();
    std::string reason;
    EXPECT_EQ(ConvertWorkbook(reason), kExitConverted) << reason;
    EXPECT_EQ(ReadFile(root_.Path() / "out.pdf"), testing::FixturePdf());
    EXPECT_THAT(BridgeCalls(), ElementsAre("one-shot"));

    // An instance that cannot be had is given up at once; one that ends while starting, or never answers
    // within the time limit, is ended before LibreOffice converts on its own, once.
    struct TCase {
        const char* What;
        std::function<void(TOfficeSetup&)> Arrange;
        std::vector<std::string> Calls;
    };
    const std::vector<TCase> cases = {
        {"no UNO for Python", [&](TOfficeSetup&) { Answer("9"); }, {"convert", "one-shot"}},
        {"no LibreOffice for the instance",
         [&](TOfficeSetup& setup) { setup.Office = (root_.Path() / "no-soffice").native(); }, {"one-shot"}},
        {"ends while starting", [&](TOfficeSetup&) { Start("die"); }, {"convert", "one-shot"}},
        // The bridge's wait through the whole time limit, cut short.
        {"never answers", [&](TOfficeSetup&) {
             Start("silent");
             Answer("silent");
         }, {"convert", "one-shot"}},
    };
    const TOfficeSetup original = setup_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        setup_ = original;
        setup_.Python = Fake("python3").native();
        Answer("convert");
        Start("ready");
        fs::remove(Fake("python3.log"));
        fs::remove(Fake("soffice.pid"));
        fs::remove(root_.Path() / "out.pdf");
        c.Arrange(setup_);
        EXPECT_EQ(ConvertWorkbook(reason), kExitConverted) << reason;
        EXPECT_EQ(ReadFile(root_.Path() / "out.pdf"), testing::FixturePdf());
        EXPECT_EQ(BridgeCalls(), c.Calls) << "never two LibreOffices at once";
        EXPECT_EQ(RunningOffice(setup_).Office, 0);
        EndOffice(setup_);
    }
    setup_ = original;
    Start("ready");

    // A workbook that LibreOffice refuses or fails on is not tried again on its own; each reason has its code.
    setup_.Python = Fake("python3").native();
    fs::remove(Fake("python3.log"));
    for (const auto& [answer, code] : std::vector<std::pair<std::string, int>>{
             {"11", kExitCannotOpen}, {"14", kExitPasswordProtected}, {"12", kExitConversionFailed},
             {"15", kExitConversionFailed}, {"13", kExitOfficeFailed}}) {
        Answer(answer);
        EXPECT_EQ(ConvertWorkbook(reason), code) << answer;
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_THAT(BridgeCalls(), ::testing::Not(::testing::Contains("one-shot")));
}

// The reason says what is wrong with the folder, in those words, and LibreOffice converts the workbook on its
// own.
TEST_F(HelperConversionTest, AFolderThatCannotBeWrittenOrMadeIsSaidSoAndLibreOfficeConvertsOnItsOwn) {
    const fs::path cache = setup_.Folder.parent_path().parent_path();
    const auto readOnly = [](const fs::path& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    };
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
        std::string Says;
    };
    std::vector<TCase> cases = {
        {"a folder where its lock belongs", [&] { fs::create_directories(setup_.Folder / "lock"); },
         setup_.Folder.native() + " cannot be written (Is a directory)"},
        {"a file where the cache folder belongs", [&] { WriteFile(cache, "x"); },
         (cache / "brinvale").native() + " cannot be made (Not a directory)"},
    };
    // Root writes in any folder.
    if (::geteuid() != 0) {
        cases.push_back({"a read-only folder", [&] { readOnly(setup_.Folder); },
                         setup_.Folder.native() + " cannot be written (Permission denied)"});
        cases.push_back({"a folder made read-only after use", [&] {
                             ASSERT_EQ(Convert(), TOfficeOutcome::Converted);
                             EndOffice(setup_);
                             readOnly(setup_.Folder);
                         },
                         setup_.Folder.native() + " cannot be written (Permission denied)"});
        cases.push_back({"a read-only cache folder", [&] { readOnly(cache); },
                         (cache / "brinvale").native() + " cannot be made (Permission denied)"});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Arrange();
        fs::remove(Fake("python3.log"));
        std::string reason;
        EXPECT_EQ(ConvertThroughOffice(setup_, Book(), Pdf(), nullptr, reason), TOfficeOutcome::Unavailable);
        EXPECT_EQ(reason, c.Says);
        EXPECT_EQ(ConvertWorkbook(reason), kExitConverted) << reason;
        EXPECT_THAT(BridgeCalls(), ElementsAre("one-shot"));
        for (const fs::path& folder : {cache, setup_.Folder})
            if (fs::is_directory(folder)) fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(cache);
    }
}

TEST_F(HelperConversionTest, AMissingOrEmptyWorkbookNeverReachesLibreOffice) {
    std::string reason;
    fs::remove(Book());
    EXPECT_EQ(ConvertWorkbook(reason), kExitNoSuchFile);
    EXPECT_EQ(reason, "no such file");
    WriteFile(Book(), "");
    EXPECT_EQ(ConvertWorkbook(reason), kExitEmptyWorkbook);
    EXPECT_EQ(reason, "the workbook is empty (0 bytes)");
    EXPECT_FALSE(fs::exists(root_.Path() / "out.pdf"));
    EXPECT_TRUE(BridgeCalls().empty());
}

}  // namespace
}  // namespace brinvale
