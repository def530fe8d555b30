// JBIG2 Huffman tables: custom table segments, symbol ID code tables, and decoding with them and with the
// standard tables.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/image/DravikJBIG2Internal.h"

using namespace brinvale;
using namespace brinvale::jbig2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Byte 0: bits 0-3 a standard table (1-15), bit 4 custom table first, bit 5 symbol ID table; then data.
    if (size < 1) return 0;
    TStreamReader reader(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    THuffmanDecoder huffman(reader);
    try {
        THuffmanTable table = StandardHuffmanTable(data[0] % 15 + 1);
        if (data[0] & 0x10) table = ReadCustomHuffmanTable(reader, TJBIG2Limits::ForFuzzing());
        if (data[0] & 0x20) table = ReadSymbolIDTable(huffman, 1 + (data[0] >> 6) * 100);
        for (int i = 0; i < 1000; ++i) {
            int64_t value = 0;
            huffman.DecodeValue(table, value);
        }
    } catch (const EJBIG2Error&) {
    }
    return 0;
}
