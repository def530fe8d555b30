#include "helper/OfficeInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "helper/OfficeBridgeScript.h"
#include "pdf/crypto/DravikDigest.h"
#include "platform/PlatformRandom.h"

namespace brinvale {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace {

constexpr std::string_view kLockName = "lock";
constexpr std::string_view kRecordName = "instance";
constexpr std::string_view kLastUseName = "last-use";
// Each instance's own folder ("run-" and its id) holds its profile and its temporary folder.
constexpr std::string_view kRunPrefix = "run-";
constexpr std::string_view kProfileName = "profile";
constexpr std::string_view kTempName = "tmp";
// An instance's id: random hexadecimal digits, so that no instance ever shares a pipe or a profile with
// another, not even with one whose folder was removed while it ran.
constexpr size_t kInstanceIdBytes = 8;

// The files read here are a line of our own or of the kernel; anything longer is not what is expected.
constexpr size_t kSmallFileLimit = 4096;
// Gone processes are looked for this often.
constexpr auto kPollStep = 10ms;
// A killed instance is gone within moments; this only bounds a wait that should never be long.
constexpr auto kKillWait = 5s;

std::string ReadSmallFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string text(kSmallFileLimit, '\0');
    size_t size = 0;
    for (ssize_t n; size < text.size() && (n = ::read(fd, text.data() + size, text.size() - size)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(size);
    return text;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

template <typename T>
std::optional<T> NumberOf(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string Milliseconds(std::chrono::milliseconds time) { return std::to_string(time.count()); }

// ---- Processes, told apart from later ones with the same id by their start time ----

struct TProcessStat {
    char State = '?';
    pid_t Group = 0;
    uint64_t Start = 0;  // clock ticks after boot
};

std::optional<TProcessStat> StatOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold blanks and parentheses itself; the fields follow the last ")".
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string_view> fields;  // fields[0] is the 3rd field of the line, the state
    std::string_view rest = std::string_view(text).substr(close + 1);
    while (!rest.empty() && fields.size() < 20) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find(' '), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    const auto group = NumberOf<pid_t>(fields[2]);  // 5th: the process group
    const auto start = NumberOf<uint64_t>(fields[19]);  // 22nd: the start time
    if (!group || !start) return std::nullopt;
    return TProcessStat{fields[0][0], *group, *start};
}

struct TProcessMark {
    pid_t Pid = 0;
    uint64_t Start = 0;
};

std::optional<TProcessMark> MarkOf(pid_t pid) {
    const auto stat = StatOf(pid);
    if (!stat) return std::nullopt;
    return TProcessMark{pid, stat->Start};
}

// The very process of the mark, running (a zombie has ended).
bool Alive(const TProcessMark& mark) {
    const auto stat = StatOf(mark.Pid);
    return stat && stat->Start == mark.Start && stat->State != 'Z' && stat->State != 'X';
}

std::string BootId() { return Trimmed(ReadSmallFile("/proc/sys/kernel/random/boot_id")); }

// ---- The record of the running instance ----

// The keeper leads the process group that the instance runs in.
struct TRecord {
    TProcessMark Keeper, Office;
    std::string Id;
};

bool IsInstanceId(std::string_view text) {
    return text.size() == 2 * kInstanceIdBytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string NewInstanceId() {
    uint8_t bytes[kInstanceIdBytes];
    RandomBytes(bytes);
    std::string id;
    for (const uint8_t byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        id += hex;
    }
    return id;
}

std::string MarkText(const TProcessMark& mark) { return std::to_string(mark.Pid) + ":" + std::to_string(mark.Start); }

std::optional<TProcessMark> ParseMark(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto pid = NumberOf<pid_t>(text.substr(0, colon));
    const auto start = NumberOf<uint64_t>(text.substr(colon + 1));
    if (!pid || *pid <= 0 || !start) return std::nullopt;
    return TProcessMark{*pid, *start};
}

fs::path RecordPath(const fs::path& folder) { return folder / kRecordName; }

// A record of an earlier boot names processes that are long gone (and ids that others may have now).
std::optional<TRecord> ReadRecord(const fs::path& folder) {
    const std::string text = Trimmed(ReadSmallFile(RecordPath(folder)));
    std::string_view rest(text);
    std::optional<std::string_view> boot, id;
    std::optional<TProcessMark> keeper, office;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (field.starts_with("boot=")) boot = field.substr(5);
        else if (field.starts_with("keeper=")) keeper = ParseMark(field.substr(7));
        else if (field.starts_with("office=")) office = ParseMark(field.substr(7));
        else if (field.starts_with("id=")) id = field.substr(3);
    }
    if (!boot || *boot != BootId() || !keeper || !office || !id || !IsInstanceId(*id)) return std::nullopt;
    return TRecord{*keeper, *office, std::string(*id)};
}

bool WriteRecord(const fs::path& folder, const TRecord& record) {
    const std::string text = "boot=" + BootId() + " keeper=" + MarkText(record.Keeper) +
                             " office=" + MarkText(record.Office) + " id=" + record.Id + "\n";
    std::string temp = (folder / ".instance-XXXXXX").native();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.c_str(), RecordPath(folder).c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool SameRecord(const TRecord& a, const TRecord& b) {
    return a.Keeper.Pid == b.Keeper.Pid && a.Keeper.Start == b.Keeper.Start && a.Office.Pid == b.Office.Pid &&
           a.Office.Start == b.Office.Start && a.Id == b.Id;
}

// A folder removed, or a record that no longer names this instance: no helper finds the instance again.
bool Orphaned(const fs::path& folder, const TRecord& record) {
    const auto current = ReadRecord(folder);
    return !current || !SameRecord(*current, record);
}

void ForgetRecord(const fs::path& folder, const TRecord& record) {
    const auto current = ReadRecord(folder);
    if (current && SameRecord(*current, record)) ::unlink(RecordPath(folder).c_str());
}

// ---- The folder: private, locked while a conversion uses the instance ----

bool MakePrivateFolder(const fs::path& folder, std::string& reason) {
    if (!folder.is_absolute()) {
        reason = "the folder of the resident LibreOffice is not an absolute path: " + folder.native();
        return false;
    }
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        // Folders made here are the user's alone, whatever the umask left of 0700.
        if (::mkdir(partial.c_str(), 0700) == 0) {
            ::chmod(partial.c_str(), 0700);
        } else if (errno != EEXIST) {
            reason = partial.native() + " cannot be made (" + std::strerror(errno) + ")";
            return false;
        }
    }
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        reason = folder.native() + " is not a folder of this user";
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        reason = folder.native() + " cannot be made private";
        return false;
    }
    return true;
}

class TFolderLock {
public:
    explicit TFolderLock(const fs::path& folder)
        : path_(folder / kLockName),
          fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)),
          error_(fd_ < 0 ? errno : 0) {}
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    // Closing the descriptor releases the lock.
    ~TFolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool Opened() const { return fd_ >= 0; }
    // The errno of an open that failed.
    int Error() const { return error_; }
    bool TryAcquire() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
    void Release() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    // False when the deadline passed, a stop was requested or there is no lock file.
    bool Acquire(Clock::time_point deadline, const TProcessStop* stop) {
        while (!TryAcquire()) {
            if (fd_ < 0 || Clock::now() >= deadline || (stop && stop->Requested())) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // False once the folder, or the lock file in it, was removed or replaced since it was opened.
    bool StillTheFolders() const {
        struct stat held{}, now{};
        return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &now) == 0 &&
               held.st_dev == now.st_dev && held.st_ino == now.st_ino;
    }

private:
    fs::path path_;
    int fd_;
    int error_;
};

void MarkUse(const fs::path& folder) {
    const int fd = ::open((folder / kLastUseName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    ::futimens(fd, nullptr);
    ::close(fd);
}

// How long the instance has not been used; since the keeper started when it never was.
std::chrono::milliseconds SinceLastUse(const fs::path& folder, std::chrono::system_clock::time_point keeperStart) {
    struct stat info{};
    auto last = keeperStart;
    if (::stat((folder / kLastUseName).c_str(), &info) == 0) {
        const auto used = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        last = std::max(last, used);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - last);
}

// ---- Commands ----

fs::path ProfileFolder(const fs::path& folder, std::string_view id) { return OfficeRunFolder(folder, id) / kProfileName; }

TProcessCommand OfficeCommand(const TOfficeSetup& setup, std::string_view id) {
    return {setup.Office,
            {"--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
             "--accept=pipe,name=" + OfficePipeName(id) + ";urp;StarOffice.ComponentContext",
             "-env:UserInstallation=" + FileUrlOf(ProfileFolder(setup.Folder, id))}};
}

TProcessCommand BridgeCommand(const TOfficeSetup& setup, std::string_view mode, std::chrono::milliseconds wait,
                              std::string_view id, pid_t office, std::vector<std::string> files = {}) {
    TProcessCommand command{setup.Python,
                            {"-I", "-c", std::string(kOfficeBridgeScript), std::string(mode), OfficePipeName(id),
                             Milliseconds(wait), std::to_string(office)}};
    for (auto& file : files) command.Arguments.push_back(std::move(file));
    return command;
}

std::string KeeperProgram(const TOfficeSetup& setup) {
    return setup.Keeper.empty() ? (ProgramFolder() / "Quorlin.exe").native() : setup.Keeper;
}

// ---- Starting and ending an instance ----

// What an instance leaves behind: its pipe's socket (when it was killed) and its own folder. Both are named
// by its id alone, so this never touches another instance's, whatever became of the folder meanwhile.
void RemoveInstanceFiles(const fs::path& folder, std::string_view id) {
    for (const fs::path& socket : {OfficePipeSocket(OfficePipeName(id)), OfficeProfileSocket(folder, id)}) {
        struct stat info{};
        if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(socket.c_str());
    }
    std::error_code ignored;
    fs::remove_all(OfficeRunFolder(folder, id), ignored);
}

// What ended instances of the folder left, and the shared profile and temporary folder of earlier versions.
// The caller holds the folder's lock and has ended the folder's instance.
void RemoveLeftovers(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> left;
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename();
        if (name.starts_with(kRunPrefix) && IsInstanceId(std::string_view(name).substr(kRunPrefix.size())))
            ids.push_back(name.substr(kRunPrefix.size()));
        else if (name.starts_with(kRunPrefix) || name == kProfileName || name == kTempName) left.push_back(entry.path());
    }
    for (const std::string& id : ids) RemoveInstanceFiles(folder, id);
    for (const fs::path& path : left) fs::remove_all(path, error);
}

bool RecordGone(const TRecord& record) { return !Alive(record.Keeper) && !Alive(record.Office); }

bool WaitUntilGone(const TRecord& record, Clock::time_point deadline) {
    while (!RecordGone(record)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

// The running members of a process group but one (an ended one waiting to be reaped does not run).
std::vector<pid_t> MembersOfGroup(pid_t group, pid_t but) {
    std::vector<pid_t> members;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto pid = NumberOf<pid_t>(entry.path().filename().native());
        if (!pid || *pid == but) continue;
        const auto stat = StatOf(*pid);
        if (stat && stat->Group == group && stat->State != 'Z' && stat->State != 'X') members.push_back(*pid);
    }
    return members;
}

// Waits until a killed process group but one member is gone, killing what is left of it: soffice.bin (a
// child of oosplash) may outlive the processes the record names by a moment, and a process killed while it
// makes a socket or a file may still make it, so an instance's files go only after that. False when some
// member was still there at the deadline.
bool EndGroupBut(pid_t group, pid_t but, Clock::time_point deadline) {
    for (auto members = MembersOfGroup(group, but); !members.empty(); members = MembersOfGroup(group, but)) {
        if (Clock::now() >= deadline) return false;
        for (const pid_t pid : members) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

// Ends the recorded instance and its keeper: asked first when clean, then killed as a group. The caller
// holds the lock of the folder it found the record in, which may have been removed since.
void EndInstance(const TOfficeSetup& setup, const TRecord& record, bool clean) {
    if (clean && Alive(record.Office)) {
        RunProcess(BridgeCommand(setup, "terminate", 1s, record.Id, record.Office.Pid), setup.EndGrace);
        WaitUntilGone(record, Clock::now() + setup.EndGrace);
    }
    // The instance runs in the keeper's group; a group with members left keeps its id, the keeper gone or not,
    // but one without is free for others: the group is the instance's only while its keeper or office is in it.
    const auto office = StatOf(record.Office.Pid);
    const bool group = Alive(record.Keeper) || (Alive(record.Office) && office && office->Group == record.Keeper.Pid);
    if (group) ::kill(-record.Keeper.Pid, SIGKILL);
    if (Alive(record.Office)) ::kill(record.Office.Pid, SIGKILL);
    const auto deadline = Clock::now() + kKillWait;
    if (WaitUntilGone(record, deadline) && (!group || EndGroupBut(record.Keeper.Pid, 0, deadline)))
        RemoveInstanceFiles(setup.Folder, record.Id);
    ForgetRecord(setup.Folder, record);
}

std::optional<TRecord> StartInstance(const TOfficeSetup& setup, std::string& reason) {
    ::unlink(RecordPath(setup.Folder).c_str());
    RemoveLeftovers(setup.Folder);
    const std::string id = NewInstanceId();
    // Made here, where a folder that cannot be written is told as such.
    if (::mkdir(OfficeRunFolder(setup.Folder, id).c_str(), 0700) != 0) {
        reason = setup.Folder.native() + " cannot be written (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    const std::string program = KeeperProgram(setup);
    TChildProcess keeper({program,
                          {std::string(kOfficeKeeperOption), setup.Folder.native(), id, setup.Office, setup.Python,
                           Milliseconds(setup.IdleTime), Milliseconds(setup.EndGrace)}});
    if (!keeper.Started()) {
        RemoveInstanceFiles(setup.Folder, id);
        reason = "the keeper " + program + " cannot be started";
        return std::nullopt;
    }
    // The keeper records the instance as soon as it has started it; a busy machine may take its time.
    const auto deadline = Clock::now() + setup.ConversionLimit;
    for (;;) {
        if (const auto record = ReadRecord(setup.Folder); record && record->Keeper.Pid == keeper.Pid()) {
            keeper.Release();
            return record;
        }
        if (keeper.WaitUntil(Clock::now() + kPollStep) == TChildProcess::TWait::Ended) {
            keeper.Reap();
            RemoveInstanceFiles(setup.Folder, id);
            reason = "LibreOffice (" + setup.Office + ") cannot be started";
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            keeper.End(setup.EndGrace);
            RemoveInstanceFiles(setup.Folder, id);
            reason = "the keeper of LibreOffice did not start it";
            return std::nullopt;
        }
    }
}

// ---- The keeper ----

TProcessStop* keeperStop = nullptr;

extern "C" void KeeperSignal(int) {
    if (keeperStop) keeperStop->Request();
}

// Nothing of the helper's caller stays open in the keeper, so a caller that reads the helper's output to
// its end is not kept waiting for the instance; and a terminal's Ctrl-C or hang-up is not for it.
void DetachKeeper() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
        if (null > STDERR_FILENO) ::close(null);
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGHUP, SIGINT, SIGPIPE}) ::sigaction(signal, &ignore, nullptr);
    struct sigaction stop{};
    stop.sa_handler = KeeperSignal;
    ::sigaction(SIGTERM, &stop, nullptr);
    // The pipe's socket and the profile are the user's alone.
    ::umask(077);
    [[maybe_unused]] const int changed = ::chdir("/");
}

// Kills the whole group, the keeper included: the keeper's last act, so that nothing the instance started
// outlives it. The instance's files go once the rest of the group is gone.
[[noreturn]] void KillInstanceGroup(const fs::path& folder, std::string_view id) {
    EndGroupBut(::getpgrp(), ::getpid(), Clock::now() + kKillWait);
    RemoveInstanceFiles(folder, id);
    ::kill(0, SIGKILL);
    ::_exit(1);
}

// Ends the instance once the keeper has ended: when its end of the pipe on the standard input is closed,
// which happens however the keeper ends.
[[noreturn]] void GuardInstance(const fs::path& folder, const std::string& id, const TProcessMark& keeper) {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    if (const auto record = ReadRecord(folder);
        record && record->Keeper.Pid == keeper.Pid && record->Keeper.Start == keeper.Start)
        ForgetRecord(folder, *record);
    KillInstanceGroup(folder, id);
}

// LibreOffice's own processes would outlive a keeper that was killed (soffice.bin is a child of oosplash, not
// of the keeper), so a guard in the keeper's process group ends them when the keeper ends. It runs under a
// name and a command line of its own, so that ending the keeper by either leaves the guard to do so. -1 when
// it cannot be started.
pid_t StartGuard(const fs::path& folder, const std::string& id) {
    const auto keeper = MarkOf(::getpid());
    int ends[2];
    if (!keeper || ::pipe2(ends, O_CLOEXEC) != 0) return -1;
    std::string name(kOfficeGuardName), option(kOfficeGuardOption), path = folder.native(), run = id,
        mark = MarkText(*keeper);
    char* const argv[] = {name.data(), option.data(), path.data(), run.data(), mark.data(), nullptr};
    const pid_t guard = ::fork();
    if (guard == 0) {
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::execv("/proc/self/exe", argv);
        GuardInstance(folder, id, *keeper);
    }
    ::close(ends[0]);
    // The keeper's end of the pipe stays open for as long as the keeper lives.
    if (guard < 0) ::close(ends[1]);
    return guard;
}

bool Ended(pid_t child) { return ::waitpid(child, nullptr, WNOHANG) == child; }

// The record may be a newer instance's by now, and no helper reaches this instance any more, so it is asked
// to end by a signal.
[[noreturn]] void EndOrphanedInstance(TChildProcess& office, const fs::path& folder, std::string_view id,
                                      std::chrono::milliseconds grace) {
    ::kill(office.Pid(), SIGTERM);
    office.WaitUntil(Clock::now() + grace);
    KillInstanceGroup(folder, id);
}

[[noreturn]] void KeepOffice(const TOfficeSetup& setup, const std::string& id) {
    TProcessStop stop;
    keeperStop = &stop;
    DetachKeeper();
    const pid_t guard = StartGuard(setup.Folder, id);
    if (guard < 0) KillInstanceGroup(setup.Folder, id);
    // The instance's temporary files stay in its own folder, which goes when it ends (or before the next start).
    const fs::path temp = OfficeTempFolder(setup.Folder, id);
    if (::mkdir(temp.c_str(), 0700) != 0 || ::setenv("TMPDIR", temp.c_str(), 1) != 0) KillInstanceGroup(setup.Folder, id);
    const auto keeperStart = std::chrono::system_clock::now();
    TProcessCommand command = OfficeCommand(setup, id);
    command.OwnProcessGroup = false;
    TChildProcess office(command);
    const auto self = MarkOf(::getpid());
    const auto officeMark = office.Started() ? MarkOf(office.Pid()) : std::nullopt;
    if (!officeMark || !self) KillInstanceGroup(setup.Folder, id);
    const TRecord record{*self, *officeMark, id};
    if (!WriteRecord(setup.Folder, record)) KillInstanceGroup(setup.Folder, id);
    // Opened once: when the folder is removed, a conversion that still runs holds this very lock.
    TFolderLock lock(setup.Folder);

    const auto step = std::clamp<std::chrono::milliseconds>(setup.IdleTime / 4, 50ms, 1000ms);
    for (;;) {
        if (office.WaitUntil(Clock::now() + step, &stop) == TChildProcess::TWait::Ended) office.Reap();
        // Ended, asked to end, or without the guard that would end it should this keeper be killed. No lock
        // needed: a helper that finds this instance dead ends this keeper before it records a new one. What
        // the instance started goes with the keeper.
        if (!office.Started() || stop.Requested() || Ended(guard)) {
            ForgetRecord(setup.Folder, record);
            KillInstanceGroup(setup.Folder, id);
        }
        const bool orphaned = Orphaned(setup.Folder, record);
        if (!orphaned && SinceLastUse(setup.Folder, keeperStart) < setup.IdleTime) continue;
        // Idle only while no conversion holds the lock, checked again under it.
        if (lock.Opened() && !lock.TryAcquire()) continue;
        if (!orphaned && SinceLastUse(setup.Folder, keeperStart) < setup.IdleTime) {
            lock.Release();
            continue;
        }
        if (orphaned) EndOrphanedInstance(office, setup.Folder, id, setup.EndGrace);
        RunProcess(BridgeCommand(setup, "terminate", 1s, id, office.Pid()), setup.EndGrace);
        // Asked to end, the instance has the grace to do so; whatever is left then is killed.
        office.WaitUntil(Clock::now() + setup.EndGrace);
        ForgetRecord(setup.Folder, record);
        KillInstanceGroup(setup.Folder, id);
    }
}

// The most one conversion holds the folder's lock: the keeper's start, the wait for a starting instance and
// the conversion, once more after a hung instance was replaced.
std::chrono::milliseconds LockHoldLimit(const TOfficeSetup& setup) { return 6 * setup.ConversionLimit + 2 * setup.ConnectWait; }

// Makes the folder and holds its lock for a conversion; the outcome (with the reason) when it cannot.
std::optional<TOfficeOutcome> HoldFolder(const TOfficeSetup& setup, std::optional<TFolderLock>& lock,
                                         const TProcessStop* stop, std::string& reason) {
    if (!MakePrivateFolder(setup.Folder, reason)) return TOfficeOutcome::Unavailable;
    lock.emplace(setup.Folder);
    if (!lock->Opened()) {
        reason = setup.Folder.native() + " cannot be written (" + std::strerror(lock->Error()) + ")";
        return TOfficeOutcome::Unavailable;
    }
    // Another batch's conversion may hold the instance for as long as its own limits allow.
    if (!lock->Acquire(Clock::now() + LockHoldLimit(setup), stop)) {
        if (stop && stop->Requested()) {
            reason = "stopped";
            return TOfficeOutcome::Stopped;
        }
        reason = "the resident LibreOffice stayed busy";
        return TOfficeOutcome::Unavailable;
    }
    return std::nullopt;
}

}  // namespace

TScratchFolder::TScratchFolder(const fs::path& Pattern) {
    std::string pattern = Pattern.native();
    if (pattern.empty()) error_ = ENOENT;
    else if (::mkdtemp(pattern.data())) path_ = pattern;
    else error_ = errno;
}

TScratchFolder::~TScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

fs::path DefaultOfficeFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/') {
            base = fs::path(home) / ".cache";
        } else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/') {
            base = fs::path(user->pw_dir) / ".cache";
        } else {
            return {};
        }
    }
    return base / "brinvale" / "office";
}

