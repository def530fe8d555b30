/*
 * Tests the platform file layer: strict UTF-16 to UTF-8 path conversion, creating, opening,
 * reading, writing, seeking and truncating through handles, and sharing modes enforced as advisory
 * locks that fail at once instead of waiting. Fixture tests address each file twice: by UTF-16
 * name for the platform calls, and by narrow path for the POSIX, std::filesystem and flock checks
 * that confirm what happened on disk. The lock tests also check that closing a handle drops its
 * lock even while a dup'd copy of the descriptor is still open.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "platform/PlatformFiles.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

class PlatformFiles : public ::testing::Test {
protected:
    // gtest builds a new fixture for each TEST_F, so every test gets its own TTempDir;
    // WideName("") gives a prefix that a bare name can be appended to.
    testsupport::TTempDir dir_{"platform-files"};
};

TEST(Utf16ToUtf8Path, ConvertsStrictly) {
    // An empty out means the conversion must refuse the input, not produce some lossy path.
    const struct {
        std::u16string in;
        std::optional<std::string> out;
    } cases[] = {
        {u"plain.pdf", "plain.pdf"},
        {u"", ""},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {std::u16string(1, char16_t(0xD83D)), std::nullopt},                 // high surrogate at the end
        {std::u16string{char16_t(0xD83D), u'x'}, std::nullopt},              // high surrogate, no low
        {std::u16string(1, char16_t(0xDE00)), std::nullopt},                 // low surrogate alone
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, std::nullopt},  // pair in the wrong order
        {std::u16string(u"a\0b", 3), std::nullopt},                          // no path holds NUL
    };
    // A valid pair such as D83D DE00 must become one four-byte sequence, while every lone or
    // reversed surrogate and any embedded NUL must yield nullopt.
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8Path(c.in), c.out);
}

TEST_F(PlatformFiles, CreateMakesANewFileWithTheUmaskedModeAndEmptiesAnOldOne) {
    const TPlatformFileHandle fd = PlatformCreateFile(dir_.WideName("new.bin"), TFileShare::None);
    ASSERT_NE(fd, kInvalidFileHandle);
    EXPECT_EQ(PlatformWriteFile(fd, "hello", 5), 5);
    PlatformCloseFile(fd);
    struct stat st;
    ASSERT_EQ(stat(dir_.File("new.bin").c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and restored at once; with mask
    // 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(ReadFileBytes(dir_.File("new.bin")), "hello");

    // Creating a name that already exists must succeed and truncate the file to zero bytes.
    const TPlatformFileHandle again = PlatformCreateFile(dir_.WideName("new.bin"), TFileShare::None);
    ASSERT_NE(again, kInvalidFileHandle);
    PlatformCloseFile(again);
    EXPECT_EQ(ReadFileBytes(dir_.File("new.bin")), "");
}

TEST_F(PlatformFiles, NonAsciiNamesBecomeUtf8Paths) {
    // Mixes two-byte, three-byte and surrogate-pair characters, so every UTF-8 length is exercised
    // in one name.
    const std::u16string name = dir_.WideName("") + u"r\u00e9sum\u00e9 \u20ac\U0001F600.pdf";
    const TPlatformFileHandle fd = PlatformCreateFile(name, TFileShare::None);
    ASSERT_NE(fd, kInvalidFileHandle);
    PlatformCloseFile(fd);
    // The on-disk name must be exactly the UTF-8 bytes of the UTF-16 name.
    EXPECT_TRUE(fs::exists(dir_.Path() / "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80.pdf"));
    EXPECT_TRUE(PlatformFileExists(name));
    EXPECT_TRUE(PlatformDeleteFile(name));
    EXPECT_FALSE(PlatformFileExists(name));
}

TEST_F(PlatformFiles, OnlyExistingRegularFilesOpen) {
    EXPECT_EQ(PlatformOpenFile(dir_.WideName("missing"), TFileAccess::Read, TFileShare::ReadWrite), kInvalidFileHandle);
    fs::create_directory(dir_.Path() / "sub");
    EXPECT_EQ(PlatformOpenFile(dir_.WideName("sub"), TFileAccess::Read, TFileShare::ReadWrite), kInvalidFileHandle);
    // Create must refuse a directory as well as open.
    EXPECT_EQ(PlatformCreateFile(dir_.WideName("sub"), TFileShare::None), kInvalidFileHandle);
    // A FIFO without a writer would block a plain open for ever.
    ASSERT_EQ(mkfifo(dir_.File("pipe").c_str(), 0600), 0);
    // Without that refusal this call would hang the test.
    EXPECT_EQ(PlatformOpenFile(dir_.WideName("pipe"), TFileAccess::Read, TFileShare::ReadWrite), kInvalidFileHandle);
    EXPECT_EQ(PlatformOpenFile(u"", TFileAccess::Read, TFileShare::ReadWrite), kInvalidFileHandle);
    // A trailing lone high surrogate makes the name unconvertible, so create must fail.
    const std::u16string badName = dir_.WideName("x") + char16_t(0xD800);
    EXPECT_EQ(PlatformCreateFile(badName, TFileShare::None), kInvalidFileHandle);
}

TEST_F(PlatformFiles, ReadWriteSeekAndTruncate) {
    dir_.Write("data", "0123456789");
    const TPlatformFileHandle fd = PlatformOpenFile(dir_.WideName("data"), TFileAccess::ReadWrite, TFileShare::None);
    ASSERT_NE(fd, kInvalidFileHandle);
    char buffer[16] = {};
    EXPECT_EQ(PlatformReadFile(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // From the end of the 10-byte file, -2 lands at 8, so the next read gets only 2 of the 16
    // bytes asked for and the one after returns 0 at end of file.
    EXPECT_EQ(PlatformSeekFile(fd, -2, TFileSeekOrigin::End), 8);
    EXPECT_EQ(PlatformReadFile(fd, buffer, 16), 2);
    EXPECT_EQ(PlatformReadFile(fd, buffer, 16), 0);
    // A seek to a negative absolute offset reports -1.
    EXPECT_EQ(PlatformSeekFile(fd, -1, TFileSeekOrigin::Beginning), -1);
    EXPECT_EQ(PlatformSeekFile(fd, 3, TFileSeekOrigin::Beginning), 3);
    // Writing at offset 3 overwrites "34" and leaves the position at 5, so a relative seek of +1
    // reports 6.
    EXPECT_EQ(PlatformWriteFile(fd, "ab", 2), 2);
    EXPECT_EQ(PlatformSeekFile(fd, 1, TFileSeekOrigin::Current), 6);
    // Cutting to 7 bytes keeps "012ab56"; a negative length is refused.
    EXPECT_TRUE(PlatformTruncateFile(fd, 7));
    EXPECT_FALSE(PlatformTruncateFile(fd, -1));
    PlatformCloseFile(fd);
    EXPECT_EQ(ReadFileBytes(dir_.File("data")), "012ab56");
    // Reads and writes on the invalid handle report 0 bytes.
    EXPECT_EQ(PlatformReadFile(kInvalidFileHandle, buffer, 4), 0);
    EXPECT_EQ(PlatformWriteFile(kInvalidFileHandle, buffer, 4), 0);
}

TEST_F(PlatformFiles, ReadOnlyHandlesDoNotWrite) {
    dir_.Write("data", "abc");
    const TPlatformFileHandle fd = PlatformOpenFile(dir_.WideName("data"), TFileAccess::Read, TFileShare::ReadWrite);
    ASSERT_NE(fd, kInvalidFileHandle);
    // A handle opened for Read rejects writes and truncation, and the file keeps its bytes.
    EXPECT_EQ(PlatformWriteFile(fd, "x", 1), 0);
    EXPECT_FALSE(PlatformTruncateFile(fd, 0));
    PlatformCloseFile(fd);
    EXPECT_EQ(ReadFileBytes(dir_.File("data")), "abc");
}

// Sharing is an advisory lock; a second open that conflicts fails instead of waiting.
TEST_F(PlatformFiles, SharingModesConflictLikeWindows) {
    dir_.Write("shared", "keep me");
    // Each row opens the same file twice; secondOpens says whether the second open, made while the
    // first is still held, must succeed. For example, Read with share Read then ReadWrite with
    // share None must fail, but the same second open succeeds when the first shared ReadWrite.
    const struct {
        TFileAccess firstAccess;
        TFileShare firstShare;
        TFileAccess secondAccess;
        TFileShare secondShare;
        bool secondOpens;
    } cases[] = {
        {TFileAccess::Read, TFileShare::Read, TFileAccess::Read, TFileShare::Read, true},
        {TFileAccess::Read, TFileShare::Read, TFileAccess::ReadWrite, TFileShare::None, false},
        {TFileAccess::Read, TFileShare::Read, TFileAccess::Read, TFileShare::ReadWrite, true},
        {TFileAccess::ReadWrite, TFileShare::None, TFileAccess::Read, TFileShare::Read, false},
        {TFileAccess::ReadWrite, TFileShare::Read, TFileAccess::Read, TFileShare::Read, false},
        {TFileAccess::Read, TFileShare::ReadWrite, TFileAccess::ReadWrite, TFileShare::None, true},
        {TFileAccess::Write, TFileShare::Write, TFileAccess::Read, TFileShare::Read, false},
    };
    for (const auto& c : cases) {
        const TPlatformFileHandle first = PlatformOpenFile(dir_.WideName("shared"), c.firstAccess, c.firstShare);
        ASSERT_NE(first, kInvalidFileHandle);
        const TPlatformFileHandle second = PlatformOpenFile(dir_.WideName("shared"), c.secondAccess, c.secondShare);
        // The streamed enum values identify which row failed.
        EXPECT_EQ(second != kInvalidFileHandle, c.secondOpens)
            << static_cast<int>(c.firstAccess) << "/" << static_cast<int>(c.firstShare) << " then "
            << static_cast<int>(c.secondAccess) << "/" << static_cast<int>(c.secondShare);
        // The second handle is closed even when its open failed, before the next row reopens the
        // file.
        PlatformCloseFile(second);
        PlatformCloseFile(first);
    }
    // Creating over a file that someone holds fails without emptying it.
    const TPlatformFileHandle reader = PlatformOpenFile(dir_.WideName("shared"), TFileAccess::Read, TFileShare::Read);
    ASSERT_NE(reader, kInvalidFileHandle);
    // The holder's lock must stop the create before it truncates, so the content survives.
    EXPECT_EQ(PlatformCreateFile(dir_.WideName("shared"), TFileShare::None), kInvalidFileHandle);
    EXPECT_EQ(ReadFileBytes(dir_.File("shared")), "keep me");
    PlatformCloseFile(reader);
    // Closing released the lock.
    const TPlatformFileHandle writer = PlatformCreateFile(dir_.WideName("shared"), TFileShare::None);
    EXPECT_NE(writer, kInvalidFileHandle);
    PlatformCloseFile(writer);
}

// A program started at the moment a file is closed holds a copy of its descriptor until it has started,
// and a sharing lock would stay with that copy: closing releases the lock whatever copies there are. A
// copy made with dup stands in for the starting program's.
TEST_F(PlatformFiles, ClosingReleasesTheLockWhateverCopiesOfTheDescriptorRemain) {
    dir_.Write("shared", "old");
    // Runs once with a shared lock and once with an exclusive one.
    for (const TFileShare share : {TFileShare::Read, TFileShare::None}) {
        const TPlatformFileHandle reader = PlatformOpenFile(dir_.WideName("shared"), TFileAccess::Read, share);
        ASSERT_NE(reader, kInvalidFileHandle);
        // A flock lock belongs to the open file description that dup shares, so the writer below
        // can only open if closing the handle drops the lock itself rather than waiting for the
        // last descriptor to go.
        const int copy = ::dup(reader);
        ASSERT_GE(copy, 0);
        PlatformCloseFile(reader);
        const TPlatformFileHandle writer = PlatformOpenFile(dir_.WideName("shared"), TFileAccess::ReadWrite, TFileShare::None);
        EXPECT_NE(writer, kInvalidFileHandle);
        PlatformCloseFile(writer);
        // The file is replaced, as a save that follows a load replaces it.
        EXPECT_TRUE(PlatformReplaceFile(dir_.WideName("shared"), [](TPlatformFileHandle) { return true; }));
        ::close(copy);
        // Restores the content for the next share mode.
        dir_.Write("shared", "old");
    }
}

// Other programs that take flock see the lock too.
TEST_F(PlatformFiles, LocksAreVisibleToTheFlockTool) {
    // The flock command must be present, or the checks below cannot run.
    if (!testsupport::HaveTool("command -v flock")) GTEST_SKIP() << "flock(1) not installed";
    dir_.Write("locked", "x");
    // With -n the tool fails at once instead of waiting, so a nonzero exit from system means the
    // lock is held; quotes keep the path one argument.
    const std::string probeExclusive = "flock -n -x '" + dir_.File("locked") + "' true";
    const std::string probeShared = "flock -n -s '" + dir_.File("locked") + "' true";

    TPlatformFileHandle fd = PlatformOpenFile(dir_.WideName("locked"), TFileAccess::ReadWrite, TFileShare::None);
    ASSERT_NE(fd, kInvalidFileHandle);
    // An exclusive ReadWrite/None handle blocks even a shared probe.
    EXPECT_NE(std::system(probeShared.c_str()), 0);
    PlatformCloseFile(fd);

    fd = PlatformOpenFile(dir_.WideName("locked"), TFileAccess::Read, TFileShare::Read);
    ASSERT_NE(fd, kInvalidFileHandle);
    // Read/Read is a shared lock: other shared holders may join, an exclusive one may not.
    EXPECT_EQ(std::system(probeShared.c_str()), 0);
    EXPECT_NE(std::system(probeExclusive.c_str()), 0);
    PlatformCloseFile(fd);
    // After close the exclusive probe succeeds, so no lock lingers.
    EXPECT_EQ(std::system(probeExclusive.c_str()), 0);
}

TEST_F(PlatformFiles, ExistsAndDeleteTellFilesFromFolders) {
    dir_.Write("file", "x");
    fs::create_directory(dir_.Path() / "folder");
    EXPECT_TRUE(PlatformFileExists(dir_.WideName("file")));
    // A directory does not count as a file, and neither does an empty name.
    EXPECT_FALSE(PlatformFileExists(dir_.WideName("folder")));
    EXPECT_FALSE(PlatformFileExists(dir_.WideName("missing")));
    EXPECT_FALSE(PlatformFileExists(u""));
    // Delete refuses directories and missing names, and the directory is still there afterwards.
    EXPECT_FALSE(PlatformDeleteFile(dir_.WideName("folder")));
    EXPECT_FALSE(PlatformDeleteFile(dir_.WideName("missing")));
    EXPECT_TRUE(PlatformDeleteFile(dir_.WideName("file")));
    EXPECT_FALSE(fs::exists(dir_.Path() / "file"));
    EXPECT_TRUE(fs::exists(dir_.Path() / "folder"));
}

}  // namespace
}  // namespace brinvale
