#include "pdf/render/DravikGDIPlus.h"

#include <atomic>

#include "platform/PlatformFiles.h"

namespace brinvale {

namespace {

// Process-wide, as the library handle is on Windows; atomic so that two renderers binding at once read a
// whole value.
std::atomic<int32_t> gLoadState{GDIPlusNotTried};

// A bare "gdiplus.dll" is the system's library, which is always there; a name with a folder is loaded only
// from that folder, as LoadLibrary does, so it must exist there.
bool NamesGDIPlus(std::u16string_view path) {
    std::u16string_view name = path;
    const size_t slash = name.find_last_of(u"/\\:");
    if (slash != std::u16string_view::npos) {
        name = name.substr(slash + 1);
        if (!PlatformFileExists(path)) return false;
    }
    constexpr std::u16string_view kName = u"gdiplus.dll";
    if (name.size() != kName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kName[i]) return false;
    }
    return true;
}

}  // namespace

int32_t LoadGDIPlus(const std::u16string* LibraryName) {
    UnloadGDIPlus();
    const std::u16string name = LibraryName ? *LibraryName : u"gdiplus.dll";
    gLoadState = NamesGDIPlus(name) ? GDIPlusLoaded : GDIPlusNotLoaded;
    return gLoadState;
}

void UnloadGDIPlus() { gLoadState = GDIPlusNotTried; }

int32_t GDIPlusLoadState() { return gLoadState; }

bool FindGDIPlusEncoder(std::string_view MimeType, TGPClsid& Clsid) {
    for (const TGPImageCodecInfo& codec : GetImageEncoders()) {
        if (codec.MimeType == MimeType) {
            Clsid = codec.Clsid;
            return true;
        }
    }
    return false;
}

int32_t SelectGDIPlusImageFrame(TGPImage& Image, uint32_t FrameNumber) {
    if (FrameNumber == 0 || uint32_t(Image.FrameCount()) < FrameNumber) return 1;
    return static_cast<int32_t>(Image.SelectActiveFrame(static_cast<int32_t>(FrameNumber - 1)));
}

}  // namespace brinvale
