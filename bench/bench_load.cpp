// Loading whole files: the load itself (header, cross-reference sections, object table, page tree), and the
// load followed by reading every object and decoding every stream.
// Usage: bench_load [benchmark flags] FILE...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/core/DravikDocument.h"

namespace {

using namespace brinvale;

std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Load(benchmark::State& State, const std::string& Bytes) {
    for (auto _ : State) {
        TPDFDocument doc;
        if (doc.LoadFromString(Bytes, u"") != TPDFDocument::LoadOK) State.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc.PageTree()->GetPageCount());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Bytes.size()));
}

void LoadAndTouch(benchmark::State& State, const std::string& Bytes) {
    int64_t objects = 0;
    for (auto _ : State) {
        TPDFDocument doc;
        if (doc.LoadFromString(Bytes, u"") != TPDFDocument::LoadOK) State.SkipWithError("load failed");
        for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
            TPDFObject* body = doc.IndirectObject(i)->GetObject();
            if (auto* stream = PDFCast<TPDFStream>(body)) benchmark::DoNotOptimize(stream->GetDecodedData());
        }
        objects = doc.IndirectCount();
    }
    State.counters["objects"] = static_cast<double>(objects);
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
    for (int i = 1; i < argc; ++i) {
        const std::string& bytes = files[static_cast<size_t>(i - 1)];
        const std::string leaf = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        benchmark::RegisterBenchmark(("Load/" + leaf).c_str(), Load, bytes)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadAndTouch/" + leaf).c_str(), LoadAndTouch, bytes)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
