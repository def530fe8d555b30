// Rendering through the interface object's render command, as the settings preview does: every page of a
// file, or its first page, at a resolution, into a BMP stream. Reports the process's peak memory too.
// Usage: bench_render [benchmark flags] DPI FILE...
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/core/Dravik0816.h"
#include "platform/PlatformStream.h"

namespace {

using namespace brinvale;

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Render(benchmark::State& State, const std::string& Path, double Dpi, bool AllPages) {
    int32_t pages = 0;
    for (auto _ : State) {
        TDravik0816 dravik;
        if (!dravik.LoadFromFile(std::u16string(Path.begin(), Path.end()), u"")) State.SkipWithError("load failed");
        pages = AllPages ? dravik.GetPageCount() : 1;
        for (int32_t page = 1; page <= pages; ++page) {
            TMemoryStream stream;
            dravik.RenderPageImage(Dpi, page, 0, stream);
            if (!dravik.RenderErrorText().empty()) State.SkipWithError(dravik.RenderErrorText().c_str());
            benchmark::DoNotOptimize(stream.Bytes().data());
        }
    }
    State.counters["pages"] = pages;
    State.counters["peak_MB"] = PeakMegabytes();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [benchmark flags] DPI FILE...\n", argv[0]);
        return 2;
    }
    const double dpi = std::atof(argv[1]);
    static std::vector<std::string> files(argv + 2, argv + argc);
    for (const std::string& file : files) {
        const std::string leaf = file.substr(file.find_last_of('/') + 1) + "/" + argv[1] + "dpi";
        benchmark::RegisterBenchmark(("FirstPage/" + leaf).c_str(), Render, file, dpi, false)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AllPages/" + leaf).c_str(), Render, file, dpi, true)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
