// Process creation: a program and its arguments are handed to posix_spawn as an argument vector, never to a
// shell, so blanks, quotes and "$(...)" in an argument arrive as they are. The child gets /dev/null as its
// standard input, the caller's standard output and error, no other inherited file descriptors, default
// signal handling, the caller's environment and current folder, and a process group of its own.
//
// A Windows command line such as  Quorlin.exe "C:\books\q3.xlsx"  is not parsed here: the caller passes
// the program name and the workbook path as two separate strings.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvale {

// The folder of the running program (from /proc/self/exe); empty when it cannot be told.
std::filesystem::path ProgramFolder();

// Where a program name leads. A name with a "/" is a path and is taken as it is. A bare name is looked for
// in ownFolder first, then in the folders of searchPath (a PATH value) in order; only absolute folders of
// searchPath count, so an empty element or "." (which would mean the current folder) is skipped. A
// candidate must be an executable regular file. Empty when nothing fits.
std::filesystem::path FindExecutableIn(std::string_view name, const std::filesystem::path& ownFolder,
                                       std::string_view searchPath);
// The same with the program's own folder and the PATH of the environment (a standard PATH when unset).
std::filesystem::path FindExecutable(std::string_view name);

// One program start. Program and arguments are bytes as the kernel takes them (UTF-8 for text);
// MakeProcessCommand converts the program's UTF-16 text.
struct TProcessCommand {
    std::string Program;
    std::vector<std::string> Arguments;  // argv[1...]; argv[0] is Program as given
    // False keeps the child in the caller's process group (a keeper that should go down with what it keeps).
    bool OwnProcessGroup = true;
};
TProcessCommand MakeProcessCommand(std::u16string_view program, const std::vector<std::u16string>& arguments);

enum class TProcessOutcome {
    NotStarted,  // not found, or the system refused to create it (Error holds the errno)
    Exited,      // ended by itself; ExitCode holds its exit status
    Signalled,   // ended by a signal; Signal holds it
    TimedOut,    // the time limit passed; its whole process group was killed
    Stopped,     // a stop was requested; its whole process group was ended
};

struct TProcessResult {
    TProcessOutcome Outcome = TProcessOutcome::NotStarted;
    int ExitCode = -1;
    int Signal = 0;
    int Error = 0;
};

// A request to stop whatever waits on it: set from any thread or from a signal handler, seen at once by a
// waiting RunProcess (the request wakes its wait). It stays set until Reset.
class TProcessStop {
public:
    TProcessStop();
    TProcessStop(const TProcessStop&) = delete;
    TProcessStop& operator=(const TProcessStop&) = delete;
    ~TProcessStop();

    // Async-signal-safe.
    void Request() noexcept;
    bool Requested() const noexcept { return requested_.load(); }
    void Reset() noexcept;
    // Readable while a stop is requested; -1 when the system gave no descriptor (waits then poll the flag).
    int WakeDescriptor() const noexcept { return fd_; }

private:
    std::atomic<bool> requested_{false};
    int fd_ = -1;
};

// A process that is asked to stop gets SIGTERM (to its group) and this long to end before SIGKILL.
inline constexpr std::chrono::seconds kProcessStopGrace{5};

// A started child, in a process group of its own (the group id is its pid) unless its command says
// otherwise, that its owner waits for.
// Destroying one that has not been reaped kills its group and reaps it, so none is ever left behind.
class TChildProcess {
public:
    TChildProcess() = default;
    explicit TChildProcess(const TProcessCommand& command);
    TChildProcess(TChildProcess&& other) noexcept;
    TChildProcess& operator=(TChildProcess&& other) noexcept;
    ~TChildProcess();

    bool Started() const { return pid_ > 0; }
    // The errno of a start that failed.
    int Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    enum class TWait { Ended, DeadlinePassed, StopRequested };
    // Waits until the child has ended (it is not reaped yet), the deadline has passed or stop is requested.
    TWait WaitUntil(std::chrono::steady_clock::time_point deadline, const TProcessStop* stop = nullptr) const;
    // Signals the child's whole group (and the child, should it have left it).
    void SignalGroup(int signal) const;
    // Waits without a limit and reaps; the child is gone afterwards.
    TProcessResult Reap();
    // SIGTERM to the group, up to grace for the child to end, then SIGKILL; reaps it.
    void End(std::chrono::milliseconds grace);
    // Lets the child run on its own: it is neither waited for nor ended by this object any more (it is
    // reaped by the system once this program has ended). Returns its pid.
    pid_t Release() { return std::exchange(pid_, -1); }

private:
    pid_t pid_ = -1;
    int error_ = 0;
};

// Starts the command and waits until it has ended. Without a time limit it waits as long as it takes; with
// one, the process group gets SIGKILL once the limit has passed. A stop request ends the process group
// (SIGTERM, then SIGKILL after kProcessStopGrace); a stop requested before the start starts nothing.
TProcessResult RunProcess(const TProcessCommand& command,
                          std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                          const TProcessStop* stop = nullptr);

// What a process started without waiting ended with; called once, on a thread of its own.
using TProcessEnded = std::function<void(const TProcessResult&)>;

// Starts the command without waiting; it is reaped in the background when it ends, and onEnded (when
// given) is told how. False when it could not be started; onEnded is not called then, nor when the
// system has no thread left to wait with (the process still runs).
bool StartProcess(const TProcessCommand& command, TProcessEnded onEnded = {});

}  // namespace brinvale
