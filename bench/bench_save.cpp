// Loading and saving whole files: the load followed by a save into memory, and the whole round trip from one
// file on disk to another (read, load, save through a temporary file, flush, rename), the work that
// `qpdf in out` and `mutool clean in out` do.
// Usage: bench_save [benchmark flags] FILE...
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

namespace {

using namespace brinvale;

std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void LoadAndSave(benchmark::State& State, const std::string& Bytes) {
    int64_t written = 0;
    for (auto _ : State) {
        TPDFDocument doc;
        if (doc.LoadFromString(Bytes, u"") != TPDFDocument::LoadOK) State.SkipWithError("load failed");
        TMemoryStream out;
        if (!doc.SaveToStream(out)) State.SkipWithError("save failed");
        written = static_cast<int64_t>(out.Bytes().size());
    }
    State.counters["written_bytes"] = static_cast<double>(written);
}

void FileToFile(benchmark::State& State, const std::string& Source, const std::string& Target) {
    const std::u16string target(Target.begin(), Target.end());
    for (auto _ : State) {
        TPDFDocument doc;
        if (doc.LoadFromString(ReadWhole(Source), u"") != TPDFDocument::LoadOK) State.SkipWithError("load failed");
        if (!doc.SaveToFile(target)) State.SkipWithError("save failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FILE...\n", argv[0]);
        return 2;
    }
    // The files stay alive for the whole run; the benchmarks borrow them.
    static std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(ReadWhole(argv[i]));
    const std::string outDir = std::filesystem::temp_directory_path() / ("bench-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(outDir);
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string leaf = path.substr(path.find_last_of('/') + 1);
        benchmark::RegisterBenchmark(("LoadAndSave/" + leaf).c_str(), LoadAndSave, files[static_cast<size_t>(i - 1)])
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FileToFile/" + leaf).c_str(), FileToFile, path, outDir + "/" + leaf)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(outDir);
    return 0;
}
