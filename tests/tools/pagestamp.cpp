// pagestamp IN OUT NAME=VALUE...: stamps page numbers on a PDF exactly as the batch does, for checks with
// outside tools from a shell. The settings are given by their stored names (wWPosition, FontPgNum,
// SizePgNum, CustomSizePgNum, TypePgNum, ColorPgNum, StartPage, EndPage, Offset, LeftMargin, TopMargin,
// RightMargin, BottomMargin), names in any letter case; the rest are the values a fresh user's settings
// dialog shows. Nothing is read from or written to the user's settings.
//
// Arguments are UTF-8. Exit code 0 on success; 1 for a wrong command line; 2 when IN cannot be loaded,
// the stamping fails (its message on standard error) or OUT cannot be written. The batch's message
// about Roman numbers (one for each page that has no Roman form) goes to standard error without failing.
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "app/PageNumbering.h"
#include "pdf/core/Dravik0816.h"
#include "platform/PlatformRegistry.h"

namespace {

using namespace brinvale;

constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;

int Usage(const std::string& Why) {
    std::cerr << "pagestamp: " << Why << "\nusage: pagestamp IN OUT NAME=VALUE...\n";
    return kExitUsage;
}

bool KnownName(std::u16string_view Name) {
    if (SameName(Name, kTypedSizeSetting)) return true;
    for (const auto& value : kPageNumberDefaults)
        if (SameName(Name, value.Name)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage("IN and OUT are needed");
    std::map<std::u16string, std::u16string> values;
    for (const auto& value : kPageNumberDefaults) values[FoldNameCase(value.Name)] = std::u16string(value.Value);
    for (int i = 3; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals == std::string_view::npos) return Usage("not NAME=VALUE: " + std::string(argument));
        const std::u16string name = Utf8ToUtf16(argument.substr(0, equals));
        if (!KnownName(name)) return Usage("not a page-number setting: " + std::string(argument.substr(0, equals)));
        values[FoldNameCase(name)] = Utf8ToUtf16(argument.substr(equals + 1));
    }
    const TSettingReader read = [&values](std::u16string_view Name) {
        const auto found = values.find(FoldNameCase(Name));
        return found == values.end() ? std::u16string() : found->second;
    };

    try {
        TDravik0816 pdf;
        if (pdf.LoadFromFile(Utf8ToUtf16(argv[1]), u"") != 1) {
            std::cerr << "pagestamp: cannot load " << argv[1] << "\n";
            return kExitFailed;
        }
        const TStampResult result =
            PageNumber(pdf, read, [](std::u16string Text) { std::cerr << Utf16ToUtf8(Text) << "\n"; });
        if (pdf.SaveToFile(Utf8ToUtf16(argv[2])) != 1) {
            std::cerr << "pagestamp: cannot write " << argv[2] << "\n";
            return kExitFailed;
        }
        std::cout << result.PagesNumbered << " pages numbered\n";
    } catch (const std::exception& failure) {
        std::cerr << "pagestamp: " << failure.what() << "\n";
        return kExitFailed;
    }
    return 0;
}
