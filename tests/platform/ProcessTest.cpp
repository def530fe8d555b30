#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <future>
#include <thread>

#include "platform/PlatformProcess.h"
#include "platform/PlatformTestSupport.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TEnvScope;
using testing::TTempDir;
using testing::WriteFile;
using testing::WriteScript;

// Whether a signal's bit is set in a mask line of /proc/PID/status ("SigIgn:\t0000000000001000").
bool SignalInMask(const std::string& status, const std::string& label, int signal) {
    const size_t at = status.find(label);
    if (at == std::string::npos) return true;
    uint64_t mask = 0;
    const char* begin = status.data() + at + label.size() + 1;
    std::from_chars(begin, status.data() + status.size(), mask, 16);
    return (mask >> (signal - 1)) & 1;
}

// Waits (bounded) until a file exists, so a test knows its child got as far as it should.
bool AppearsWithin(const std::filesystem::path& path, std::chrono::seconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Waits (bounded by an alarm) for an orphan that came to this process as its subreaper; true when it was
// killed by SIGKILL. A survivor is killed so that the suite goes on.
bool KilledOrphan(pid_t orphan) {
    struct sigaction interrupt{}, previous{};
    interrupt.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &interrupt, &previous);
    ::alarm(30);
    int status = 0;
    const pid_t waited = ::waitpid(orphan, &status, 0);
    ::alarm(0);
    ::sigaction(SIGALRM, &previous, nullptr);
    if (waited != orphan) {
        ::kill(orphan, SIGKILL);
        ::waitpid(orphan, nullptr, 0);
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class ProcessTest : public ::testing::Test {
protected:
    TTempDir dir_;

    std::string Script(const std::string& name, const std::string& body) {
        return WriteScript(dir_.Path() / name, body).native();
    }
};

TEST_F(ProcessTest, ExitCodesAndSignalsComeBack) {
    struct TCase {
        std::string Body;
        TProcessOutcome Outcome;
        int ExitCode, Signal;
    };
    const TCase cases[] = {
        {"exit 0", TProcessOutcome::Exited, 0, 0},
        {"exit 3", TProcessOutcome::Exited, 3, 0},
        {"exit 255", TProcessOutcome::Exited, 255, 0},
        {"kill -TERM $$", TProcessOutcome::Signalled, -1, SIGTERM},
    };
    for (const auto& c : cases) {
        const TProcessResult result = RunProcess({Script("run", c.Body), {}});
        EXPECT_EQ(result.Outcome, c.Outcome) << c.Body;
        EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Body;
        EXPECT_EQ(result.Signal, c.Signal) << c.Body;
    }
}

TEST_F(ProcessTest, ArgumentsArriveLiterallyWithoutAShell) {
    const std::string out = (dir_.Path() / "args").native();
    const std::string marker = (dir_.Path() / "marker").native();
    const std::string program = Script("record", "out=$1; shift; printf '%s\\0' \"$0\" \"$@\" > \"$out\"");
    const std::vector<std::u16string> arguments = {
        u"C:\\Books\\Q3 report.xlsx", u"\"quoted\"", u"$(touch " + std::u16string(marker.begin(), marker.end()) + u")",
        u"`touch " + std::u16string(marker.begin(), marker.end()) + u"`", u"a;b|c&d>e", u"", u"*", u"'single'",
        u"caf\u00e9 \u4e2d", u"--option", u"new\nline"};
    std::vector<std::u16string> all = {std::u16string(out.begin(), out.end())};
    all.insert(all.end(), arguments.begin(), arguments.end());

    const TProcessResult result = RunProcess(MakeProcessCommand(std::u16string(program.begin(), program.end()), all));
    ASSERT_EQ(result.Outcome, TProcessOutcome::Exited);
    std::string expected = program + '\0';
    for (const auto& argument : arguments) expected += MakeProcessCommand(argument, {}).Program + '\0';
    EXPECT_EQ(ReadFile(out), expected);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "something ran the argument through a shell";
}

TEST_F(ProcessTest, TheChildStartsClean) {
    // A descriptor without close-on-exec, an ignored SIGPIPE and a blocked SIGUSR1 in the caller.
    // Far above the descriptors the shell opens for itself (dash keeps its script at 10 and up).
    const int opened = ::open("/dev/null", O_RDONLY);
    const int leaked = ::fcntl(opened, F_DUPFD, 200);
    ::close(opened);
    ASSERT_GE(leaked, 200);
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t usr1, previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);

    const std::string out = (dir_.Path() / "facts").native();
    const std::string program = Script(
        "facts",
        "out=$1\n"
        "{ readlink /proc/$$/fd/0\n"
        "  if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo leaked; else echo closed; fi\n"
        "  read -r stat < /proc/$$/stat; set -- $stat; [ \"$5\" = \"$$\" ] && echo own-group || echo shared-group\n"
        "} > \"$out\"");
    const TProcessResult result = RunProcess({program, {out}});
    // The shell resets its own signal mask, so the masks come from a program that leaves them alone.
    const std::string status = (dir_.Path() / "status").native();
    const TProcessResult copied = RunProcess({"cp", {"/proc/self/status", status}});

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(leaked);
    ASSERT_EQ(result.Outcome, TProcessOutcome::Exited);
    EXPECT_EQ(ReadFile(out), "/dev/null\nclosed\nown-group\n");
    ASSERT_EQ(copied.Outcome, TProcessOutcome::Exited);
    const std::string masks = ReadFile(status);
    EXPECT_FALSE(SignalInMask(masks, "SigBlk:", SIGUSR1)) << masks;
    EXPECT_FALSE(SignalInMask(masks, "SigIgn:", SIGPIPE)) << masks;
}

TEST_F(ProcessTest, ATimeLimitKillsTheWholeProcessGroup) {
    // Orphaned grandchildren come to this process, so their end can be waited for instead of guessed.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string pidFile = (dir_.Path() / "grandchild").native();
    const auto started = std::chrono::steady_clock::now();
    const TProcessResult result = RunProcess({Script("hang", "sleep 1000 >/dev/null 2>&1 & echo $! > \"$1\"; wait"), {pidFile}}, 300ms);
    EXPECT_EQ(result.Outcome, TProcessOutcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    // The grandchild may not have been started before the limit; when it was, it must have been killed.
    const std::string text = ReadFile(pidFile);
    pid_t grandchild = 0;
    std::from_chars(text.data(), text.data() + text.size(), grandchild);
    if (grandchild > 0) {
        EXPECT_TRUE(KilledOrphan(grandchild)) << "the grandchild outlived the time limit";
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);

    const TProcessResult quick = RunProcess({Script("quick", "exit 7"), {}}, 60s);
    EXPECT_EQ(quick.Outcome, TProcessOutcome::Exited);
    EXPECT_EQ(quick.ExitCode, 7);
}

TEST_F(ProcessTest, WhatCannotStartIsReportedNotRun) {
    const TProcessResult missing = RunProcess({"brinvale-no-such-program", {}});
    EXPECT_EQ(missing.Outcome, TProcessOutcome::NotStarted);
    EXPECT_EQ(missing.Error, ENOENT);

    const std::string program = Script("ok", "exit 0");
    const TProcessResult nul = RunProcess({program, {std::string("a\0b", 3)}});
    EXPECT_EQ(nul.Outcome, TProcessOutcome::NotStarted);
    EXPECT_EQ(nul.Error, EINVAL);

    WriteFile(dir_.Path() / "plain", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(RunProcess({(dir_.Path() / "plain").native(), {}}).Outcome, TProcessOutcome::NotStarted)
        << "not executable";
    EXPECT_FALSE(StartProcess({"brinvale-no-such-program", {}}));
}

TEST_F(ProcessTest, LookupTriesTheOwnFolderThenPathNeverTheCurrentFolder) {
    const auto own = dir_.Path() / "own", first = dir_.Path() / "first", second = dir_.Path() / "second";
    const auto current = dir_.Path() / "current";
    for (const auto& folder : {own, first, second, current}) std::filesystem::create_directories(folder);
    const std::string path = first.native() + ":" + second.native();

    WriteScript(second / "Quorlin.exe", "exit 0");
    WriteScript(second / "brinvale-path-probe", "exit 0");
    EXPECT_EQ(FindExecutableIn("Quorlin.exe", own, path), second / "Quorlin.exe");
    WriteScript(first / "Quorlin.exe", "exit 0");
    EXPECT_EQ(FindExecutableIn("Quorlin.exe", own, path), first / "Quorlin.exe") << "PATH in order";
    WriteFile(own / "Quorlin.exe", "not executable");
    EXPECT_EQ(FindExecutableIn("Quorlin.exe", own, path), first / "Quorlin.exe");
    std::filesystem::remove(own / "Quorlin.exe");
    std::filesystem::create_directory(own / "Quorlin.exe");
    EXPECT_EQ(FindExecutableIn("Quorlin.exe", own, path), first / "Quorlin.exe") << "a folder is no program";
    std::filesystem::remove(own / "Quorlin.exe");
    WriteScript(own / "Quorlin.exe", "exit 0");
    EXPECT_EQ(FindExecutableIn("Quorlin.exe", own, path), own / "Quorlin.exe") << "own folder first";

    // Only in the current folder: empty, "." and relative PATH elements all mean it, and all are skipped.
    WriteScript(current / "only-here", "exit 0");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current);
    EXPECT_EQ(FindExecutableIn("only-here", own, ":.:./:current::" + path + ":"), "");
    EXPECT_EQ(FindExecutableIn("only-here", "", ""), "");
    {
        TEnvScope scope("PATH", ":.:" + path);
        EXPECT_EQ(RunProcess({"only-here", {}}).Outcome, TProcessOutcome::NotStarted);
        EXPECT_EQ(RunProcess({"./only-here", {}}).Outcome, TProcessOutcome::Exited) << "a path is taken as given";
        EXPECT_EQ(RunProcess({"brinvale-path-probe", {}}).Outcome, TProcessOutcome::Exited) << "found in PATH";
    }
    std::filesystem::current_path(before);
}

TEST(ProcessLookup, TheOwnFolderIsTheRunningProgramsFolder) {
    const std::filesystem::path folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::equivalent(folder / "test-platform", "/proc/self/exe"));
    EXPECT_EQ(FindExecutable("test-platform"), folder / "test-platform");
    EXPECT_TRUE(FindExecutable("sh").is_absolute());
}

TEST_F(ProcessTest, AStopEndsTheWholeGroupPolitelyFirst) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto pidFile = dir_.Path() / "grandchild", ready = dir_.Path() / "ready", cleaned = dir_.Path() / "cleaned";
    // The child cleans up on SIGTERM; its grandchild ignores SIGTERM and needs the SIGKILL that follows.
    const std::string program = Script(
        "stoppable",
        "trap 'echo done > \"$3\"; exit 0' TERM\n"
        "sh -c 'trap \"\" TERM; echo $$ > \"$1\"; exec sleep 1000' sh \"$1\" >/dev/null 2>&1 &\n"
        "while [ ! -s \"$1\" ]; do sleep 0.01; done\n"
        "echo > \"$2\"\n"
        "while :; do sleep 0.05; done");
    TProcessStop stop;
    std::thread stopper([&] {
        if (AppearsWithin(ready)) stop.Request();
    });
    const TProcessResult result = RunProcess({program, {pidFile.native(), ready.native(), cleaned.native()}}, std::nullopt, &stop);
    stopper.join();
    EXPECT_EQ(result.Outcome, TProcessOutcome::Stopped);
    EXPECT_EQ(ReadFile(cleaned), "done\n") << "SIGTERM came first";
    const std::string text = ReadFile(pidFile);
    pid_t grandchild = 0;
    std::from_chars(text.data(), text.data() + text.size(), grandchild);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(KilledOrphan(grandchild)) << "the grandchild outlived the stop";
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);

    // A stop that stays requested starts nothing more; once reset, programs run again.
    const auto marker = dir_.Path() / "marker";
    const std::string touch = Script("touch-marker", "echo > \"$1\"");
    EXPECT_EQ(RunProcess({touch, {marker.native()}}, std::nullopt, &stop).Outcome, TProcessOutcome::Stopped);
    EXPECT_FALSE(std::filesystem::exists(marker));
    stop.Reset();
    EXPECT_EQ(RunProcess({touch, {marker.native()}}, 60s, &stop).Outcome, TProcessOutcome::Exited);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, AChildProcessEndsWithItsOwner) {
    const auto ready = dir_.Path() / "ready";
    const std::string stubborn = Script("stubborn", "trap '' TERM; echo > \"$1\"; while :; do sleep 0.05; done");
    {
        TChildProcess child({stubborn, {ready.native()}});
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(AppearsWithin(ready));
        EXPECT_EQ(child.WaitUntil(std::chrono::steady_clock::now() + 50ms), TChildProcess::TWait::DeadlinePassed);
        const pid_t pid = child.Pid();
        child.End(100ms);  // SIGTERM is ignored, SIGKILL follows
        EXPECT_FALSE(child.Started());
        EXPECT_NE(::kill(pid, 0), 0) << "reaped";
    }
    pid_t left = -1;
    {
        std::filesystem::remove(ready);
        TChildProcess child({stubborn, {ready.native()}});
        ASSERT_TRUE(AppearsWithin(ready));
        left = child.Pid();
    }
    EXPECT_NE(::kill(left, 0), 0) << "the owner's end killed and reaped it";
    EXPECT_FALSE(TChildProcess({"brinvale-no-such-program", {}}).Started());
}

