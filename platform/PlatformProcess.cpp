#include "platform/PlatformProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/PlatformRegistry.h"

extern char** environ;

namespace brinvale {
namespace fs = std::filesystem;
namespace {

// What the C library searches when PATH is unset, without its current-folder entry.
constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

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
    int Prepare() {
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
        if (error == 0) error = posix_spawnattr_setpgroup(&attributes_, 0);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes_,
                                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return error;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

struct TSpawned {
    pid_t Pid = -1;
    int Error = 0;
};

TSpawned Spawn(const TProcessCommand& command) {
    const fs::path path = command.Program.empty() ? fs::path() : FindExecutable(command.Program);
    if (path.empty()) return {-1, ENOENT};
    // An argument cannot carry a NUL through exec; cutting it short would run something else.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.Program.c_str()));
    for (const auto& argument : command.Arguments) {
        if (argument.find('\0') != std::string::npos) return {-1, EINVAL};
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    TSpawnSetup setup;
    if (const int error = setup.Prepare()) return {-1, error};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
    return error == 0 ? TSpawned{pid, 0} : TSpawned{-1, error};
}

int WaitForStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Kernels before pidfd (5.3): look without reaping, every few milliseconds.
bool PollForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
}

// True once the child has ended (it is not reaped yet), false when the deadline passed first.
bool WaitForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return PollForEnd(pid, deadline);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch{pidfd, POLLIN, 0};
        ready = ::poll(&watch, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0 || left.count() <= 0) break;
    }
    ::close(pidfd);
    return ready > 0 || (ready < 0 && PollForEnd(pid, deadline));
}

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

}  // namespace

fs::path ProgramFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

fs::path FindExecutableIn(std::string_view name, const fs::path& ownFolder, std::string_view searchPath) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) return IsExecutableFile(fs::path(name)) ? fs::path(name) : fs::path();
    if (!ownFolder.empty() && ownFolder.is_absolute() && IsExecutableFile(ownFolder / name)) return ownFolder / name;
    while (!searchPath.empty()) {
        const size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        searchPath.remove_prefix(colon == std::string_view::npos ? searchPath.size() : colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

fs::path FindExecutable(std::string_view name) {
    const char* path = std::getenv("PATH");
    return FindExecutableIn(name, ProgramFolder(), path ? std::string_view(path) : kDefaultSearchPath);
}

TProcessCommand MakeProcessCommand(std::u16string_view program, const std::vector<std::u16string>& arguments) {
    TProcessCommand command{Utf16ToUtf8(program), {}};
    for (const auto& argument : arguments) command.Arguments.push_back(Utf16ToUtf8(argument));
    return command;
}

TProcessResult RunProcess(const TProcessCommand& command, std::optional<std::chrono::milliseconds> timeLimit) {
    const auto started = std::chrono::steady_clock::now();
    const TSpawned child = Spawn(command);
    if (child.Pid < 0) {
        TProcessResult result;
        result.Error = child.Error;
        return result;
    }
    if (timeLimit && !WaitForEnd(child.Pid, started + *timeLimit)) {
        // The group id is the child's pid; the child itself too, should it have left its group.
        ::kill(-child.Pid, SIGKILL);
        ::kill(child.Pid, SIGKILL);
        WaitForStatus(child.Pid);
        TProcessResult result;
        result.Outcome = TProcessOutcome::TimedOut;
        result.Signal = SIGKILL;
        return result;
    }
    return ResultOf(WaitForStatus(child.Pid));
}

bool StartProcess(const TProcessCommand& command) {
    const TSpawned child = Spawn(command);
    if (child.Pid < 0) return false;
    try {
        std::thread([pid = child.Pid] { WaitForStatus(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: it stays a zombie until this program ends, which harms nothing else.
    }
    return true;
}

}  // namespace brinvale
