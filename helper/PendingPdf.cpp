#include "helper/PendingPdf.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "platform/PlatformFiles.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

constexpr std::string_view kJobPrefix = ".brinvale-";
constexpr size_t kJobKeyLength = 6;  // as mkostemps makes it
constexpr std::string_view kJobPdfEnd = ".pdf";
constexpr std::string_view kJobLockEnd = ".lock";
// A new key is drawn when a batch clearing the folder took the new lock first; this bounds a loop that ends
// at the first or second draw.
constexpr int kJobKeyDraws = 100;

std::string JobFileName(std::string_view key, std::string_view end) {
    return std::string(kJobPrefix).append(key).append(end);
}

// The key of one of a job's files, from its name; empty for every other name.
std::string JobKeyOf(std::string_view name) {
    const bool beside = name.starts_with("..");
    if (beside) name.remove_prefix(1);
    if (!name.starts_with(kJobPrefix)) return {};
    name.remove_prefix(kJobPrefix.size());
    const std::string_view key = name.substr(0, kJobKeyLength), rest = name.substr(key.size());
    if (key.size() != kJobKeyLength ||
        !std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return {};
    const bool job = beside ? rest.starts_with(kJobPdfEnd) && rest.substr(kJobPdfEnd.size()).starts_with(".")
                            : rest == kJobPdfEnd || rest == kJobLockEnd;
    return job ? std::string(key) : std::string();
}

// Whether the opened file is still the one under that name.
bool StillNamed(int fd, const std::string& path) {
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Takes the lock of a job whose batch has ended: true (holding it on fd) when no one held it and it is still
// the lock of that name. A file system without locks tells nothing, so nothing is taken there.
bool TakeEndedLock(int fd, const std::string& path) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
           StillNamed(fd, path);
}

// Removes the files of the jobs in the folder (of one key, when given) whose lock no one holds, or that have
// none (an earlier version made none). Each lock goes last, while held, so that a job being made under that
// key at that moment sees it go and draws another.
void RemoveEnded(const std::string& folder, const std::optional<std::string>& onlyKey) {
    std::map<std::string, std::vector<std::string>> byKey;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename();
        if (std::string key = JobKeyOf(name); !key.empty() && (!onlyKey || key == *onlyKey))
            byKey[key].push_back(std::move(name));
    }
    for (const auto& [key, names] : byKey) {
        const std::string lock = folder + "/" + JobFileName(key, kJobLockEnd);
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0 ? errno != ENOENT : !TakeEndedLock(fd, lock)) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        for (const std::string& name : names)
            if (name != JobFileName(key, kJobLockEnd)) ::unlink((folder + "/" + name).c_str());
        if (fd >= 0) {
            ::unlink(lock.c_str());
            ::close(fd);
        }
    }
}

}  // namespace

TPendingPdf::TPendingPdf(std::u16string_view Folder) {
    const auto folder = Utf16ToUtf8Path(Folder);
    if (!folder || folder->empty()) {
        error_ = ENOENT;
        return;
    }
    for (int draw = 0; draw < kJobKeyDraws && Make(*folder) == TMade::Again; ++draw) {
    }
}

TPendingPdf::~TPendingPdf() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (lock_ >= 0) {
        ::unlink(lockPath_.c_str());
        ::close(lock_);
    }
}

std::u16string TPendingPdf::Name() const { return Utf8ToUtf16(path_); }

bool TPendingPdf::MoveTo(std::u16string_view Target) {
    const auto target = Utf16ToUtf8Path(Target);
    if (!target) {
        errno = EINVAL;
        return false;
    }
    if (::rename(path_.c_str(), target->c_str()) != 0) return false;
    path_.clear();
    return true;
}

TPendingPdf::TMade TPendingPdf::Make(const std::string& folder) {
    std::string lockPath = folder + "/" + JobFileName("XXXXXX", kJobLockEnd);
    const int fd = ::mkostemps(lockPath.data(), static_cast<int>(kJobLockEnd.size()), O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return TMade::Failed;
    }
    // A batch clearing the folder may have taken the new lock first, as one that no one held, and removes it.
    // Where the file system has no locks, no batch takes it.
    if ((::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || !StillNamed(fd, lockPath)) {
        ::close(fd);
        return TMade::Again;
    }
    const std::string key = lockPath.substr(folder.size() + 1 + kJobPrefix.size(), kJobKeyLength);
    std::string path = folder + "/" + JobFileName(key, kJobPdfEnd);
    const int pdf = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (pdf < 0) {
        error_ = errno;
        ::unlink(lockPath.c_str());
        ::close(fd);
        // An earlier version's PDF under this key.
        return error_ == EEXIST ? TMade::Again : TMade::Failed;
    }
    ::close(pdf);
    lock_ = fd;
    lockPath_ = std::move(lockPath);
    path_ = std::move(path);
    return TMade::Made;
}

void RemoveEndedPrintJobs(std::u16string_view Folder) {
    const auto folder = Utf16ToUtf8Path(Folder);
    if (folder && !folder->empty()) RemoveEnded(*folder, std::nullopt);
}

void RemoveEndedPrintJob(const std::filesystem::path& PdfPath) {
    const std::string name = PdfPath.filename();
    const std::string key = JobKeyOf(name);
    if (!key.empty() && name == JobFileName(key, kJobPdfEnd)) RemoveEnded(PdfPath.parent_path().native(), key);
}

}  // namespace brinvale
