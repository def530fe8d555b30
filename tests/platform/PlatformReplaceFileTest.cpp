// Replacing a file whole or not at all: the old file stays readable and unchanged until the new one is
// complete, and every failure leaves it as it was with no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

class PlatformReplace : public ::testing::Test {
protected:
    testsupport::TTempDir dir_{"platform-replace"};

    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.Path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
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

// Runs Body where this process has no more rights than its file bits give: as itself when it is not root,
// else in a child process in a new user namespace, where root's powers over this system's files are gone.
// Empty when no such place can be had.
std::optional<bool> WithoutPrivilege(const std::function<bool()>& Body) {
    if (geteuid() != 0) return Body();
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (unshare(CLONE_NEWUSER) != 0) _exit(2);
        _exit(Body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    return WEXITSTATUS(status) == 0;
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

}  // namespace
}  // namespace brinvale
