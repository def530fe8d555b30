// batchrun OUTDIR WORKBOOK...: the batch of the main window's "Create PDF" without a window, for timing it
// and trying it on real and broken workbooks from a shell. It checks what the button checks (an output
// folder that exists, the virtual printer installed), then runs the same batch: the stored settings, the
// printing helper per workbook (Quorlin.exe of this program's folder first, then PATH) and the
// post-processing. Each workbook's final status is printed with the time it took and, for a failure, the
// reason; then the completion message. Ctrl-C stops the batch as closing the window does.
//
// Exit codes: 0 every workbook done, 1 some failed, 2 the batch did not start, 3 stopped or ended by a
// failure.
//
// For tests: with BRINVALE_BATCHRUN_SAVE_GATE=GATE in the environment, every save of a PDF stops while its
// temporary file is in the output folder; it writes GATE.waiting and goes on once GATE exists.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/BatchConversion.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformRegistry.h"
#include "tests/app/ForwardingEditor.h"

namespace {

using namespace brinvale;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The engine's editor, whose save stops at the gate: the engine saves into a private file, and the platform's
// replace, which the engine's own save goes through, puts that in place with the stop inside.
class TGatedSaveEditor : public testing::TForwardingEditor {
public:
    explicit TGatedSaveEditor(fs::path gate) : gate_(std::move(gate)) {}

    int SaveToFile(std::u16string_view FileName) override {
        std::string staged = (fs::temp_directory_path() / "batchrun-save-XXXXXX").native();
        const int fd = ::mkstemp(staged.data());
        if (fd < 0) return 0;
        ::close(fd);
        const bool saved = TForwardingEditor::SaveToFile(Utf8ToUtf16(staged)) == 1;
        std::ifstream in(staged, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(staged);
        if (!saved) return 0;
        const auto writeAndWait = [&](TPlatformFileHandle handle) {
            const auto size = static_cast<int32_t>(bytes.size());
            if (PlatformWriteFile(handle, bytes.data(), size) != size) return false;
            std::ofstream(gate_.native() + ".waiting") << ::getpid() << '\n';
            // The bound only ends a forgotten gate.
            const auto deadline = Clock::now() + std::chrono::minutes(10);
            while (!fs::exists(gate_) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        };
        return PlatformReplaceFile(FileName, writeAndWait) ? 1 : 0;
    }

private:
    fs::path gate_;
};

std::string Seconds(Clock::duration time) {
    char text[32];
    const double seconds = std::chrono::duration<double>(time).count();
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2).ptr;
    return std::string(text, end) + " s";
}

class TPrintingView : public IBatchView {
public:
    explicit TPrintingView(const std::vector<std::u16string>& workbooks) : workbooks_(workbooks), started_(workbooks.size()) {}

    void SelectItem(int) override {}
    void SetItemStatus(int Index, std::u16string Status) override {
        if (Status == kStatusConverting) started_[static_cast<size_t>(Index)] = Clock::now();
        last_ = Utf16ToUtf8(Status);
    }
    void ShowBatchMessage(TMessageKind, std::u16string Text, std::u16string Caption) override {
        std::printf("%s: %s\n", Utf16ToUtf8(Caption).c_str(), Utf16ToUtf8(Text).c_str());
        std::fflush(stdout);
    }
    void ItemFinished(int Index, TItemFailure Failure, std::u16string Reason) override {
        const auto index = static_cast<size_t>(Index);
        std::string line = std::to_string(index + 1) + "/" + std::to_string(workbooks_.size()) + " " + last_ + " " +
                           Seconds(Clock::now() - started_[index]) + " " + Utf16ToUtf8(workbooks_[index]);
        if (Failure != TItemFailure::None) line += ": " + Utf16ToUtf8(Reason);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        ++failed_[Failure != TItemFailure::None];
    }

    int Failed() const { return failed_[1]; }

private:
    const std::vector<std::u16string>& workbooks_;
    std::vector<Clock::time_point> started_;
    std::string last_;
    int failed_[2] = {0, 0};
};

TProcessStop* batchStop = nullptr;

extern "C" void StopBatch(int) {
    if (batchStop) batchStop->Request();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: batchrun OUTDIR WORKBOOK...\n");
        return 2;
    }
    std::error_code error;
    const std::u16string outputDirectory = Utf8ToUtf16(argv[1]);
    if (!fs::is_directory(argv[1], error)) {
        std::fprintf(stderr, "batchrun: no output folder %s\n", argv[1]);
        return 2;
    }
    if (!IsPrinterInstalled(kPrinterName)) {
        std::fprintf(stderr, "batchrun: the printer %s is not installed (run brinvale-register)\n",
                     Utf16ToUtf8(kPrinterName).c_str());
        return 2;
    }
    // The window's list holds full paths.
    std::vector<std::u16string> workbooks;
    for (int i = 2; i < argc; ++i) workbooks.push_back(Utf8ToUtf16(fs::absolute(argv[i], error).native()));

    TProcessStop stop;
    batchStop = &stop;
    struct sigaction action{};
    action.sa_handler = StopBatch;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    TPrintingView view(workbooks);
    const auto started = Clock::now();
    bool whole = false;
    try {
        TBatchOptions options;
        if (const char* gate = std::getenv("BRINVALE_BATCHRUN_SAVE_GATE"); gate && *gate)
            options.EditorFactory = [gate] { return std::make_unique<TGatedSaveEditor>(gate); };
        TBatchConversion batch(view, std::move(options));
        whole = batch.Run(workbooks, outputDirectory, stop);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "batchrun: Error: %s\n", failure.what());
    }
    std::printf("%zu workbooks in %s\n", workbooks.size(), Seconds(Clock::now() - started).c_str());
    if (!whole) return 3;
    return view.Failed() ? 1 : 0;
}
