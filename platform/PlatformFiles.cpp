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
#include <new>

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

// Closes a descriptor that may hold a sharing lock, the lock released first: a program this process is
// starting at the same moment holds a copy of every descriptor until it has started, and a lock stays with
// any copy. Linux releases the descriptor even when close reports EINTR, so it is never retried.
void CloseLocked(int fd) {
    flock(fd, LOCK_UN);
    close(fd);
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
        if (targetFd >= 0) CloseLocked(targetFd);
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

// The most bytes of an old target held in memory to be put back after a failed write in place. The engine
// writes no file of 2 GiB or more, so a larger one is no document it saved.
constexpr int64_t kMaxHeldBytes = INT32_MAX;

// The whole file from its start, read through fd; false with errno set when it cannot be read in full or
// is larger than kMaxHeldBytes (the size is looked at before anything is read).
bool ReadHeld(int fd, std::string& bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (st.st_size > kMaxHeldBytes) {
        errno = EFBIG;
        return false;
    }
    try {
        bytes.clear();
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            // Another program may be making it longer meanwhile.
            if (static_cast<int64_t>(bytes.size()) + n > kMaxHeldBytes) {
                errno = EFBIG;
                return false;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

// Empties the file and writes Bytes from its start, then flushes it to disk; false with errno set.
bool RewriteWhole(int fd, std::string_view bytes) {
    if (!PlatformTruncateFile(fd, 0)) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0;
}

[[noreturn]] void ThrowDamaged(std::u16string_view fileName, int errorCode) {
    const std::optional<std::string> name = Utf16ToUtf8Path(fileName);
    throw EFileDamagedError("The file " + name.value_or(std::string()) +
                            " may be damaged: writing it failed and its old contents could not be put back (" +
                            PlatformErrorText(errorCode) + ")");
}

// Writes the open target itself: its old bytes are read first, then it is emptied and handed to Write.
// When that fails the old bytes are put back; a file whose old bytes cannot be held is not touched.
bool WriteInPlace(int fd, std::u16string_view fileName, const std::function<bool(TPlatformFileHandle)>& Write) {
    std::string old;
    if (!ReadHeld(fd, old)) return false;
    if (lseek(fd, 0, SEEK_SET) != 0 || !PlatformTruncateFile(fd, 0)) return false;
    // A file that cannot be put back may be damaged: that is raised, not reported as a plain failure.
    const auto putBack = [&] {
        const int saved = errno;
        if (!RewriteWhole(fd, old)) ThrowDamaged(fileName, errno);
        errno = saved;
    };
    bool written = false;
    try {
        written = Write(fd) && fsync(fd) == 0;
    } catch (...) {
        putBack();
        throw;
    }
    if (!written) putBack();
    return written;
}

// A temporary file could not be made beside the target because its folder takes no new names from this
// process, as against a shortage (descriptors, space, quota) or a name too long, which writing in place
// would not mend.
bool FolderRefusesNames(int errorCode) { return errorCode == EACCES || errorCode == EPERM || errorCode == EROFS; }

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
    if (Handle >= 0) CloseLocked(Handle);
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
        // The checks a create would make: a regular file, writable by us, not held by another open. Read
        // access too where it is given, for the old bytes should the file have to be written in place.
        guard.targetFd = OpenLocked(FileName, O_RDWR, LOCK_EX);
        if (guard.targetFd < 0 && errno == EACCES) guard.targetFd = OpenLocked(FileName, O_WRONLY, LOCK_EX);
        if (guard.targetFd < 0) return false;
        // A rename would give this name a new file and leave the other names of a hard-linked one on the
        // old content: such a file is written in place, as a create writes it.
        if (old.st_nlink > 1) return WriteInPlace(guard.targetFd, FileName, Write);
    }
    guard.tempFd = CreateTempBeside(folder, leaf, guard.tempPath);
    if (guard.tempFd < 0) {
        // A file this process may write in a folder that takes no new names from it is written in place
        // rather than refused. Any other failure leaves the target alone.
        return replacing && FolderRefusesNames(errno) && WriteInPlace(guard.targetFd, FileName, Write);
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
