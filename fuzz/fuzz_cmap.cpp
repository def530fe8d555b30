// Shown bytes of a CID font from hostile data: the predefined CMap picked by the first byte splits the
// rest into codes by its codespaces and gives each its CID and text, and the CID-font routines turn codes
// into text. Nothing may crash, hang or read past the data, and every code takes at least one byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/core/DravikCMap.h"

using namespace brinvale;

namespace {

constexpr std::string_view kCMapNames[] = {"Identity-H",    "90ms-RKSJ-H",    "90msp-RKSJ-H", "GBK-EUC-H",
                                           "UniJIS-UCS2-H", "UniGB-UCS2-H",   "UniCNS-UTF16-H", "KSCms-UHC-V",
                                           "H",             "UniJIS-UTF16-V", "Unknown"};
constexpr std::string_view kOrderings[] = {"Adobe-Japan1-6", "Adobe-Identity-0", "Adobe-GB1-5", "Adobe-Korea1-2"};

uint32_t CodeAt(std::string_view Data, size_t At) {
    uint32_t Code = 0;
    for (size_t I = 0; I < 4 && At + I < Data.size(); ++I) Code = Code << 8 | static_cast<unsigned char>(Data[At + I]);
    return Code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
    const std::string_view Data(reinterpret_cast<const char*>(Bytes), Size);
    if (Data.empty()) return 0;
    const std::string_view CMapName = kCMapNames[static_cast<unsigned char>(Data[0]) % std::size(kCMapNames)];
    const std::string_view Ordering = kOrderings[static_cast<unsigned char>(Data[0]) / 16 % std::size(kOrderings)];
    (void)CIDCodeToUnicode(CMapName, Ordering, CodeAt(Data, 1));
    // The predefined CMap splits the same bytes by its codespaces; each code's CID has a text or none.
    if (const auto Map = PredefinedCMap(CMapName)) {
        const std::string_view Shown = Data.substr(1, 256);
        size_t Pos = 0, Count = 0;
        uint32_t Code = 0, Length = 0;
        const auto Characters = CollectionUnicode(Map->Collection);
        while (Map->NextCode(Shown, Pos, Code, Length)) {
            if (Length < 1 || Length > 4 || Pos > Shown.size()) __builtin_trap();
            const uint32_t CID = Map->CIDOf(Code, Length);
            if (Characters) (void)Characters->Text(CID);
            if (Count++ < 256) (void)CIDCodeToUnicode(CMapName, Ordering, Code);
        }
        if (Count > Shown.size()) __builtin_trap();
    }
    return 0;
}
