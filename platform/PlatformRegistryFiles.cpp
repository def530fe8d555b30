// Where the settings roots live and the locked, atomic access to the files in them.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/PlatformRegistry.h"
#include "platform/PlatformRegistryInternal.h"

namespace brinvale {
namespace fs = std::filesystem;
using registry_internal::kMaxSettingsFileBytes;

namespace {

// Owns one file descriptor.
class TFileHandle {
public:
    explicit TFileHandle(int fd = -1) : fd_(fd) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() {
        if (fd_ < 0) return;
        // A lock stays with any copy of the descriptor, such as the one a program being started at this
        // moment holds until it has started: it is released here, not when the last copy closes.
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // close() reports write-back errors of some file systems, so a rewrite checks it.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

struct TRootModes {
    mode_t Folder;
    mode_t File;
};

TRootModes ModesOf(HKEY root) {
    return root == HKEY_CURRENT_USER ? TRootModes{0700, 0600} : TRootModes{0755, 0644};
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path HomeFolder() {
    const std::string home = EnvironmentValue("HOME");
    if (!home.empty() && home.front() == '/') return home;
    // No usable HOME (a service or a stripped environment): the password database knows it.
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

fs::path UserRootFolder() {
    // The XDG rules: a relative XDG_CONFIG_HOME is invalid and ignored.
    const std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/') return fs::path(config) / "brinvale";
    const fs::path home = HomeFolder();
    return home.empty() ? fs::path() : home / ".config" / "brinvale";
}

// Creates the missing folders of path; the ones created get mode (less the umask).
bool EnsureFolder(const fs::path& folder, mode_t mode) {
    if (folder.empty()) return false;
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat info{};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LockFile(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

fs::path LockPathOf(const fs::path& file) { return fs::path(file.native() + ".lock"); }

// The whole file, "" when it does not exist, nullopt when it cannot be read or is too large.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
    TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid()) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    struct stat info{};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<uint64_t>(info.st_size) > kMaxSettingsFileBytes) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // The file may have grown since fstat; the cap still holds.
        if (bytes.size() + static_cast<size_t>(n) > kMaxSettingsFileBytes) return std::nullopt;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes a synced temporary file beside path and renames it over path: readers see the old or the new
// file, never a part of one, and a crash leaves at worst a stray temporary file.
bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    std::string tempName = path.native() + ".XXXXXX";
    TFileHandle temp(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!temp.Valid()) return false;
    const bool written = ::fchmod(temp.Get(), mode) == 0 && WriteAll(temp.Get(), bytes) &&
                         ::fsync(temp.Get()) == 0 && temp.Close() && ::rename(tempName.c_str(), path.c_str()) == 0;
    if (!written) {
        ::unlink(tempName.c_str());
        return false;
    }
    // The rename itself is made durable by syncing the folder; a failure here loses nothing already seen.
    TFileHandle folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid()) ::fsync(folder.Get());
    return true;
}

// How often a wait for a settings lock looks again; the holders keep it for seconds.
constexpr auto kSettingsLockPoll = std::chrono::milliseconds(20);

}  // namespace

TSettingsLock::TSettingsLock(HKEY root, std::string_view name) {
    const fs::path folder = RegistryRootFolder(root);
    const TRootModes modes = ModesOf(root);
    if (!EnsureFolder(folder, modes.Folder)) return;
    fd_ = ::open((folder / (std::string(name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, modes.File);
}

TSettingsLock::~TSettingsLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool TSettingsLock::TryAcquire() { return fd_ >= 0 && LockFile(fd_, LOCK_EX | LOCK_NB); }

bool TSettingsLock::Acquire(const std::function<bool()>& stopped) {
    // Polled, not blocking, so that a stop is seen while another holder keeps it.
    while (!TryAcquire()) {
        if (fd_ < 0 || (stopped && stopped())) return false;
        std::this_thread::sleep_for(kSettingsLockPoll);
    }
    return true;
}

void TSettingsLock::Release() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

fs::path RegistryRootFolder(HKEY root) {
    const std::string override = EnvironmentValue("BRINVALE_ROOT");
    if (!override.empty()) return fs::path(override) / (root == HKEY_CURRENT_USER ? "user" : "machine");
    return root == HKEY_CURRENT_USER ? UserRootFolder() : fs::path("/etc/brinvale");
}

std::optional<std::string> ReadSettingsFile(HKEY root, std::string_view fileName) {
    const fs::path folder = RegistryRootFolder(root);
    if (folder.empty()) return std::nullopt;
    const fs::path path = folder / fileName;
    // Readers need no lock for a whole file (writers rename), but a shared lock keeps a reader from
    // overtaking a writer that started first. A lock file that cannot be opened (no folder yet, or a
    // machine folder this user may not write) only costs that ordering.
    TFileHandle lock(::open(LockPathOf(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (lock.Valid() && !LockFile(lock.Get(), LOCK_SH)) return std::nullopt;
    return ReadWholeFile(path);
}

bool RewriteSettingsFile(HKEY root, std::string_view fileName, const std::function<bool(std::string&)>& edit) {
    const fs::path folder = RegistryRootFolder(root);
    const TRootModes modes = ModesOf(root);
    if (!EnsureFolder(folder, modes.Folder)) return false;
    const fs::path path = folder / fileName;
    TFileHandle lock(::open(LockPathOf(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, modes.File));
    if (!lock.Valid() || !LockFile(lock.Get(), LOCK_EX)) return false;
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes || !edit(*bytes)) return false;
    if (bytes->size() > kMaxSettingsFileBytes) return false;
    return ReplaceFileAtomically(path, *bytes, modes.File);
}

}  // namespace brinvale
