#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <future>

#include "platform/PlatformRegistry.h"
#include "platform/PlatformShell.h"
#include "platform/PlatformTestSupport.h"

namespace brinvale {
namespace {

using testing::TTempDir;
using testing::WriteFile;
using testing::WriteScript;

constexpr std::array<std::u16string_view, 2> kAllowed = {u"https://brinvale.example/larkspan/guide",
                                                         u"https://brinvale.example/ghostscript"};

// The viewer is a script that writes what it was given into a FIFO, so a test reads exactly what would have
// reached xdg-open, and no real viewer starts.
class ShellTest : public ::testing::Test {
protected:
    TTempDir dir_;
    std::filesystem::path fifo_ = dir_.Path() / "viewer-arguments";
    int reader_ = testing::OpenFifoReader(fifo_);
    std::string viewer_ =
        WriteScript(dir_.Path() / "viewer", "printf '%s\\0' \"$@\" > '" + fifo_.native() + "'").native();

    ~ShellTest() override { ::close(reader_); }

    std::string ViewerGot() { return testing::ReadFifoUntilClosed(reader_); }
};

TEST_F(ShellTest, OpensAnAllowedAddressAsItIs) {
    ASSERT_GE(reader_, 0);
    ASSERT_TRUE(ShellOpen(kAllowed[1], kAllowed, viewer_));
    EXPECT_EQ(ViewerGot(), "https://brinvale.example/ghostscript" + std::string(1, '\0'));
}

TEST_F(ShellTest, OpensAnExistingFolderByItsResolvedPath) {
    ASSERT_GE(reader_, 0);
    const auto folder = dir_.Path() / "Output PDFs $(x)";
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_directory_symlink(folder, dir_.Path() / "link");
    const std::string asked = (dir_.Path() / "link" / "sub" / "..").native();
    ASSERT_TRUE(ShellOpen(Utf8ToUtf16(asked), kAllowed, viewer_));
    EXPECT_EQ(ViewerGot(), std::filesystem::canonical(folder).native() + std::string(1, '\0'));
}

TEST_F(ShellTest, RefusesEverythingElse) {
    WriteFile(dir_.Path() / "report.pdf", "%PDF-1.4\n");
    const std::u16string missing = Utf8ToUtf16((dir_.Path() / "missing").native());
    const std::u16string file = Utf8ToUtf16((dir_.Path() / "report.pdf").native());
    const std::u16string_view cases[] = {
        u"",
        missing,
        file,
        u"https://brinvale.example/ghostscript/",
        u"HTTPS://brinvale.example/ghostscript",
        u"https://brinvale.example/larkspan/guide?x=1",
        u"https://elsewhere.example/",
        u"file:///etc",
        u"--help",
    };
    for (const auto target : cases) EXPECT_FALSE(ShellOpen(target, kAllowed, viewer_)) << Utf16ToUtf8(target);
    EXPECT_FALSE(ShellOpen(kAllowed[0], {}, viewer_)) << "nothing is allowed by default";
}

TEST_F(ShellTest, TheViewersAnswerComesBack) {
    // xdg-open ends with 3 when no tool can open the target, 4 when opening failed.
    for (const auto& [status, opened] : std::vector<std::pair<int, bool>>{{0, true}, {3, false}, {4, false}}) {
        const std::string viewer =
            WriteScript(dir_.Path() / ("viewer-" + std::to_string(status)), "exit " + std::to_string(status)).native();
        std::promise<bool> answer;
        auto told = answer.get_future();
        ASSERT_TRUE(ShellOpen(kAllowed[0], kAllowed, viewer, [&](bool ok) { answer.set_value(ok); }));
        ASSERT_EQ(told.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(told.get(), opened) << status;
    }
}

TEST_F(ShellTest, AViewerThatCannotStartIsAFailure) {
    EXPECT_FALSE(ShellOpen(Utf8ToUtf16(dir_.Path().native()), kAllowed, "brinvale-no-such-viewer"));
    EXPECT_FALSE(ShellOpen(kAllowed[0], kAllowed, (dir_.Path() / "missing-viewer").native()));
}

}  // namespace
}  // namespace brinvale
