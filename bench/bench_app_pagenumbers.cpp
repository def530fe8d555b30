// The page numbers' speed: one preview of the settings dialog (the sample page built, stamped and rendered
// at 72 dpi into the image the dialog shows), which must stay well inside a click's time; and the batch's
// page-number step on a whole file (load, number every page, save, in memory), for comparison with
// `qpdf IN --overlay STAMP --repeat=1 -- OUT`.
// Usage: bench_app_pagenumbers [benchmark flags] FILE
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/PagePreview.h"
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

namespace {

using namespace brinvale;

std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A click on each of the nine positions in turn, with margins and a colour, as the dialog asks.
void Preview(benchmark::State& State) {
    TPageNumberJob job;
    job.Margins = {36, 36, 36, 36};
    job.Red = 0x1F;
    job.Blue = 0xBF;
    size_t click = 0;
    for (auto _ : State) {
        job.Position = PositionOfIndex(click++ % kPositionButtonNames.size());
        const TPreview preview = RenderPageNumberPreview(job);
        if (preview.Image.isNull()) State.SkipWithError("no image");
        benchmark::DoNotOptimize(preview.Image.constBits());
    }
}

// A preview in an installed font, which the engine adds embedded for every preview: a Latin family, and a
// Japanese one whose font file is several megabytes.
void PreviewInstalledFont(benchmark::State& State, const std::u16string& Family) {
    TPageNumberJob job;
    job.Font = {-1, Family};
    job.Margins = {36, 36, 36, 36};
    for (auto _ : State) {
        const TPreview preview = RenderPageNumberPreview(job);
        if (preview.Image.isNull()) State.SkipWithError("no image");
        benchmark::DoNotOptimize(preview.Image.constBits());
    }
}

// The two halves of a preview apart: the engine's render of an already stamped sample page (72 dpi into
// the BMP stream, then the image the dialog shows), which is where the time goes.
void PreviewRenderOnly(benchmark::State& State) {
    TDravik0816 pdf;
    pdf.AddBuiltInFont(4);
    pdf.SetTextSize(72);
    pdf.DrawTextAt(306, 36, u"1");
    for (auto _ : State) {
        TMemoryStream stream;
        pdf.RenderPageImage(kPreviewDPI, 1, 0, stream);
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar*>(stream.Bytes().data()), static_cast<int>(stream.Bytes().size()), "BMP");
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The stored settings of a user who numbers pages in Helvetica 10 at the bottom right.
TPageNumberJob BatchJob() {
    std::map<std::u16string_view, std::u16string_view> values;
    for (const auto& value : kPageNumberDefaults) values[value.Name] = value.Value;
    values[u"FontPgNum"] = u"4";
    values[u"SizePgNum"] = u"2";
    values[u"wWPosition"] = u"SpeedButtonBR";
    values[u"RightMargin"] = u"36";
    values[u"BottomMargin"] = u"24";
    return StoredPageNumberJob([&](std::u16string_view Name) {
        const auto found = values.find(Name);
        return found == values.end() ? std::u16string() : std::u16string(found->second);
    });
}

void NumberEveryPage(benchmark::State& State, const std::string& File) {
    const TPageNumberJob job = BatchJob();
    for (auto _ : State) {
        TDravik0816 pdf;
        TMemoryStream in(File);
        if (!pdf.LoadFromStream(in, u"")) State.SkipWithError("load failed");
        const TStampResult stamped = StampPageNumbers(pdf, job);
        TMemoryStream out;
        if (!pdf.CurrentDocument()->SaveToStream(out)) State.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.Bytes().size());
        State.counters["pages"] = stamped.PagesNumbered;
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
    benchmark::RegisterBenchmark("PreviewBuildAndRender", Preview)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PreviewDejaVuSans", PreviewInstalledFont, std::u16string(u"DejaVu Sans"))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PreviewIPAMincho", PreviewInstalledFont, std::u16string(u"IPAMincho"))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PreviewRenderOnly", PreviewRenderOnly)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PageNumberStep", NumberEveryPage, file)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
