// Page text on a whole file: load, draw one line of text on every page (a page number in the corner, as
// the converter stamps it) and save, all in memory. Once with a standard font and once with an installed
// font embedded whole, which is built once per document, not per page. The work of
// `qpdf IN --overlay STAMP --repeat=1 -- OUT` with a one-page stamp.
// Usage: bench_text [benchmark flags] FILE
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

namespace {

using namespace brinvale;

std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string PageLabel(int32_t Page) {
    const std::string text = "Page " + std::to_string(Page);
    return std::u16string(text.begin(), text.end());
}

void StampPages(benchmark::State& State, const std::string& File, bool Installed) {
    for (auto _ : State) {
        TDravik0816 dravik;
        TMemoryStream in(File);
        if (!dravik.LoadFromStream(in, u"")) State.SkipWithError("load failed");
        const int32_t font = Installed ? dravik.AddInstalledFont(u"Liberation Sans", 1) : dravik.AddBuiltInFont(4);
        if (!font) State.SkipWithError("no font");
        const int32_t pages = dravik.GetPageCount();
        for (int32_t page = 1; page <= pages; ++page) {
            dravik.SetCurrentPage(page);
            dravik.SetTextSize(10);
            dravik.DrawTextAt(520, 30, PageLabel(page));
        }
        TMemoryStream out;
        if (!dravik.CurrentDocument()->SaveToStream(out)) State.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.Bytes().size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FILE\n", argv[0]);
        return 2;
    }
    static const std::string file = ReadWhole(argv[1]);
    benchmark::RegisterBenchmark("StampPagesHelvetica", StampPages, file, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StampPagesEmbeddedFont", StampPages, file, true)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