TEST_F(ProcessTest, StartProcessTellsHowTheProgramEnded) {
    std::promise<TProcessResult> ended;
    auto told = ended.get_future();
    EXPECT_TRUE(StartProcess({Script("four", "exit 4"), {}}, [&](const TProcessResult& result) { ended.set_value(result); }));
    ASSERT_EQ(told.wait_for(60s), std::future_status::ready);
    const TProcessResult result = told.get();
    EXPECT_EQ(result.Outcome, TProcessOutcome::Exited);
    EXPECT_EQ(result.ExitCode, 4);
}

TEST_F(ProcessTest, StartProcessDoesNotWait) {
    // The child waits for a line that this test sends only after StartProcess has returned, then answers.
    const std::string gatePath = (dir_.Path() / "gate").native(), answerPath = (dir_.Path() / "answer").native();
    ASSERT_EQ(::mkfifo(gatePath.c_str(), 0600), 0);
    const int gate = ::open(gatePath.c_str(), O_RDWR | O_CLOEXEC);
    const int answer = testing::OpenFifoReader(answerPath);
    ASSERT_GE(gate, 0);
    ASSERT_GE(answer, 0);
    EXPECT_TRUE(StartProcess({Script("blocked", "read line < \"$1\"; echo \"$line\" > \"$2\""), {gatePath, answerPath}}));
    ASSERT_EQ(::write(gate, "go\n", 3), 3);
    EXPECT_EQ(testing::ReadFifoUntilClosed(answer), "go\n");
    ::close(gate);
    ::close(answer);
}

}  // namespace
}  // namespace brinvale
