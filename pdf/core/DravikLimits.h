// Every limit the engine puts on outside input, in one place. A document (and each temporary arena) carries
// its own copy, so a batch can run documents side by side and the fuzzers can tighten them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brinvale {

// Bounds on a CMap program embedded in a file (a composite font's /Encoding stream, a /ToUnicode stream).
struct TDravikCMapLimits {
    // Mapping entries read from one program, its /UseCMap chain included: each range costs a few dozen
    // bytes while the map is built. The largest predefined CMaps hold some 20,000 ranges.
    int32_t MaxEntries = 1 << 18;
    // Distinct codespace ranges kept per first byte (a range counts toward every first byte it spans),
    // its base's counted first. Each shown code is checked against the ranges its first byte begins, and
    // a file of 262,144 ranges took 98 s to draw when every code went through all of them. Real CMaps
    // declare a handful (the predefined ones at most 5), some one per first byte: all of those stay, and a
    // map keeps at most 256 times this many.
    int32_t MaxCodespaceRangesPerFirstByte = 64;
    // Embedded CMaps based on further embedded CMaps (/UseCMap) are followed this deep; real files use one.
    int32_t MaxUseCMapDepth = 8;

    static TDravikCMapLimits ForFuzzing() {
        TDravikCMapLimits limits;
        limits.MaxEntries = 1 << 12;
        limits.MaxCodespaceRangesPerFirstByte = 16;
        limits.MaxUseCMapDepth = 3;
        return limits;
    }
};

struct TPDFLimits {
    // Nested arrays and dictionaries deeper than this parse as null: the parser recurses once per level
    // and must not run out of stack on a file of ten thousand "[".
    int32_t ParserMaxNesting = 512;

    // The most bytes one stream may decode to (per filter step). Real content streams and images stay far
    // below; a zip bomb of a few kilobytes would otherwise inflate to gigabytes.
    size_t MaxDecodedStreamBytes = size_t{1} << 30;

    // Chains of /Prev, /XRefStm and object streams inside object streams end here at the latest; the
    // visited sets end loops, this ends long honest-looking chains built to exhaust memory.
    int32_t MaxXRefChain = 1000;

    // Object numbers above this are refused: the writer builds one table entry per number, and a damaged
    // file naming object 2,000,000,000 must not make it write billions of them. Real files stay far below.
    int32_t MaxObjectNumber = 8388607;

    // Objects whose reading needs another object first (a /Length reference, an object stream, a filter
    // named by reference) nest at most this deep; every level costs stack, and honest files need two or three.
    int32_t MaxObjectLoadNesting = 64;

    // A document keeps at most this many load warnings; a table of a million damaged entries must not
    // turn into a million messages.
    int32_t MaxLoadWarnings = 10000;

    // Page-tree nodes below the root, and steps up the /Parent chain, followed at most. The walks keep a
    // visited set against loops; this ends honest-looking chains of distinct nodes that would otherwise
    // recurse once per level. Real trees are a handful of levels deep.
    int32_t MaxPageTreeDepth = 1024;

    // An XMP packet longer than this is not parsed and the document gets a new packet: its tree takes
    // several times its size and its indented rewrite up to some sixteen times. Real packets, thumbnails
    // included, stay below a megabyte.
    size_t MaxXMPPacketBytes = size_t{8} << 20;

    // libxml2 checks an element's attributes against each other pair by pair and looks each prefix up
    // through every namespace declaration in scope, so a packet with a hundred thousand of either parses
    // for minutes; at these bounds a packet of the largest size parses within about a second. Real
    // packets have a few dozen of each (shorthand camera settings some two hundred attributes).
    int32_t MaxXMPAttributesPerElement = 512;
    int32_t MaxXMPNamespaceDeclarations = 256;  // in scope at any one element

