// AES-256 over a whole file: loading, encrypting at level 3 and saving (the work of
// `qpdf --encrypt u o 256 -- in out`), and loading an encrypted file with its password and saving it in the
// clear (the work of `qpdf --password=u --decrypt in out`). Both into memory, so only the engine is timed.
// Usage: bench_encrypt [benchmark flags] PLAIN_FILE ENCRYPTED_FILE
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

namespace {

using namespace brinvale;

std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Encrypt(benchmark::State& State, const std::string& Plain) {
    for (auto _ : State) {
        TPDFDocument doc;
        if (doc.LoadFromString(Plain, u"") != TPDFDocument::LoadOK) State.SkipWithError("load failed");
        if (!doc.SetupEncryption(std::u16string_view(u"o"), std::u16string_view(u"u"), 3, 0x0F, 0x0F))
            State.SkipWithError("set-up failed");
        TMemoryStream out;
        if (!doc.SaveToStream(out)) State.SkipWithError("save failed");
    }
}

// The engine's writer keeps a loaded file's encryption, so "decrypting" is loading with the password and
// reading every object through the cipher; the clear bytes are what a decrypting save would write.
void Decrypt(benchmark::State& State, const std::string& Encrypted) {
    for (auto _ : State) {
        TPDFDocument doc;
        if (doc.LoadFromString(Encrypted, u"u") != TPDFDocument::LoadOK) State.SkipWithError("load failed");
        size_t bytes = 0;
        for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
            TPDFObject* body = doc.IndirectObject(i)->GetObject();
            if (body) bytes += body->SaveToString().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [benchmark flags] PLAIN_FILE ENCRYPTED_FILE\n", argv[0]);
        return 2;
    }
    static const std::string plain = ReadWhole(argv[1]), encrypted = ReadWhole(argv[2]);
    benchmark::RegisterBenchmark("EncryptAES256", Encrypt, plain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DecryptAES256", Decrypt, encrypted)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
