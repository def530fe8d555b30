// Process creation: a program and its arguments are handed to posix_spawn as an argument vector, never to a
// shell, so blanks, quotes and "$(...)" in an argument arrive as they are. The child gets /dev/null as its
// standard input, the caller's standard output and error, no other inherited file descriptors, default
// signal handling, the caller's environment and current folder, and a process group of its own.
//
// A Windows command line such as  Quorlin.exe "C:\books\q3.xlsx"  is not parsed here: the caller passes
// the program name and the workbook path as two separate strings.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
};
TProcessCommand MakeProcessCommand(std::u16string_view program, const std::vector<std::u16string>& arguments);

enum class TProcessOutcome {
    NotStarted,  // not found, or the system refused to create it (Error holds the errno)
    Exited,      // ended by itself; ExitCode holds its exit status
    Signalled,   // ended by a signal; Signal holds it
    TimedOut,    // the time limit passed; its whole process group was killed
};

struct TProcessResult {
    TProcessOutcome Outcome = TProcessOutcome::NotStarted;
    int ExitCode = -1;
    int Signal = 0;
    int Error = 0;
};

// Starts the command and waits until it has ended. Without a time limit it waits as long as it takes; with
// one, the process group gets SIGKILL once the limit has passed.
TProcessResult RunProcess(const TProcessCommand& command,
                          std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

// Starts the command without waiting; it is reaped in the background when it ends. False when it could not
// be started.
bool StartProcess(const TProcessCommand& command);

}  // namespace brinvale