    // ---- Rendering ----
    // A rendered page has at most this many pixels a side (the drawing surfaces end at 32767) and in all:
    // the page bitmap and its drawing surface live side by side, 7 bytes a pixel, so 64 Mi pixels (an A4
    // page at 900 dpi) take some 450 MB; a resolution or page box asking for more gives an error text.
    int32_t MaxRenderSide = 32767;
    int64_t MaxRenderPixels = int64_t{64} << 20;
    // Forms inside forms, tiling cells, Type 3 glyphs and annotation appearances nest at most this deep;
    // each level is a nested interpreter run on the stack. Content that draws itself ends at once (the
    // streams in progress are tracked), this ends long honest-looking chains. Real files nest a few levels.
    int32_t MaxContentNesting = 32;
    // One page runs at most this many nested contents in all (forms, tiling cells, Type 3 glyphs). The
    // nesting limit bounds the depth only: eight forms each drawing the next eight times, or Type 3 glyphs
    // each showing eight glyphs of the next font, are 8^8 runs within eight levels. A dense page of Type 3
    // text runs some ten thousand glyph procedures.
    int64_t MaxContentRuns = int64_t{1} << 20;
    // One tiling cell image holds at most this many pixels; a larger cell is drawn at a lower resolution
    // and stretched. 1 Mi pixels is a 1024 x 1024 cell: real patterns repeat far smaller cells, and a cell
    // as large as a page is drawn once per render at this size, when it is not run in place.
    int64_t MaxTilePixels = int64_t{1} << 20;
    // The interpreter keeps unused operands for the rest of a run and one saved state per open q; a
    // content stream of a gigabyte of numbers or of "q" must not keep gigabytes of them. Beyond these
    // the oldest operands are dropped and further q levels share the deepest saved state. Real pages use a
    // few dozen operands (TJ arrays some thousands) and q levels in the tens.
    int32_t MaxOperandStack = 1 << 16;
    int32_t MaxGraphicsStateDepth = 1 << 12;
    // An image (and each of its masks) has at most this many pixels, width x height counted in 64 bits; a
    // larger one is skipped with a warning. 2^28 pixels take a gigabyte at four bytes a pixel, half an A0
    // page scanned at 600 dpi: a forged /Width or /Height must not allocate more.
    int64_t MaxImagePixels = int64_t{1} << 28;
    // A JPEG 2000 codestream's size segment announces its tiles and components, and OpenJPEG sets up a
    // record of a kilobyte or more for every tile and component while it reads the main header, before the
    // pixel limit can apply: 65,535 tiles of 1 x 1 in 40 components, a header of 247 bytes, took 3.3 GB
    // and 14 s. A codestream announcing more tiles x components, or more components, than these is
    // refused before OpenJPEG sees it. Real files have one tile or some thousands of large ones, of one to
    // four components (a DeviceN image up to 32, plus alpha).
    int64_t MaxJpeg2000TileComponents = int64_t{1} << 15;
    int32_t MaxJpeg2000Components = 64;

    // ---- embedded colour profiles ----
    // A larger ICC profile is not used and its image keeps the alternate colours: real profiles are a few
    // kilobytes, the largest printer profiles a few megabytes.
    size_t MaxICCProfileBytes = size_t{8} << 20;

    // ---- Shadings ----
    // A triangle mesh or patch mesh shading keeps at most this many patches (a triangle is one, and a
    // triangle coloured through a function may split into up to 64); the rest of its data is not read.
    // Each takes some 350 bytes, so this bounds one shading at about 90 MB, however its stream inflates.
    // Real meshes have a few thousand patches, dense maps some tens of thousands.
    int64_t MaxShadingPatches = int64_t{1} << 18;

    // ---- Fonts ----
    // The CMaps the fonts of a rendered page embed.
    TDravikCMapLimits CMap;

    // Limits for fuzzing: the same checks, small enough that a fuzzer finds the paths behind them quickly.
    static TPDFLimits ForFuzzing() {
        TPDFLimits limits;
        limits.ParserMaxNesting = 64;
        limits.MaxDecodedStreamBytes = size_t{16} << 20;
        limits.MaxXRefChain = 50;
        limits.MaxObjectNumber = 1 << 20;
        limits.MaxObjectLoadNesting = 16;
        limits.MaxLoadWarnings = 1000;
        limits.MaxPageTreeDepth = 64;
        limits.MaxXMPPacketBytes = size_t{1} << 20;
        limits.MaxXMPAttributesPerElement = 64;
        limits.MaxXMPNamespaceDeclarations = 32;
        limits.MaxRenderSide = 4096;
        limits.MaxRenderPixels = int64_t{1} << 20;
        limits.MaxContentNesting = 8;
        limits.MaxContentRuns = 1 << 12;
        limits.MaxTilePixels = int64_t{1} << 16;
        limits.MaxOperandStack = 1 << 10;
        limits.MaxGraphicsStateDepth = 1 << 6;
        limits.MaxImagePixels = int64_t{1} << 20;
        limits.MaxJpeg2000TileComponents = int64_t{1} << 10;
        limits.MaxJpeg2000Components = 16;
        limits.MaxShadingPatches = int64_t{1} << 12;
        limits.CMap = TDravikCMapLimits::ForFuzzing();
        return limits;
    }
};

// The largest magnitude of a coordinate, length or text size that the interface object and the painter
// write into a page; larger ones, and numbers that are not finite, are refused. PDF writes numbers without
// an exponent, so 1e300 would take 301 digits, and readers keep integers in fixed sizes: qpdf refuses one
// past 2^63, and the PDF standard's architectural limit for integers is 2^31 - 1. Real pages measure a few
// thousand points.
inline constexpr double MaxContentNumber = 2147483647.0;

}  // namespace brinvale
