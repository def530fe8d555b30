// A stand-in for Quorlin.exe with the same contract, for the batch tests: when the print job is for the
// virtual printer it writes a fixture PDF to "OutputFile" instead of converting anything.
//
// Environment:
//   BRINVALE_FAKE_QUORLIN_LOG   append what the helper saw (arguments, default printer, the driver's values)
//   BRINVALE_FAKE_QUORLIN_MODE  pdf (default), none (write nothing), text (write a file that is no PDF),
//                               old (write the PDF dated an hour back), exit=N (write nothing, exit with N)
//   BRINVALE_FAKE_QUORLIN_GATE  write its process id to GATE.waiting, then wait until GATE exists before writing
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "helper/QuorlinConvert.h"
#include "platform/PlatformProfile.h"
#include "platform/PlatformRegistry.h"

namespace {

using namespace brinvale;
namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string DriverValue(std::u16string_view name) {
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        return registry.OpenKey(kDriverSettingsKey, false) ? Utf16ToUtf8(registry.ReadString(name)) : "<no key>";
    } catch (const ERegistryException&) {
        return "<unreadable>";
    }
}

void Log(int argc, char** argv) {
    const std::string logPath = Env("BRINVALE_FAKE_QUORLIN_LOG");
    if (logPath.empty()) return;
    std::ofstream log(logPath, std::ios::app);
    log << "argc=" << argc << "\n";
    for (int i = 1; i < argc; ++i) log << "arg=" << argv[i] << "\n";
    log << "printer=" << Utf16ToUtf8(GetDefaultPrinterName()) << "\n"
        << "bypass=" << DriverValue(u"BypassSaveAs") << "\n"
        << "output=" << DriverValue(u"OutputFile") << "\n"
        << "end\n";
}

// The bound only turns a broken test into a failure instead of a hang.
void WaitForGate() {
    const std::string gate = Env("BRINVALE_FAKE_QUORLIN_GATE");
    if (gate.empty()) return;
    std::ofstream(gate + ".waiting") << ::getpid() << '\n';
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(gate) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool WriteThroughTemporary(const fs::path& pdfPath, const std::string& bytes) {
    const fs::path temp = pdfPath.parent_path() / (".fake-" + pdfPath.filename().native());
    std::ofstream(temp, std::ios::binary) << bytes;
    return MoveFileAtomically(temp, pdfPath);
}

std::string Fixture() {
    std::ifstream in(std::string(BRINVALE_FIXTURES) + "/app/one-page.pdf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    Log(argc, argv);
    if (argc != 2) return kExitUsage;
    std::string reason;
    const auto pdfPath = PdfPathOfPrintJob(reason);
    if (!pdfPath) return kExitNotForUs;
    WaitForGate();
    const std::string mode = Env("BRINVALE_FAKE_QUORLIN_MODE");
    if (mode == "none") return kExitConverted;
    if (mode.rfind("exit=", 0) == 0) return std::atoi(mode.c_str() + 5);
    if (!WriteThroughTemporary(*pdfPath, mode == "text" ? "This is not a PDF file.\n" : Fixture()))
        return kExitMoveFailed;
    if (mode == "old") {
        const time_t hourAgo = std::time(nullptr) - 3600;
        const utimbuf times{hourAgo, hourAgo};
        ::utime(pdfPath->c_str(), &times);
    }
    return kExitConverted;
}
