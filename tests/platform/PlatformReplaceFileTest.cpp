// Replacing a file whole or not at all: the old file stays readable and unchanged until the new one is
// complete, and every failure leaves it as it was with no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/PlatformFiles.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

bool WriteAll(TPlatformFileHandle Handle, const std::string& Bytes) {
    return PlatformWriteFile(Handle, Bytes.data(), static_cast<int32_t>(Bytes.size())) ==
           static_cast<int32_t>(Bytes.size());
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PlatformReplace : public ::testing::Test {
protected:
    testsupport::TTempDir dir_{"platform-replace"};

    std::vector<std::string> Listing() const { return Names(dir_.Path()); }
};

TEST_F(PlatformReplace, TheOldFileStaysUntilTheNewOneIsComplete) {
    const std::string path = dir_.Write("doc.pdf", "old contents");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool ok = PlatformReplaceFile(dir_.WideName("doc.pdf"), [&](TPlatformFileHandle Handle) {
        // Meanwhile the target is untouched and the new bytes go to a second file in the same folder.
        EXPECT_EQ(ReadFileBytes(path), "old contents");
        EXPECT_EQ(Listing().size(), 2u);
        return WriteAll(Handle, "new ") && WriteAll(Handle, "contents");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadFileBytes(path), "new contents");
    EXPECT_EQ(Listing(), std::vector<std::string>{"doc.pdf"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the old file's permission bits are kept";
}

TEST_F(PlatformReplace, ANewFileGetsTheUmaskedMode) {
    ASSERT_TRUE(PlatformReplaceFile(dir_.WideName("new.pdf"), [](TPlatformFileHandle H) { return WriteAll(H, "x"); }));
    struct stat st;
    ASSERT_EQ(stat(dir_.File("new.pdf").c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(ReadFileBytes(dir_.File("new.pdf")), "x");
}

TEST_F(PlatformReplace, AWriterThatFailsOrRaisesLeavesTheOldFile) {
    const std::string path = dir_.Write("doc.pdf", "old contents");
    EXPECT_FALSE(PlatformReplaceFile(dir_.WideName("doc.pdf"), [](TPlatformFileHandle H) {
        WriteAll(H, "half");
        return false;
    }));
    EXPECT_THROW(PlatformReplaceFile(dir_.WideName("doc.pdf"),
                                     [](TPlatformFileHandle H) -> bool {
                                         WriteAll(H, "half");
                                         throw std::runtime_error("writer failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ReadFileBytes(path), "old contents");
    EXPECT_EQ(Listing(), std::vector<std::string>{"doc.pdf"});
}

TEST_F(PlatformReplace, TargetsThatCannotBeReplacedAreRefused) {
    fs::create_directory(dir_.Path() / "folder");
    int calls = 0;
    auto writer = [&](TPlatformFileHandle) {
        ++calls;
        return true;
    };
    EXPECT_FALSE(PlatformReplaceFile(dir_.WideName("missing/doc.pdf"), writer));
    EXPECT_FALSE(PlatformReplaceFile(dir_.WideName("folder"), writer));
    EXPECT_FALSE(PlatformReplaceFile(dir_.WideName("folder/"), writer));
    EXPECT_FALSE(PlatformReplaceFile(u"", writer));
    EXPECT_FALSE(PlatformReplaceFile(std::u16string(1, char16_t(0xD800)), writer));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "folder"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder"});
}

TEST_F(PlatformReplace, AFileAnotherOpenHoldsIsRefused) {
    const std::string path = dir_.Write("held.pdf", "keep me");
    const TPlatformFileHandle reader = PlatformOpenFile(dir_.WideName("held.pdf"), TFileAccess::Read, TFileShare::Read);
    ASSERT_NE(reader, kInvalidFileHandle);
    EXPECT_FALSE(PlatformReplaceFile(dir_.WideName("held.pdf"), [](TPlatformFileHandle H) { return WriteAll(H, "x"); }));
    EXPECT_EQ(ReadFileBytes(path), "keep me");
    PlatformCloseFile(reader);
    EXPECT_TRUE(PlatformReplaceFile(dir_.WideName("held.pdf"), [](TPlatformFileHandle H) { return WriteAll(H, "x"); }));
    EXPECT_EQ(ReadFileBytes(path), "x");
}

TEST_F(PlatformReplace, ASymbolicLinkKeepsPointingAtTheReplacedFile) {
    fs::create_directory(dir_.Path() / "real");
    const std::string real = (dir_.Path() / "real" / "doc.pdf").string();
    {
        std::ofstream(real, std::ios::binary) << "old";
    }
    fs::create_symlink(real, dir_.Path() / "link.pdf");
    ASSERT_TRUE(PlatformReplaceFile(dir_.WideName("link.pdf"), [](TPlatformFileHandle H) { return WriteAll(H, "new"); }));
    EXPECT_TRUE(fs::is_symlink(dir_.Path() / "link.pdf"));
    EXPECT_EQ(ReadFileBytes(real), "new");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"link.pdf", "real"}));
    EXPECT_EQ(fs::directory_iterator(dir_.Path() / "real")->path().filename(), "doc.pdf");
}

// A hard-linked file is written in place: every name of it sees the new content (a rename would leave the
// other names on the old file). A write that fails puts the old content back.
TEST_F(PlatformReplace, AHardLinkedFileIsWrittenInPlace) {
    const std::string path = dir_.Write("doc.pdf", "old contents");
    const std::string other = dir_.File("other.pdf");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(PlatformReplaceFile(dir_.WideName("doc.pdf"), [](TPlatformFileHandle H) { return WriteAll(H, "new"); }));
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(ReadFileBytes(other), "new");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);

    EXPECT_FALSE(PlatformReplaceFile(dir_.WideName("doc.pdf"), [](TPlatformFileHandle H) {
        WriteAll(H, "half");
        return false;
    }));
    EXPECT_THROW(PlatformReplaceFile(dir_.WideName("other.pdf"),
                                     [](TPlatformFileHandle H) -> bool {
                                         WriteAll(H, "half");
                                         throw std::runtime_error("writer failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ReadFileBytes(other), "new");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"doc.pdf", "other.pdf"}));
}

// Drops root's powers over this system's files by entering a new user namespace, so that only the file
// bits decide; true when this process has no such powers to begin with.
bool DropPrivilege() { return geteuid() != 0 || unshare(CLONE_NEWUSER) == 0; }

// The exit code of Body run in a child process, or empty when the child could not be had or ended on a
// signal. Tests read no test state in the child and report through the code alone.
std::optional<int> InChild(const std::function<int()>& Body) {
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) _exit(Body());
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Runs Body where this process has no more rights than its file bits give: as itself when it is not root,
// else in a child process in a new user namespace, where root's powers over this system's files are gone.
// Empty when no such place can be had.
std::optional<bool> WithoutPrivilege(const std::function<bool()>& Body) {
    if (geteuid() != 0) return Body();
    const std::optional<int> code = InChild([&] { return !DropPrivilege() ? 2 : Body() ? 0 : 1; });
    if (!code || *code == 2) return std::nullopt;
    return *code == 0;
}

// A writable file in a folder that takes no new names gets no temporary file beside it: it is written in
// place rather than refused, and a failed write leaves its old content.
TEST_F(PlatformReplace, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    fs::create_directory(dir_.Path() / "ro");
    const std::string path = (dir_.Path() / "ro" / "doc.pdf").string();
    std::ofstream(path, std::ios::binary) << "old contents";
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir_.Path() / "ro").c_str(), 0555), 0);
    const std::u16string name(path.begin(), path.end());
    const std::optional<bool> failed = WithoutPrivilege([&] {
        return !PlatformReplaceFile(name, [](TPlatformFileHandle H) {
            WriteAll(H, "half");
            return false;
        });
    });
    const std::string afterFailure = ReadFileBytes(path);
    const std::optional<bool> saved = WithoutPrivilege([&] {
        // The folder really is closed to this process.
        const bool closed = open((dir_.Path() / "ro" / "probe").c_str(), O_CREAT | O_WRONLY, 0666) < 0;
        return closed && PlatformReplaceFile(name, [](TPlatformFileHandle H) { return WriteAll(H, "new"); });
    });
    // A new file cannot be made there at all.
    const std::string absent = (dir_.Path() / "ro" / "new.pdf").string();
    const std::optional<bool> refused = WithoutPrivilege([&] {
        return !PlatformReplaceFile(std::u16string(absent.begin(), absent.end()),
                                    [](TPlatformFileHandle H) { return WriteAll(H, "x"); });
    });
    chmod((dir_.Path() / "ro").c_str(), 0755);
    if (!saved) GTEST_SKIP() << "root writes into read-only folders, and no user namespace can be made here";
    EXPECT_TRUE(*failed);
    EXPECT_EQ(afterFailure, "old contents");
    EXPECT_TRUE(*saved);
    EXPECT_TRUE(*refused);
    EXPECT_EQ(ReadFileBytes(path), "new");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path() / "ro")) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"doc.pdf"});
}

TEST_F(PlatformReplace, AReadOnlyFileIsNotReplaced) {
    const std::string path = dir_.Write("ro.pdf", "keep me");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::optional<bool> refused = WithoutPrivilege([&] {
        return !PlatformReplaceFile(dir_.WideName("ro.pdf"), [](TPlatformFileHandle H) { return WriteAll(H, "x"); });
    });
    if (!refused) GTEST_SKIP() << "root writes read-only files, and no user namespace can be made here";
    EXPECT_TRUE(*refused);
    EXPECT_EQ(ReadFileBytes(path), "keep me");
    EXPECT_EQ(Listing(), std::vector<std::string>{"ro.pdf"});
}

// ---- Saves that cannot finish ----
// Each case runs the replacement in a child process, where descriptors, the file size or root's powers can
// be taken away, and afterwards the target must hold its old bytes, with nothing left beside it. Where the
// old bytes cannot be written back after a failed write in place, the error must say so and name the file.

// How the replacement in the child ended, as its exit code; kWriterCalled is added when Write ran.
enum TEnd : int { kReplaced = 0, kRefused = 1, kRaised = 2, kDamaged = 3, kNoPlace = 4 };
constexpr int kWriterCalled = 8;

enum class TLayout {
    Plain,                       // a file alone in a writable folder: replaced by a rename
    HardLinked,                  // with a second name: written in place
    InReadOnlyFolder,            // writable, in a folder that takes no new names: written in place
    UnreadableInReadOnlyFolder,  // the same, but write-only: its old bytes cannot be read
    UnreadableHardLinked,        // hard-linked and write-only
    HardLinkedTooBig,            // hard-linked and over 2 GiB (sparse)
    TemporaryPathTooLong,        // so deep that a temporary name beside it passes PATH_MAX
};

struct TChildLimits {
    bool Unprivileged = false;
    int FreeDescriptors = -1;  // how many descriptors are left free; -1 leaves them alone
    rlim_t FileSize = RLIM_INFINITY;
};

using TWriter = bool (*)(TPlatformFileHandle);

bool WriteNew(TPlatformFileHandle H) { return WriteAll(H, "new contents"); }
bool HalfThenFail(TPlatformFileHandle H) {
    WriteAll(H, "half");
    return false;
}
bool HalfThenRaise(TPlatformFileHandle H) {
    WriteAll(H, "half");
    throw std::runtime_error("writer failed");
}
// Longer than the old content, so that putting it back must also cut the file short again.
bool LongThenFail(TPlatformFileHandle H) {
    WriteAll(H, std::string(4096, 'x'));
    return false;
}
// Fails on its own when the file size limit stops it, as a full disk would.
bool WriteLong(TPlatformFileHandle H) { return WriteAll(H, std::string(4096, 'x')); }

struct TFailureCase {
    const char* Name;
    TLayout Layout;
    TChildLimits Limits;
    TWriter Writer;
    int Expected;
};

constexpr char kOldBytes[] = "precious old contents";

// Leaves Count descriptors free under a low limit, all others taken.
bool LeaveDescriptors(int Count) {
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    if (errno != EMFILE || taken.size() < static_cast<size_t>(Count)) return false;
    for (int i = 0; i < Count; ++i) {
        close(taken.back());
        taken.pop_back();
    }
    return true;
}

std::optional<int> ReplaceInChild(const std::string& Path, const TChildLimits& Limits, TWriter Writer) {
    const std::u16string name(Path.begin(), Path.end());
    return InChild([&]() -> int {
        if (Limits.Unprivileged && !DropPrivilege()) return kNoPlace;
        if (Limits.FileSize != RLIM_INFINITY) {
            // A write past the limit then fails with EFBIG instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{Limits.FileSize, Limits.FileSize};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kNoPlace;
        }
        if (Limits.FreeDescriptors >= 0 && !LeaveDescriptors(Limits.FreeDescriptors)) return kNoPlace;
        bool called = false;
        int end = kRefused;
        try {
            end = PlatformReplaceFile(name, [&](TPlatformFileHandle H) {
                called = true;
                return Writer(H);
            })
                      ? kReplaced
                      : kRefused;
        } catch (const EFileDamagedError& e) {
            end = std::string(e.what()).find(Path) != std::string::npos ? kDamaged : kRaised;
        } catch (const std::exception&) {
            end = kRaised;
        }
        return end + (called ? kWriterCalled : 0);
    });
}

// The size and first bytes of a file: enough to tell a sparse file of gigabytes from what it was.
std::pair<int64_t, std::string> Snapshot(const std::string& Path) {
    struct stat st;
    if (stat(Path.c_str(), &st) != 0) return {-1, ""};
    std::ifstream in(Path, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return {static_cast<int64_t>(st.st_size), head};
}

class PlatformReplaceFailure : public ::testing::TestWithParam<TFailureCase> {
protected:
    testsupport::TTempDir dir_{"platform-replace"};
    std::string readOnly_;

    void TearDown() override {
        if (!readOnly_.empty()) chmod(readOnly_.c_str(), 0755);
    }

    // The target of the layout, holding kOldBytes at its start; empty when this system cannot make it.
    std::string Make(TLayout Layout) {
        std::string folder = dir_.Path().string();
        if (Layout == TLayout::InReadOnlyFolder || Layout == TLayout::UnreadableInReadOnlyFolder) {
            folder += "/ro";
            fs::create_directory(folder);
        } else if (Layout == TLayout::TemporaryPathTooLong) {
            // The target's path stays within PATH_MAX while a temporary name beside it (at least 18
            // characters) cannot.
            const size_t wanted = PATH_MAX - 1 - std::string_view("/doc.pdf").size() - 2;
            while (folder.size() < wanted) {
                // Components of up to 200 characters, none left empty at the end.
                size_t length = wanted - folder.size() - 1;
                if (length > 200) length = std::min<size_t>(200, length - 2);
                folder += "/" + std::string(length, 'd');
                if (mkdir(folder.c_str(), 0755) != 0) return "";
            }
        }
        const std::string path = folder + "/doc.pdf";
        std::ofstream(path, std::ios::binary) << kOldBytes;
        if (Layout == TLayout::HardLinked || Layout == TLayout::UnreadableHardLinked ||
            Layout == TLayout::HardLinkedTooBig) {
            if (link(path.c_str(), (folder + "/other.pdf").c_str()) != 0) return "";
        }
        if (Layout == TLayout::HardLinkedTooBig && truncate(path.c_str(), off_t{INT32_MAX} + 2) != 0) return "";
        if (Layout == TLayout::UnreadableInReadOnlyFolder || Layout == TLayout::UnreadableHardLinked)
            chmod(path.c_str(), 0222);
        if (folder.ends_with("/ro")) {
            readOnly_ = folder;
            chmod(folder.c_str(), 0555);
        }
        return path;
    }
};

TEST_P(PlatformReplaceFailure, LeavesTheOldBytesOrSaysTheFileIsDamaged) {
    const TFailureCase& c = GetParam();
    const std::string path = Make(c.Layout);
    if (path.empty()) GTEST_SKIP() << "this file system cannot hold the layout";
    const fs::path folder = fs::path(path).parent_path();
    const auto before = Snapshot(path);
    const std::vector<std::string> namesBefore = Names(folder);

    const std::optional<int> end = ReplaceInChild(path, c.Limits, c.Writer);
    ASSERT_TRUE(end.has_value()) << "the child process did not finish";
    if (*end == kNoPlace) GTEST_SKIP() << "the child's limits or a user namespace cannot be had here";
    EXPECT_EQ(*end, c.Expected);
    if (c.Expected % kWriterCalled != kDamaged) {
        EXPECT_EQ(Snapshot(path), before);
    }
    EXPECT_EQ(Names(folder), namesBefore) << "no temporary file is left behind";
}

const TFailureCase kFailureCases[] = {
    // Refused before anything is written: only a folder that takes no new names or other hard links call
    // for writing in place, and only with the old bytes held in full.
    {"NoDescriptorForTheTarget", TLayout::Plain, {.FreeDescriptors = 0}, WriteNew, kRefused},
    {"NoDescriptorForTheTemporaryFile", TLayout::Plain, {.FreeDescriptors = 1}, WriteNew, kRefused},
    {"TemporaryPathTooLong", TLayout::TemporaryPathTooLong, {}, WriteNew, kRefused},
    {"HardLinkedFileTooBigToHold", TLayout::HardLinkedTooBig, {}, WriteNew, kRefused},
    {"UnreadableFileInReadOnlyFolder", TLayout::UnreadableInReadOnlyFolder, {.Unprivileged = true}, WriteNew,
     kRefused},
    {"UnreadableHardLinkedFile", TLayout::UnreadableHardLinked, {.Unprivileged = true}, WriteNew, kRefused},
    // The writer fails: the temporary file goes, or the old bytes are written back in place.
    {"WriterFailsBeforeRename", TLayout::Plain, {}, HalfThenFail, kRefused + kWriterCalled},
    {"WriterRaisesBeforeRename", TLayout::Plain, {}, HalfThenRaise, kRaised + kWriterCalled},
    {"DiskFullBeforeRename", TLayout::Plain, {.FileSize = 8}, WriteLong, kRefused + kWriterCalled},
    {"WriterFailsInPlaceHardLinked", TLayout::HardLinked, {}, LongThenFail, kRefused + kWriterCalled},
    {"WriterRaisesInPlaceHardLinked", TLayout::HardLinked, {}, HalfThenRaise, kRaised + kWriterCalled},
    {"DiskFullInPlaceHardLinked", TLayout::HardLinked, {.FileSize = 64}, WriteLong, kRefused + kWriterCalled},
    {"WriterFailsInPlaceReadOnlyFolder", TLayout::InReadOnlyFolder, {.Unprivileged = true}, LongThenFail,
     kRefused + kWriterCalled},
    {"WriterRaisesInPlaceReadOnlyFolder", TLayout::InReadOnlyFolder, {.Unprivileged = true}, HalfThenRaise,
     kRaised + kWriterCalled},
    // The old bytes do not fit back under the size limit: a failure of its own, naming the file.
    {"RestoreFailsAfterWriterFails", TLayout::HardLinked, {.FileSize = 8}, HalfThenFail, kDamaged + kWriterCalled},
    {"RestoreFailsAfterWriterRaises", TLayout::HardLinked, {.FileSize = 8}, HalfThenRaise,
     kDamaged + kWriterCalled},
    {"RestoreFailsAfterDiskFull", TLayout::HardLinked, {.FileSize = 8}, WriteLong, kDamaged + kWriterCalled},
    {"RestoreFailsInReadOnlyFolder", TLayout::InReadOnlyFolder, {.Unprivileged = true, .FileSize = 8},
     HalfThenFail, kDamaged + kWriterCalled},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlatformReplaceFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace brinvale
