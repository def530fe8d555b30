// A command-line driver of the interface object, for checks by outside tools (pdfinfo, qpdf, exiftool):
//
//   pdfprobe info FILE [PASSWORD]                      page count, version and information fields
//   pdfprobe roundtrip IN OUT [PASSWORD]               load and save
//   pdfprobe set IN OUT FIELD=VALUE...                 set information fields (0 version, 1 Author,
//                                                      2 Title, 3 Subject, 4 Keywords, 5 Creator,
//                                                      6 Producer) and save
//   pdfprobe encrypt IN OUT LEVEL OWNERPW USERPW PERMS encrypt at level 0..3 and save; PERMS is eight
//                                                      0/1 flags: print, copy, change, annotate, fill
//                                                      forms, accessibility, assemble, high-quality print
//
// Arguments and output are UTF-8. Exit code 0 on success; 2 on a failed command, with the interface
// object's last-error code alone on standard error; 1 for a wrong command line.
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikUnicode.h"

namespace {

using brinvale::TDravik0816;

constexpr int kExitFailed = 2;
constexpr int kExitUsage = 1;

constexpr const char* kUsage =
    "usage: pdfprobe info FILE [PASSWORD]\n"
    "       pdfprobe roundtrip IN OUT [PASSWORD]\n"
    "       pdfprobe set IN OUT FIELD=VALUE...\n"
    "       pdfprobe encrypt IN OUT LEVEL OWNERPW USERPW PERMS\n";

// Information fields 1..8 with the names printed by "info".
constexpr const char* kFieldNames[] = {"Author",   "Title",    "Subject",      "Keywords",
                                       "Creator",  "Producer", "CreationDate", "ModDate"};

std::u16string Wide(std::string_view Utf8) {
    std::u16string text;
    brinvale::UTF8ToWideString(Utf8, text);
    return text;
}

int Usage() {
    std::cerr << kUsage;
    return kExitUsage;
}

int Failed(const TDravik0816& Dravik) {
    std::cerr << Dravik.LastError() << "\n";
    return kExitFailed;
}

bool ParseInt(std::string_view Text, int32_t& Value) {
    const char* end = Text.data() + Text.size();
    const auto [ptr, ec] = std::from_chars(Text.data(), end, Value);
    return ec == std::errc() && ptr == end && !Text.empty();
}

int Info(const std::vector<std::string_view>& Args) {
    if (Args.size() < 1 || Args.size() > 2) return Usage();
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), Args.size() > 1 ? Wide(Args[1]) : u"")) return Failed(dravik);
    std::cout << "Pages: " << dravik.GetPageCount() << "\n";
    std::cout << "Version: " << brinvale::WideStringToUTF8(dravik.GetInfoField(0)) << "\n";
    for (int32_t i = 1; i <= 8; ++i)
        std::cout << kFieldNames[i - 1] << ": " << brinvale::WideStringToUTF8(dravik.GetInfoField(i)) << "\n";
    return 0;
}

int Roundtrip(const std::vector<std::string_view>& Args) {
    if (Args.size() < 2 || Args.size() > 3) return Usage();
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), Args.size() > 2 ? Wide(Args[2]) : u"")) return Failed(dravik);
    if (!dravik.SaveToFile(Wide(Args[1]))) return Failed(dravik);
    return 0;
}

int Set(const std::vector<std::string_view>& Args) {
    if (Args.size() < 3) return Usage();
    struct TAssignment {
        int32_t Field;
        std::u16string Value;
    };
    std::vector<TAssignment> assignments;
    for (size_t i = 2; i < Args.size(); ++i) {
        const size_t eq = Args[i].find('=');
        int32_t field = 0;
        if (eq == std::string_view::npos || !ParseInt(Args[i].substr(0, eq), field)) return Usage();
        assignments.push_back({field, Wide(Args[i].substr(eq + 1))});
    }
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), u"")) return Failed(dravik);
    for (const TAssignment& a : assignments)
        if (!dravik.SetInfoField(a.Field, a.Value)) return Failed(dravik);
    if (!dravik.SaveToFile(Wide(Args[1]))) return Failed(dravik);
    return 0;
}

int Encrypt(const std::vector<std::string_view>& Args) {
    if (Args.size() != 6) return Usage();
    int32_t level = 0;
    const std::string_view perms = Args[5];
    if (!ParseInt(Args[2], level) || perms.size() != 8 || perms.find_first_not_of("01") != std::string_view::npos)
        return Usage();
    const auto flag = [&](size_t i) { return perms[i] == '1' ? 1 : 0; };
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), u"")) return Failed(dravik);
    const int32_t packed = dravik.PackPermissions(flag(0), flag(1), flag(2), flag(3), flag(4), flag(5),
                                                  flag(6), flag(7));
    if (!dravik.ApplyEncryption(Wide(Args[3]), Wide(Args[4]), level, packed)) return Failed(dravik);
    if (!dravik.SaveToFile(Wide(Args[1]))) return Failed(dravik);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    try {
        if (command == "info") return Info(args);
        if (command == "roundtrip") return Roundtrip(args);
        if (command == "set") return Set(args);
        if (command == "encrypt") return Encrypt(args);
    } catch (const std::exception& e) {
        // Only the constructor raises, when not even a blank document can be built.
        std::cerr << "pdfprobe: " << e.what() << "\n";
        return kExitFailed;
    }
    return Usage();
}