TOfficeSetup DefaultOfficeSetup() {
    TOfficeSetup setup;
    setup.Folder = DefaultOfficeFolder();
    return setup;
}

std::string OfficePipeName(std::string_view InstanceId) {
    return "brinvale-" + std::to_string(::geteuid()) + "-" + std::string(InstanceId);
}

fs::path OfficeRunFolder(const fs::path& Folder, std::string_view InstanceId) {
    return Folder / (std::string(kRunPrefix) + std::string(InstanceId));
}

fs::path OfficeTempFolder(const fs::path& Folder, std::string_view InstanceId) {
    return OfficeRunFolder(Folder, InstanceId) / kTempName;
}

fs::path OfficePipeSocket(std::string_view PipeName) {
    const fs::path folder = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
    return folder / ("OSL_PIPE_" + std::to_string(::geteuid()) + "_" + std::string(PipeName));
}

fs::path OfficeProfileSocket(const fs::path& Folder, std::string_view InstanceId) {
    // The URL is ASCII (FileUrlOf escapes every other byte), so its UTF-16 is each byte and a zero.
    std::string utf16;
    for (const char c : FileUrlOf(ProfileFolder(Folder, InstanceId))) utf16 += {c, '\0'};
    std::string hash;
    for (const uint8_t byte : MD5OfString(utf16)) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%x", byte);
        hash += hex;
    }
    return OfficePipeSocket("SingleOfficeIPC_" + hash);
}

