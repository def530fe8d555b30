/*
 * Finds and launches helper programs with posix_spawn, then waits for them with an optional
 * deadline and a stop request that another thread can make. Spawn resolves the program through
 * FindExecutable and runs it with stdin on /dev/null, default signal handling and, optionally, its
 * own process group. TChildProcess owns the resulting pid until Reap or End collects it. Waiting
 * polls a pidfd together with the TProcessStop eventfd and falls back to a sleep loop on waitid
 * when either is unavailable; waiting never reaps, so the pid stays valid for signalling.
 * RunProcess performs one synchronous run, and StartProcess hands the reaping to a detached
 * thread.
 */
#include "platform/PlatformProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/PlatformRegistry.h"

// The parent's environment, handed to each child unchanged.
extern char** environ;

namespace brinvale {
namespace fs = std::filesystem;
namespace {

// What the C library searches when PATH is unset, without its current-folder entry.
constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// stat follows symlinks; the target must be a regular file that access, which uses the real user
// id, allows this process to execute.
bool IsExecutableFile(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The attributes and file actions of one posix_spawn call, released with it.
class TSpawnSetup {
public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
    ~TSpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }

    // 0 or an errno value.
    int Prepare(bool ownProcessGroup) {
        // The child's standard input reads from /dev/null, while stdout and stderr stay shared
        // with this process.
        int error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Descriptors that some library opened without O_CLOEXEC must not leak into the helper either.
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // A signal the caller ignores or blocks (SIGPIPE, say) would otherwise stay so in the child.
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
        if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &all);
        // Group 0 means a new group whose id is the child's pid; this takes effect only when
        // POSIX_SPAWN_SETPGROUP is among the flags below.
        if (error == 0) error = posix_spawnattr_setpgroup(&attributes_, 0);
        // Without OwnProcessGroup the child stays in the caller's group, its pid is no group id,
        // and SignalGroup reaches it only through its second kill.
        const short group = ownProcessGroup ? POSIX_SPAWN_SETPGROUP : 0;
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes_, group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return error;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Pid stays -1, with Error set to an errno value, when nothing was started.
struct TSpawned {
    pid_t Pid = -1;
    int Error = 0;
};

TSpawned Spawn(const TProcessCommand& command) {
    // argv[0] below stays the name as given, not the resolved path.
    const fs::path path = command.Program.empty() ? fs::path() : FindExecutable(command.Program);
    if (path.empty()) return {-1, ENOENT};
    // An argument cannot carry a NUL through exec; cutting it short would run something else.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.Program.c_str()));
    for (const auto& argument : command.Arguments) {
        if (argument.find('\0') != std::string::npos) return {-1, EINVAL};
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawn requires argv to end with a null pointer.
    argv.push_back(nullptr);
    TSpawnSetup setup;
    if (const int error = setup.Prepare(command.OwnProcessGroup)) return {-1, error};
    pid_t pid = -1;
    // The argv pointers point into command's strings, which outlive this call.
    const int error = posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
    return error == 0 ? TSpawned{pid, 0} : TSpawned{-1, error};
}

// Blocks until the child ends and reaps it, retrying when a signal interrupts; -1 for any other
// failure, such as a child already reaped.
int WaitForStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// WNOWAIT leaves the child waitable so Reap can still collect it; si_pid stays 0 while the child
// runs, which is why it is compared with pid.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

using TWait = TChildProcess::TWait;

// Kernels before pidfd (5.3): look without reaping, every few milliseconds.
TWait PollForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline, const TProcessStop* stop) {
    for (;;) {
        if (HasEnded(pid)) return TWait::Ended;
        if (stop && stop->Requested()) return TWait::StopRequested;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return TWait::DeadlinePassed;
        // Sleeps at most 5 ms, or less when the deadline is nearer, so the deadline is kept to
        // within a few milliseconds.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
}

// The child's end, the deadline or a stop request, whichever comes first; the child is not reaped.
TWait WaitForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline, const TProcessStop* stop) {
    // A pidfd becomes readable once the process ends; the pid cannot be reused meanwhile because
    // the child has not been reaped.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const int wake = stop ? stop->WakeDescriptor() : -1;
    // If either descriptor is missing, the wait falls back to polling, which still honours a stop
    // request through Requested().
    if (pidfd < 0 || (stop && wake < 0)) {
        if (pidfd >= 0) ::close(pidfd);
        return PollForEnd(pid, deadline, stop);
    }
    TWait outcome = TWait::DeadlinePassed;
    for (;;) {
        // Checked before each poll, so a request made before the wait began still ends it.
        if (stop && stop->Requested()) {
            outcome = TWait::StopRequested;
            break;
        }
        // Rounded up so that poll does not wake just short of the deadline; the clamp keeps the
        // timeout between 0 and 2^30 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch[2] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(watch, wake >= 0 ? 2 : 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30)));
        // poll was interrupted by a signal; the loop recomputes the time left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            ::close(pidfd);
            return PollForEnd(pid, deadline, stop);
        }
        // If only the wake descriptor fired, the next round reaches the Requested() check instead.
        if (ready > 0 && (watch[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            outcome = TWait::Ended;
            break;
        }
        // DeadlinePassed is returned only when poll timed out with no time left; a timeout that
        // returns early polls again.
        if (ready == 0 && left.count() <= 0) break;
    }
    ::close(pidfd);
    return outcome;
}

// -1 from WaitForStatus becomes NotStarted with ECHILD; anything other than a normal exit counts
// as Signalled, with the signal number when a signal ended it.
TProcessResult ResultOf(int status) {
    TProcessResult result;
    if (status < 0) {
        result.Outcome = TProcessOutcome::NotStarted;
        result.Error = ECHILD;
    } else if (WIFEXITED(status)) {
        result.Outcome = TProcessOutcome::Exited;
        result.ExitCode = WEXITSTATUS(status);
    } else {
        result.Outcome = TProcessOutcome::Signalled;
        result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

// The largest time point, which WaitForEnd's clamp turns into poll's longest timeout on each
// round.
constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

}  // namespace

fs::path ProgramFolder() {
    std::error_code error;
    // Relies on Linux's /proc; the result is an empty path when the link cannot be read.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

fs::path FindExecutableIn(std::string_view name, const fs::path& ownFolder, std::string_view searchPath) {
    if (name.empty()) return {};
    // A name containing a slash is used as given, relative to the current folder, and is never
    // searched for.
    if (name.find('/') != std::string_view::npos) return IsExecutableFile(fs::path(name)) ? fs::path(name) : fs::path();
    // The program's own folder is tried before any PATH entry.
    if (!ownFolder.empty() && ownFolder.is_absolute() && IsExecutableFile(ownFolder / name)) return ownFolder / name;
    while (!searchPath.empty()) {
        const size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        searchPath.remove_prefix(colon == std::string_view::npos ? searchPath.size() : colon + 1);
        // Empty and relative entries are skipped, so the current folder is never searched
        // implicitly: "bin::/usr/bin" tries only /usr/bin.
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

fs::path FindExecutable(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to kDefaultSearchPath, while a set but empty PATH searches only the
    // program's own folder.
    return FindExecutableIn(name, ProgramFolder(), path ? std::string_view(path) : kDefaultSearchPath);
}

TProcessCommand MakeProcessCommand(std::u16string_view program, const std::vector<std::u16string>& arguments) {
    TProcessCommand command{Utf16ToUtf8(program), {}};
    for (const auto& argument : arguments) command.Arguments.push_back(Utf16ToUtf8(argument));
    return command;
}

// Non-blocking so that Reset's read returns at once when nothing is pending, and close-on-exec so
// spawned children do not inherit it; if eventfd fails, fd_ is -1 and WaitForEnd polls instead.
TProcessStop::TProcessStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TProcessStop::~TProcessStop() {
    if (fd_ >= 0) ::close(fd_);
}

// The flag is stored before the write, so a waiter woken by the descriptor finds it set.
void TProcessStop::Request() noexcept {
    requested_.store(true);
    if (fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
}

// Reading an eventfd returns its counter and resets it to zero, clearing any earlier wake-up.
void TProcessStop::Reset() noexcept {
    requested_.store(false);
    if (fd_ >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    }
}

TChildProcess::TChildProcess(const TProcessCommand& command) {
    const TSpawned child = Spawn(command);
    pid_ = child.Pid;
    error_ = child.Error;
}

// The moved-from object is left with pid -1, so its destructor leaves the child alone.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), error_(other.error_) {}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
    if (this != &other) {
        // The child already held is killed and reaped before the other one is taken over.
        if (Started()) End(std::chrono::milliseconds(0));
        pid_ = std::exchange(other.pid_, -1);
        error_ = other.error_;
    }
    return *this;
}

// A child still owned here is killed without grace and reaped, so none is left a zombie.
TChildProcess::~TChildProcess() {
    if (Started()) End(std::chrono::milliseconds(0));
}

TChildProcess::TWait TChildProcess::WaitUntil(std::chrono::steady_clock::time_point deadline,
                                              const TProcessStop* stop) const {
    // A child that never started, or was already reaped, counts as ended.
    if (!Started()) return TWait::Ended;
    return WaitForEnd(pid_, deadline, stop);
}

void TChildProcess::SignalGroup(int signal) const {
    if (!Started()) return;
    // The group id is the child's pid; the child itself too, should it have left its group.
    ::kill(-pid_, signal);
    ::kill(pid_, signal);
}

// Blocks while the child is still running; afterwards this object owns no child.
TProcessResult TChildProcess::Reap() {
    if (!Started()) return {};
    const TProcessResult result = ResultOf(WaitForStatus(pid_));
    pid_ = -1;
    return result;
}

void TChildProcess::End(std::chrono::milliseconds grace) {
    if (!Started()) return;
    // With a grace period, SIGTERM goes first and SIGKILL follows only if the child has not ended
    // in time; without one, SIGKILL is sent at once.
    if (grace.count() > 0) {
        SignalGroup(SIGTERM);
        if (WaitUntil(std::chrono::steady_clock::now() + grace) != TWait::Ended) SignalGroup(SIGKILL);
    } else {
        SignalGroup(SIGKILL);
    }
    // The rest of the group may outlive the leader for a moment; it is gone once killed.
    if (grace.count() > 0) ::kill(-pid_, SIGKILL);
    // After SIGKILL, Reap's wait ends as soon as the kernel has removed the leader.
    Reap();
}

TProcessResult RunProcess(const TProcessCommand& command, std::optional<std::chrono::milliseconds> timeLimit,
                          const TProcessStop* stop) {
    TProcessResult result;
    // A stop requested before starting means nothing is spawned.
    if (stop && stop->Requested()) {
        result.Outcome = TProcessOutcome::Stopped;
        return result;
    }
    const auto started = std::chrono::steady_clock::now();
    TChildProcess child(command);
    if (!child.Started()) {
        // Only Error is set here, to the errno from spawning.
        result.Error = child.Error();
        return result;
    }
    // started is taken before spawning, so the time spent spawning counts against the limit.
    const auto deadline = timeLimit ? started + *timeLimit : kNoDeadline;
    switch (child.WaitUntil(deadline, stop)) {
        case TWait::Ended:
            return child.Reap();
        case TWait::DeadlinePassed:
            // The result reports SIGKILL itself rather than the status collected by End.
            child.End(std::chrono::milliseconds(0));
            result.Outcome = TProcessOutcome::TimedOut;
            result.Signal = SIGKILL;
            return result;
        case TWait::StopRequested:
            // The child gets kProcessStopGrace after SIGTERM before it is killed.
            child.End(kProcessStopGrace);
            result.Outcome = TProcessOutcome::Stopped;
            return result;
    }
    // Reached only if WaitUntil returned a value outside the three cases.
    return result;
}

bool StartProcess(const TProcessCommand& command, TProcessEnded onEnded) {
    // No object owns this pid; only the thread below reaps it.
    const TSpawned child = Spawn(command);
    if (child.Pid < 0) return false;
    try {
        // onEnded runs on the detached thread, not on the caller's.
        std::thread([pid = child.Pid, onEnded = std::move(onEnded)] {
            const TProcessResult result = ResultOf(WaitForStatus(pid));
            if (onEnded) onEnded(result);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: it stays a zombie until this program ends, which harms nothing else.
    }
    return true;
}

}  // namespace brinvale
