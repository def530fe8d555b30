// Character maps from hostile bytes: a map in the built-in section format is loaded and looked up, and
// the same bytes are split into codes by a predefined CMap and turned into text by the CID-font routines.
// Nothing may crash, hang or read past the data; a loaded section must keep its codes sorted for its
// lookups.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

    TDravikCMap Map;
    Map.LoadFromString(Data);
    size_t Entries = 0;
    for (size_t S = 0; S < Map.SectionCount(); ++S) {
        const TDravikCMapSection& Section = Map.Section(S);
        for (size_t I = 1; I < Section.Count(); ++I)
            if (Section.CodeAt(I - 1) > Section.CodeAt(I)) __builtin_trap();
        Entries += Section.Count();
        if (Section.Count() > 0) {
            const uint32_t Code = Section.CodeAt(Section.Count() / 2);
            if (!Map.IsValidCode(Section.CodeLength(), Code)) __builtin_trap();
            std::string Value;
            if (!Map.LookupBytes(Section.CodeLength(), Code, Value)) __builtin_trap();
            (void)Map.LookupText(Section.CodeLength(), Code);
            (void)Map.LookupWord(0, Code);
        }
    }
    // The data bounds what a map can hold.
    if (Entries > Data.size()) __builtin_trap();
    for (size_t At = 0; At + 4 <= Data.size() && At < 64; At += 4) {
        std::string Value;
        (void)Map.LookupBytes(2, CodeAt(Data, At), Value);
        (void)Map.LookupText(1, CodeAt(Data, At));
    }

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
            const uint32_t CID = Map->CIDOf(Code, Length);
            if (Characters) (void)Characters->Text(CID);
            if (Count++ < 256) (void)CIDCodeToUnicode(CMapName, Ordering, Code);
        }
        if (Count > Shown.size()) __builtin_trap();
    }
    return 0;
}
