// JBIG2 decoding of whole streams into a packed 1-bit page (the work of `jbig2dec -t pbm`, less writing the
// file). One benchmark per stream given; stand-alone files and embedded streams alike.
// Usage: bench_jbig2 [benchmark flags] FILE...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/image/DravikJBIG2.h"

namespace {

using namespace brinvale;

std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Decode(benchmark::State& State, const std::string* Data) {
    for (auto _ : State) {
        const TJBIG2PackedPage page = DecodeJBIG2Page(*Data);
        if (!page.Ok) State.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(page.Bits.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FILE...\n", argv[0]);
        return 2;
    }
    static std::vector<std::string> streams;
    streams.reserve(size_t(argc));
    for (int i = 1; i < argc; ++i) {
        streams.push_back(ReadWhole(argv[i]));
        const std::string name = std::filesystem::path(argv[i]).filename().string();
        benchmark::RegisterBenchmark(name.c_str(), Decode, &streams.back())->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
