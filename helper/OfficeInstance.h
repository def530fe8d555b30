// The printing helper's resident LibreOffice: one headless instance per user and cache folder, reached over
// UNO through a named pipe by the bridge script (OfficeBridgeScript.h), so that a batch pays for one
// LibreOffice start instead of one per workbook.
//
// The folder (mode 0700) holds a lock that lets one conversion at a time use the instance, the record of the
// running instance, the time of its last use, and each instance's own folder with its profile and its
// temporary folder. The instance runs under a keeper (Quorlin.exe --office-keeper), both in a process group
// of their own, so that ending a helper leaves them alone. The keeper ends the instance cleanly once it has
// not been used for the idle time, and ends with it; the keeper's guard ends the instance should the keeper
// end in any other way. An instance's own folder goes whenever it ends, by the keeper or by the helper that
// ends it, and what a killed keeper left goes before the next start. Both start with the umask 077: the
// pipe's socket (in /tmp, named after the user's id and the pipe) and the profile are the user's alone. A
// conversion that runs past its time limit, or that the instance does not survive, ends the instance; the
// next conversion starts a fresh one. An instance that does not answer, that is lost during a conversion or
// whose folder is removed during one is replaced and the workbook converted once more. A keeper whose folder,
// or its record of this keeper, is gone ends its instance as after the idle time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PlatformProcess.h"

namespace brinvale {

// LibreOffice gets this long for one workbook; then it is stopped with everything it started.
inline constexpr std::chrono::seconds kConversionTimeLimit{300};
// An instance stays this long after its last conversion, so that the next batch finds it running.
inline constexpr std::chrono::seconds kOfficeIdleTime{120};
// A running instance that does not answer within this long is taken for hung. An instance that is still
// starting is waited for as long as it lives, up to the conversion time limit: a busy machine may need
// minutes, and a second LibreOffice beside it would only make it slower.
inline constexpr std::chrono::seconds kOfficeConnectWait{30};
// An instance asked to end gets this long before it is killed.
inline constexpr std::chrono::seconds kOfficeEndGrace{10};

// The helper's first argument that makes it the keeper of an instance.
inline constexpr std::string_view kOfficeKeeperOption = "--office-keeper";
// The keeper starts a guard (the helper again, with this first argument, under the name below) that ends the
// instance when the keeper ends, even by SIGKILL.
inline constexpr std::string_view kOfficeGuardOption = "--office-guard";
inline constexpr std::string_view kOfficeGuardName = "brinvale-guard";

struct TOfficeSetup {
    std::filesystem::path Folder;  // absolute
    std::string Office = "soffice";
    std::string Python = "/usr/bin/python3";
    // The program that keeps the instance (this helper); empty means Quorlin.exe of the program's folder.
    std::string Keeper;
    std::chrono::milliseconds ConversionLimit = kConversionTimeLimit;
    std::chrono::milliseconds ConnectWait = kOfficeConnectWait;
    std::chrono::milliseconds IdleTime = kOfficeIdleTime;
    std::chrono::milliseconds EndGrace = kOfficeEndGrace;
};

// The user's cache folder for the instance: $XDG_CACHE_HOME/brinvale/office when XDG_CACHE_HOME is an
// absolute path, else ~/.cache/brinvale/office.
std::filesystem::path DefaultOfficeFolder();
TOfficeSetup DefaultOfficeSetup();

// Every instance has an id of its own (random hexadecimal digits) that names its pipe and its own folder,
// so that an instance never reaches another, not even one whose folder was removed while it ran: LibreOffice
// hands its work to a running instance of the same profile, and a pipe leads to whoever listens on it.
//
// The instance's pipe: "brinvale-", the user's id, "-" and the instance's id.
std::string OfficePipeName(std::string_view InstanceId);
// Where LibreOffice puts that pipe's socket: /tmp/OSL_PIPE_<uid>_<name> (/var/tmp when /tmp is not writable).
std::filesystem::path OfficePipeSocket(std::string_view PipeName);
// The socket that LibreOffice makes beside the pipe's for its own use, named after the instance's profile:
// "SingleOfficeIPC_" and the MD5 of the profile's URL as UTF-16, each byte in hexadecimal without a leading
// zero. An instance that is killed leaves both; whoever ends it removes them.
std::filesystem::path OfficeProfileSocket(const std::filesystem::path& Folder, std::string_view InstanceId);
// The instance's own folder in the folder, "run-" and its id: its profile ("profile") and its temporary
// folder, which go when it ends.
std::filesystem::path OfficeRunFolder(const std::filesystem::path& Folder, std::string_view InstanceId);
// The instance's temporary folder (its TMPDIR): "tmp" in its own folder.
std::filesystem::path OfficeTempFolder(const std::filesystem::path& Folder, std::string_view InstanceId);

// A new folder of the user's alone, made from a pattern that ends in "XXXXXX", and removed with whatever is
// in it.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::filesystem::path& Pattern);
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    ~TScratchFolder();
    // Empty when it could not be made, for the reason of Error (an errno value).
    const std::filesystem::path& Path() const { return path_; }
    int Error() const { return error_; }

private:
    std::filesystem::path path_;
    int error_ = 0;
};

// A file URL for a local path: every byte outside the unreserved set and "/" is percent-encoded.
std::string FileUrlOf(const std::filesystem::path& Path);

enum class TOfficeOutcome {
    Converted,
    Refused,      // LibreOffice cannot open the file as a spreadsheet
    Protected,    // the workbook asks for a password
    NotExported,  // LibreOffice opened the workbook but wrote no PDF of it
    Failed,       // it ran past the time limit or failed on the workbook; the instance was ended, unless
                  // LibreOffice itself reported the failure
    Lost,         // the instance failed or ended during the conversion, a fresh one as well; both were ended
    Unavailable,  // no instance could be started, it ended while starting, or it never answered within the
                  // time limit (no UNO, no LibreOffice, a broken profile): convert another way
    Stopped,      // a stop was requested; the instance was ended with the conversion
};

// Converts the workbook to PdfPath (in a private folder of the caller: the instance writes it with the
// umask 077) through the folder's instance, starting one when none runs. Each attempt writes into a folder
// of its own beside PdfPath, which goes with whatever LibreOffice left in it. Reason says why for every
// outcome but Converted.
TOfficeOutcome ConvertThroughOffice(const TOfficeSetup& Setup, const std::filesystem::path& Workbook,
                                    const std::filesystem::path& PdfPath, const TProcessStop* Stop,
                                    std::string& Reason);

// The processes of the folder's instance; 0 for one that does not run.
struct TOfficeProcesses {
    pid_t Office = 0;
    pid_t Keeper = 0;
    std::string Id;  // of the recorded instance, running or not; empty for none
};
TOfficeProcesses RunningOffice(const TOfficeSetup& Setup);

// Ends the folder's instance and its keeper, cleanly when the instance answers, and waits until both are
// gone. For tests and benchmarks; the keeper does this by itself after the idle time.
void EndOffice(const TOfficeSetup& Setup);

// True while the process exists and is not a zombie.
bool ProcessAlive(pid_t Pid);

// The guard: argv holds kOfficeGuardOption, the folder, the instance's id and the keeper's process; the
// standard input is a pipe that only the keeper holds open. Ends the instance when the keeper has ended.
int RunOfficeGuard(int argc, char** argv);

// The keeper: argv holds kOfficeKeeperOption, the folder, the instance's id, the office and Python
// programs, and the idle time and end grace in milliseconds. Returns the exit code.
int RunOfficeKeeper(int argc, char** argv);

}  // namespace brinvale
