// The GDI+ binding: one process-wide load state, the settings record the interface object hands to the
// renderer, the dash array type, and the two image helpers (encoders, frames).
//
// GDI+ here is the platform's Cairo-backed stand-in (platform/PlatformGdiPlus.h), linked rather than
// loaded, so there is no table of function addresses: "loading" checks that the library name names GDI+
// and records the state the canvas and the image decoder consult. The bare name "gdiplus.dll" (any
// letter case) is the system's library and always loads; a path loads only when that file exists and is
// named gdiplus.dll; anything else names a library this platform does not have: state 1, and the canvas
// falls back to plain GDI, as it does on Windows without GDI+.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformGdiPlus.h"

namespace brinvale {

struct TGDIPlusSettings {
    // File name or path of the library; empty means "gdiplus.dll"; "LazyInit" means GDI+ is started and
    // shut down by its user, not by each canvas.
    std::u16string LibraryName = u"gdiplus.dll";
    bool AntiAlias = true;          // smoothing and bicubic interpolation
    bool UseGDIPlus = false;        // the renderer draws through GDI+ (else plain GDI)
    bool OptionFlag = false;        // carried with the settings, never read by rendering
    bool KeepImageQuality = false;  // images drawn with the anti-alias settings instead of nearest neighbour
    bool Clipping = false;          // W/W* clips take effect when a path is ended without painting
    int32_t Threshold = 0;          // grey threshold of a bilevel output; not read by rendering
};

// Dash lengths handed to a GDI+ pen, in units of the line width.
using TGPDashArray = std::vector<float>;

using TGPClsid = std::array<uint8_t, 16>;

// Load states.
inline constexpr int32_t GDIPlusNotTried = 0;
inline constexpr int32_t GDIPlusNotLoaded = 1;
inline constexpr int32_t GDIPlusIncomplete = 2;
inline constexpr int32_t GDIPlusLoaded = 3;

// Unloads, then loads the library named (nullptr: "gdiplus.dll"); returns and records the new state.
int32_t LoadGDIPlus(const std::u16string* LibraryName);
void UnloadGDIPlus();
int32_t GDIPlusLoadState();

// The class identifier of the encoder whose MIME type equals MimeType exactly.
bool FindGDIPlusEncoder(std::string_view MimeType, TGPClsid& Clsid);
// Selects page FrameNumber (1-based) of a multi-page image; status 1 when there is no such page.
int32_t SelectGDIPlusImageFrame(TGPImage& Image, uint32_t FrameNumber);

}  // namespace brinvale
