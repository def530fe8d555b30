/*
 * Tests opening streams and raw handles from UTF-16 paths under mode and share flags, checking
 * that files exist or can be deleted, and splitting a path into its name and folder. Each fixture
 * test works in its own temporary directory. It writes files there, opens them through the
 * functions under test and reads the bytes back straight from disk. A failed open is expected to
 * raise EFCreateError, and a refused size change to raise EOSError.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "pdf/core/DravikExtraFiles.h"
#include "platform/PlatformErrors.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

class WideFiles : public ::testing::Test {
protected:
    // The directory lasts for one test; Write, WideName, File and Path all resolve names inside
    // it.
    testsupport::TTempDir dir_{"wide-files"};
};

TEST_F(WideFiles, CreateModeTruncatesAnExistingFile) {
    // The file already holds text, so the test proves that fmCreate truncates rather than only
    // creating a new file.
    dir_.Write("out.pdf", "old contents");
    {
        // The inner scope destroys the stream before the file is read back from disk.
        auto stream = OpenWideFileStream(dir_.WideName("out.pdf"), fmCreate);
        EXPECT_EQ(stream->GetSize(), 0);
        stream->WriteString("new");
    }
    EXPECT_EQ(ReadFileBytes(dir_.File("out.pdf")), "new");
}

TEST_F(WideFiles, OpeningAMissingFileRaisesEFCreateError) {
    try {
        // A missing file opened for reading must raise, and the message text is only "Error".
        OpenWideFileStream(dir_.WideName("missing.pdf"), fmOpenRead | fmShareDenyWrite);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Error");
    }
    EXPECT_FALSE(fs::exists(dir_.Path() / "missing.pdf"));  // opening never creates
    // The constructor itself raises when the parent directory is absent, even in create mode.
    EXPECT_THROW(TDravikWideFileStream(dir_.WideName("no/such/dir.pdf"), fmCreate), EFCreateError);
}

TEST_F(WideFiles, StreamReadsWritesSeeksAndSizes) {
    auto stream = OpenWideFileStream(dir_.WideName("data"), fmCreate);
    stream->WriteString("0123456789");
    EXPECT_EQ(stream->GetPosition(), 10);
    // Seek returns the new position: 10 from the end minus 4 gives 6, and 6 moved back 2 gives 4.
    EXPECT_EQ(stream->Seek(-4, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(stream->Seek(-2, TSeekOrigin::soCurrent), 4);
    char buffer[8] = {};
    // Eight bytes are asked for at position 4, but only 6 remain, so 6 come back; the next read at
    // the end returns 0.
    EXPECT_EQ(stream->Read(buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(stream->Read(buffer, 8), 0);

    // Shrinking leaves the position at the new end.
    stream->SetSize(4);  // moves to the new end
    EXPECT_EQ(stream->GetPosition(), 4);
    EXPECT_EQ(stream->GetSize(), 4);
    stream->SetSize(6);  // growing fills with zero bytes
    stream->SetPosition(0);
    EXPECT_EQ(stream->Read(buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, 6), std::string("0123\0\0", 6));
    EXPECT_THROW(stream->SetSize(-1), EOSError);
}

TEST_F(WideFiles, SetSizeOnAReadOnlyStreamRaisesEOSError) {
    dir_.Write("ro", "abc");
    auto stream = OpenWideFileStream(dir_.WideName("ro"), fmOpenRead | fmShareDenyNone);
    // Writing to a read-only stream reports 0 bytes written instead of raising; only SetSize
    // raises, and the file keeps "abc".
    EXPECT_EQ(stream->Write("x", 1), 0);
    EXPECT_THROW(stream->SetSize(1), EOSError);
    EXPECT_EQ(ReadFileBytes(dir_.File("ro")), "abc");
}

TEST_F(WideFiles, ReadsARealPdfByteForByte) {
    const std::string path = std::string(BRINVALE_FIXTURES) + "/qpdf-corpus/V4.pdf";
    // The narrow path is widened char by char, which keeps its text only while the path bytes are
    // ASCII.
    auto stream = OpenWideFileStream(std::u16string(path.begin(), path.end()), fmOpenRead | fmShareDenyWrite);
    TMemoryStream copy;
    // A count of 0 copies the whole stream, so the copy must match the file byte for byte.
    copy.CopyFrom(*stream, 0);
    EXPECT_EQ(copy.Bytes(), ReadFileBytes(path));
}

TEST_F(WideFiles, WideFileOpenRefusesModesOutOfRange) {
    dir_.Write("f", "x");
    const uint32_t refused[] = {3, 0x50, 0x52, fmCreate, 0xF0};
    // WideFileOpen answers every refused mode with kInvalidFileHandle instead of raising; fmCreate
    // is among them, though the stream opener accepts it.
    for (uint32_t mode : refused) EXPECT_EQ(WideFileOpen(dir_.WideName("f"), mode), kInvalidFileHandle) << mode;
    const uint32_t accepted[] = {fmOpenRead, fmOpenWrite | fmShareExclusive, fmOpenReadWrite | fmShareDenyNone,
                                 fmOpenRead | fmShareDenyRead};
    for (uint32_t mode : accepted) {
        const TPlatformFileHandle h = WideFileOpen(dir_.WideName("f"), mode);
        EXPECT_NE(h, kInvalidFileHandle) << mode;
        // Each handle is closed so later opens of the same file meet no sharing conflict.
        PlatformCloseFile(h);
    }
}

// What a load (read, deny write) and a save (create) do to each other while both are open.
TEST_F(WideFiles, LoadAndSaveOfTheSameFileExcludeEachOther) {
    dir_.Write("doc.pdf", "%PDF-1.4");
    {
        auto loadA = OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenRead | fmShareDenyWrite);
        auto loadB = OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenRead | fmShareDenyWrite);
        // While two deny-write loads are open, both a create and an exclusive open fail.
        EXPECT_THROW(OpenWideFileStream(dir_.WideName("doc.pdf"), fmCreate), EFCreateError);
        EXPECT_THROW(OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenReadWrite | fmShareExclusive), EFCreateError);
        // The failed create left the contents untouched.
        EXPECT_EQ(ReadFileBytes(dir_.File("doc.pdf")), "%PDF-1.4");
    }
    {
        auto save = OpenWideFileStream(dir_.WideName("doc.pdf"), fmCreate);
        // The open save holds write access, so a reader that denies writing is refused, while a
        // reader that denies nothing is let in.
        EXPECT_THROW(OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenRead | fmShareDenyWrite), EFCreateError);
        EXPECT_NO_THROW(OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenRead | fmShareDenyNone));
    }
    // Once every earlier stream is gone, an exclusive open succeeds again.
    EXPECT_NO_THROW(OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenReadWrite | fmShareExclusive));
}

TEST_F(WideFiles, CreateExistsAndDelete) {
    // The raw handle returned here must be closed by the caller.
    const TPlatformFileHandle h = WideFileCreateDefault(dir_.WideName("made"));
    ASSERT_NE(h, kInvalidFileHandle);
    PlatformCloseFile(h);
    fs::create_directory(dir_.Path() / "folder");
    EXPECT_TRUE(WideFileExists(dir_.WideName("made")));
    EXPECT_TRUE(FindWideFile(dir_.WideName("made")));
    // A directory does not count as an existing file.
    EXPECT_FALSE(WideFileExists(dir_.WideName("folder")));
    EXPECT_FALSE(WideFileExists(dir_.WideName("m*")));  // names are literal, not patterns
    EXPECT_TRUE(WideDeleteFile(dir_.WideName("made")));
    EXPECT_FALSE(WideFileExists(dir_.WideName("made")));
    // Deleting a file that is already gone returns false.
    EXPECT_FALSE(WideDeleteFile(dir_.WideName("made")));
}

// Both backslash and slash count as separators, and so does the colon after a drive letter; the
// folder keeps its trailing separator, the name is what follows it, and an empty path gives two
// empty parts.
TEST(WideExtract, FileNameAndPathSplitAtTheLastSeparator) {
    const struct {
        std::u16string path, name, folder;
    } cases[] = {
        {u"C:\\dir\\file.pdf", u"file.pdf", u"C:\\dir\\"},
        {u"C:file", u"file", u"C:"},
        {u"file", u"file", u""},
        {u"", u"", u""},
        {u"dir\\", u"", u"dir\\"},
        {u"/home/user/r\u00e9sum\u00e9.pdf", u"r\u00e9sum\u00e9.pdf", u"/home/user/"},
        {u"/a\\b/c", u"c", u"/a\\b/"},
        {u"\\\\server\\share\\x.pdf", u"x.pdf", u"\\\\server\\share\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideExtractFileName(c.path), c.name);
        EXPECT_EQ(WideExtractFilePath(c.path), c.folder);
    }
}

}  // namespace
}  // namespace brinvale