std::string FileUrlOf(const fs::path& Path) {
    std::string url = "file://";
    for (const unsigned char c : Path.native()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

bool ProcessAlive(pid_t Pid) {
    const auto stat = StatOf(Pid);
    return stat && stat->State != 'Z' && stat->State != 'X';
}

TOfficeOutcome ConvertThroughOffice(const TOfficeSetup& Setup, const fs::path& Workbook, const fs::path& PdfPath,
                                    const TProcessStop* Stop, std::string& Reason) {
    std::optional<TFolderLock> lock;
    if (const auto failed = HoldFolder(Setup, lock, Stop, Reason)) return *failed;
    for (int attempt = 0;; ++attempt) {
        std::optional<TRecord> record = ReadRecord(Setup.Folder);
        bool fresh = false;
        // An instance without its keeper would never end by itself.
        if (!record || !Alive(record->Office) || !Alive(record->Keeper)) {
            if (record) EndInstance(Setup, *record, true);
            record = StartInstance(Setup, Reason);
            if (!record && Stop && Stop->Requested()) {
                Reason = "stopped";
                return TOfficeOutcome::Stopped;
            }
            if (!record) return TOfficeOutcome::Unavailable;
            fresh = true;
        }
        MarkUse(Setup.Folder);
        // LibreOffice keeps a lock file beside the PDF it writes, naming its profile, and its temporary files
        // there; a LibreOffice that died while writing leaves them, and the next instance, whose profile
        // differs, refuses to write a PDF whose lock names another. So each attempt has a folder of its own.
        const TScratchFolder place(PdfPath.parent_path() / ".attempt-XXXXXX");
        if (place.Path().empty()) {
            Reason = PdfPath.parent_path().native() + " cannot be written (" + std::strerror(place.Error()) + ")";
            return TOfficeOutcome::Failed;
        }
        const fs::path target = place.Path() / PdfPath.filename();
        // An instance that this conversion started is waited for as long as it lives (the bridge gives up
        // when it ends), within the time limit: falling back while it still starts would put a second
        // LibreOffice beside it.
        const auto wait = fresh ? Setup.ConversionLimit : Setup.ConnectWait;
        const TProcessResult run = RunProcess(
            BridgeCommand(Setup, "convert", wait, record->Id, record->Office.Pid, {Workbook.native(), target.native()}),
            Setup.ConversionLimit + wait, Stop);
        MarkUse(Setup.Folder);
        // A folder removed during the work took the instance's temporary files with it, which fails the work
        // whatever the workbook: the instance counts as lost, and the workbook is converted once more in a new
        // folder.
        if (run.Outcome == TProcessOutcome::Exited && run.ExitCode != kBridgeDone && !lock->StillTheFolders()) {
            EndInstance(Setup, *record, false);
            if (attempt == 0) {
                lock.reset();
                if (const auto failed = HoldFolder(Setup, lock, Stop, Reason)) return *failed;
                continue;
            }
            Reason = "LibreOffice failed or ended during the conversion, on a fresh start as well";
            return TOfficeOutcome::Lost;
        }
        switch (run.Outcome) {
            case TProcessOutcome::Exited: break;
            case TProcessOutcome::NotStarted:
                if (fresh) EndInstance(Setup, *record, false);
                Reason = "Python (" + Setup.Python + ") cannot be started";
                return TOfficeOutcome::Unavailable;
            case TProcessOutcome::Stopped:
                EndInstance(Setup, *record, false);
                Reason = "stopped";
                return TOfficeOutcome::Stopped;
            case TProcessOutcome::TimedOut:
                EndInstance(Setup, *record, false);
                Reason = "LibreOffice ran past its time limit";
                return TOfficeOutcome::Failed;
            case TProcessOutcome::Signalled:
                EndInstance(Setup, *record, false);
                // A crash is not always the workbook's doing: it gets one more try on a fresh instance.
                if (attempt == 0) continue;
                Reason = "the bridge to LibreOffice was killed";
                return TOfficeOutcome::Failed;
        }
        switch (run.ExitCode) {
            case kBridgeDone:
                if (::rename(target.c_str(), PdfPath.c_str()) != 0) {
                    Reason = "the PDF cannot be moved to " + PdfPath.native() + " (" + std::strerror(errno) + ")";
                    return TOfficeOutcome::Failed;
                }
                return TOfficeOutcome::Converted;
            case kBridgeRefused:
                Reason = "LibreOffice cannot open the workbook as a spreadsheet";
                return TOfficeOutcome::Refused;
            case kBridgeProtected:
                Reason = "the workbook is password-protected";
                return TOfficeOutcome::Protected;
            case kBridgeExportFailed:
                Reason = "LibreOffice wrote no PDF";
                return TOfficeOutcome::NotExported;
            case kBridgeFailed:
                // LibreOffice answered with an error of its own, so the instance is sound and stays.
                Reason = "LibreOffice failed on the workbook";
                return TOfficeOutcome::Failed;
            case kBridgeLost:
                EndInstance(Setup, *record, false);
                // The instance failed, not necessarily the workbook: once more on a fresh one.
                if (attempt == 0) continue;
                Reason = "LibreOffice failed or ended during the conversion, on a fresh start as well";
                return TOfficeOutcome::Lost;
            case kBridgeNoUno:
                if (fresh) EndInstance(Setup, *record, false);
                Reason = "Python has no UNO (python3-uno is not installed)";
                return TOfficeOutcome::Unavailable;
            case kBridgeUnreachable: {
                const bool endedByItself = !Alive(record->Office);
                EndInstance(Setup, *record, false);
                // A hung instance gets one fresh start. One that this conversion started and that ended while
                // starting, or never answered within the time limit, is given up: it cannot serve this workbook.
                if (!fresh && attempt == 0) continue;
                Reason = endedByItself ? "LibreOffice ended while it started"
                                       : "LibreOffice did not answer on its pipe within the time limit";
                return TOfficeOutcome::Unavailable;
            }
            default:
                EndInstance(Setup, *record, false);
                Reason = "LibreOffice failed on the workbook";
                return TOfficeOutcome::Failed;
        }
    }
}

TOfficeProcesses RunningOffice(const TOfficeSetup& Setup) {
    TOfficeProcesses processes;
    if (const auto record = ReadRecord(Setup.Folder)) {
        if (Alive(record->Office)) processes.Office = record->Office.Pid;
        if (Alive(record->Keeper)) processes.Keeper = record->Keeper.Pid;
        processes.Id = record->Id;
    }
    return processes;
}

void EndOffice(const TOfficeSetup& Setup) {
    struct stat info{};
    if (::lstat(Setup.Folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    TFolderLock lock(Setup.Folder);
    lock.Acquire(Clock::now() + LockHoldLimit(Setup), nullptr);
    if (const auto record = ReadRecord(Setup.Folder)) EndInstance(Setup, *record, true);
}

int RunOfficeGuard(int argc, char** argv) {
    if (argc != 5 || std::string_view(argv[1]) != kOfficeGuardOption) return 2;
    const fs::path folder = argv[2];
    const std::string id = argv[3];
    const auto keeper = ParseMark(argv[4]);
    if (!folder.is_absolute() || !IsInstanceId(id) || !keeper) return 2;
    ::prctl(PR_SET_NAME, kOfficeGuardName.data());
    GuardInstance(folder, id, *keeper);
}

int RunOfficeKeeper(int argc, char** argv) {
    if (argc != 8 || std::string_view(argv[1]) != kOfficeKeeperOption) return 2;
    TOfficeSetup setup;
    setup.Folder = argv[2];
    const std::string id = argv[3];
    setup.Office = argv[4];
    setup.Python = argv[5];
    const auto idle = NumberOf<int64_t>(argv[6]);
    const auto grace = NumberOf<int64_t>(argv[7]);
    if (!setup.Folder.is_absolute() || !IsInstanceId(id) || !idle || !grace || *idle < 0 || *grace < 0) return 2;
    setup.IdleTime = std::chrono::milliseconds(*idle);
    setup.EndGrace = std::chrono::milliseconds(*grace);
    KeepOffice(setup, id);
}

}  // namespace brinvale
