#include "platform/PlatformFiles.h"
#include "platform/PlatformText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace brinvale {

namespace {

int LockFor(TFileAccess access, TFileShare share) {
    switch (share) {
        case TFileShare::ReadWrite: return 0;
        case TFileShare::Read: return access == TFileAccess::Read ? LOCK_SH : LOCK_EX;
        case TFileShare::None:
        case TFileShare::Write: return LOCK_EX;
    }
    return LOCK_EX;
}

int FlagsFor(TFileAccess access) {
    switch (access) {
        case TFileAccess::Read: return O_RDONLY;
        case TFileAccess::Write: return O_WRONLY;
        case TFileAccess::ReadWrite: return O_RDWR;
    }
    return O_RDONLY;
}

// Opens without blocking (a FIFO would otherwise wait for a partner), keeps only regular files, takes the
// sharing lock and then returns the descriptor to blocking mode.
TPlatformFileHandle OpenLocked(std::u16string_view fileName, int flags, int lock) {
    const std::optional<std::string> path = Utf16ToUtf8Path(fileName);
    if (!path || path->empty()) return kInvalidFileHandle;
    int fd;
    do {
        fd = open(path->c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kInvalidFileHandle;

    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && lock != 0) {
        int rc;
        do {
            rc = flock(fd, lock | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        ok = rc == 0;
    }
    if (ok) {
        const int status = fcntl(fd, F_GETFL);
        ok = status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
    }
    if (!ok) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return kInvalidFileHandle;
    }
    return fd;
}

// Closes a descriptor and removes a temporary file unless told they are done with.
class TReplaceGuard {
public:
    TReplaceGuard() = default;
    TReplaceGuard(const TReplaceGuard&) = delete;
    TReplaceGuard& operator=(const TReplaceGuard&) = delete;
    ~TReplaceGuard() {
        const int saved = errno;
        if (tempFd >= 0) close(tempFd);
        if (!tempPath.empty()) unlink(tempPath.c_str());
        if (targetFd >= 0) close(targetFd);
        errno = saved;
    }
    int tempFd = -1;
    std::string tempPath;  // empty once renamed
    int targetFd = -1;     // holds the old target's lock while the new file is written
};

// The file a path names after following symbolic links; the path itself when it names none (yet).
std::string FollowLinks(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string out = resolved;
    free(resolved);
    return out;
}

// A new file beside Target that no one else has opened: a name of this process that does not exist yet.
int CreateTempBeside(const std::string& folder, std::string_view leaf, std::string& tempPath) {
    static std::atomic<uint64_t> counter{0};
    // Short enough that the name stays within NAME_MAX whatever the target's name.
    const std::string stem(leaf.substr(0, 180));
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "." + stem + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                   std::to_string(now % 1000000007) + ".tmp";
        int fd;
        do {
            fd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    tempPath.clear();
    return -1;
}

// Reads the whole file from its start; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

bool WriteWhole(int fd, std::string_view bytes) {
    return PlatformWriteFile(fd, bytes.data(), static_cast<int32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

// Writes the open target itself: emptied, then Write. When that fails, the old bytes (read first) are put
// back, as far as they can be; a file whose old bytes cannot be read is written all the same.
bool WriteInPlace(int fd, const std::string& path, const std::function<bool(TPlatformFileHandle)>& Write) {
    std::string old;
    const bool haveOld = ReadWhole(path, old) && old.size() <= static_cast<size_t>(INT32_MAX);
    const auto restore = [&] {
        const int saved = errno;
        if (haveOld && lseek(fd, 0, SEEK_SET) == 0 && PlatformTruncateFile(fd, 0) && WriteWhole(fd, old)) fsync(fd);
        errno = saved;
    };
    if (lseek(fd, 0, SEEK_SET) != 0 || !PlatformTruncateFile(fd, 0)) return false;
    bool written = false;
    try {
        written = Write(fd) && fsync(fd) == 0;
    } catch (...) {
        restore();
        throw;
    }
    if (!written) restore();
    return written;
}

bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::optional<std::string> Utf16ToUtf8Path(std::u16string_view FileName) {
    std::string out;
    out.reserve(FileName.size());
    for (size_t i = 0; i < FileName.size(); ++i) {
        char32_t c = FileName[i];
        if (c == 0) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= FileName.size()) return std::nullopt;
            const char32_t low = FileName[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        AppendUtf8(out, c);
    }
    return out;
}

TPlatformFileHandle PlatformOpenFile(std::u16string_view FileName, TFileAccess Access, TFileShare Share) {
    return OpenLocked(FileName, FlagsFor(Access), LockFor(Access, Share));
}

TPlatformFileHandle PlatformCreateFile(std::u16string_view FileName, TFileShare Share) {
    const TPlatformFileHandle fd = OpenLocked(FileName, O_RDWR | O_CREAT, LockFor(TFileAccess::ReadWrite, Share));
    if (fd == kInvalidFileHandle) return fd;
    if (!PlatformTruncateFile(fd, 0)) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return kInvalidFileHandle;
    }
    return fd;
}

void PlatformCloseFile(TPlatformFileHandle Handle) {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (Handle >= 0) close(Handle);
}

int32_t PlatformReadFile(TPlatformFileHandle Handle, void* Buffer, int32_t Count) {
    if (Handle < 0 || Count <= 0) return 0;
    auto* at = static_cast<char*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        const ssize_t n = read(Handle, at + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t PlatformWriteFile(TPlatformFileHandle Handle, const void* Buffer, int32_t Count) {
    if (Handle < 0 || Count <= 0) return 0;
    const auto* at = static_cast<const char*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        const ssize_t n = write(Handle, at + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t PlatformSeekFile(TPlatformFileHandle Handle, int64_t Offset, TFileSeekOrigin Origin) {
    int whence = SEEK_SET;
    if (Origin == TFileSeekOrigin::Current) whence = SEEK_CUR;
    if (Origin == TFileSeekOrigin::End) whence = SEEK_END;
    const off_t position = lseek(Handle, static_cast<off_t>(Offset), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool PlatformTruncateFile(TPlatformFileHandle Handle, int64_t Size) {
    if (Size < 0) {
        errno = EINVAL;
        return false;
    }
    int rc;
    do {
        rc = ftruncate(Handle, static_cast<off_t>(Size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool PlatformFileExists(std::u16string_view FileName) {
    const std::optional<std::string> path = Utf16ToUtf8Path(FileName);
    if (!path || path->empty()) return false;
    struct stat st;
    return stat(path->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PlatformDeleteFile(std::u16string_view FileName) {
    const std::optional<std::string> path = Utf16ToUtf8Path(FileName);
    return path && !path->empty() && unlink(path->c_str()) == 0;
}

bool PlatformReplaceFile(std::u16string_view FileName, const std::function<bool(TPlatformFileHandle)>& Write) {
    const std::optional<std::string> named = Utf16ToUtf8Path(FileName);
    if (!named || named->empty() || named->back() == '/') return false;
    const std::string target = FollowLinks(*named);
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string_view leaf = std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1);

    TReplaceGuard guard;
    struct stat old;
    const bool replacing = stat(target.c_str(), &old) == 0;
    if (replacing) {
        // The checks a create would make: a regular file, writable by us, not held by another open.
        guard.targetFd = OpenLocked(FileName, O_WRONLY, LOCK_EX);
        if (guard.targetFd < 0) return false;
        // A rename would give this name a new file and leave the other names of a hard-linked one on the
        // old content: such a file is written in place, as a create writes it.
        if (old.st_nlink > 1) return WriteInPlace(guard.targetFd, target, Write);
    }
    guard.tempFd = CreateTempBeside(folder, leaf, guard.tempPath);
    if (guard.tempFd < 0) {
        // A file this process may write in a folder it may not (or that takes no new names): written in
        // place too, rather than refused.
        return replacing && WriteInPlace(guard.targetFd, target, Write);
    }
    if (replacing && fchmod(guard.tempFd, old.st_mode & 07777) != 0) return false;

    if (!Write(guard.tempFd)) return false;
    if (fsync(guard.tempFd) != 0) return false;
    const int fd = guard.tempFd;
    guard.tempFd = -1;
    if (close(fd) != 0 && errno != EINTR) return false;
    if (rename(guard.tempPath.c_str(), target.c_str()) != 0) return false;
    guard.tempPath.clear();
    // The new file is in place whatever this says; some file systems cannot flush a folder.
    SyncFolder(folder);
    return true;
}

std::string PlatformErrorText(int ErrorCode) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(ErrorCode, buffer, sizeof buffer);
    return text ? text : "";
}

}  // namespace brinvale
