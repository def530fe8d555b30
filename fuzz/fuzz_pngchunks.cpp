// The PNG chunk reader on arbitrary bytes: it walks the chunks of a file it only edits in place, so every
// length it reads must be checked against the bytes there.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/image/DravikPNG.h"
#include "platform/PlatformStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    brinvale::TMemoryStream stream(std::string(reinterpret_cast<const char*>(Data), Size));
    brinvale::TPNGReader reader;
    reader.LoadFromStream(stream);
    // The positions it reports lie inside the file.
    if (reader.PaletteStart < 0 || reader.PaletteStart > int64_t(Size) || reader.DataStart > int64_t(Size) ||
        reader.TransparencyStart > int64_t(Size))
        __builtin_trap();
    return 0;
}
