// The JBIG2 stream: file header, segment headers, the segments' data, page assembly, and the entry object.
#include "pdf/image/DravikJBIG2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale {
namespace jbig2 {

// ---------------------------------------------------------------------------------------------------
// Flag sets.

uint32_t TFlags::ValueOf(std::string_view Name) const {
    for (const auto& [name, value] : FValues)
        if (name == Name) return value;
    return 0;
}

void TFlags::LoadFields(const TField* fields, size_t count) {
    FValues.clear();
    for (size_t i = 0; i < count; ++i)
        FValues.emplace_back(fields[i].Name, (FWord >> fields[i].FirstBit) & ((1u << fields[i].Bits) - 1));
}

#define DRAVIK_JBIG2_FLAG_FIELDS(NAME, ...)                      \
    void NAME::LoadWord(uint32_t Word) {                         \
        TFlags::LoadWord(Word);                                  \
        static const TField fields[] = {__VA_ARGS__};            \
        LoadFields(fields, sizeof(fields) / sizeof(fields[0]));  \
    }

DRAVIK_JBIG2_FLAG_FIELDS(TPageInformationFlags, {"DEFAULT_PIXEL_VALUE", 2, 1}, {"DEFAULT_COMBINATION_OPERATOR", 3, 2})
DRAVIK_JBIG2_FLAG_FIELDS(TRegionFlags, {"EXTERNAL_COMBINATION_OPERATOR", 0, 3})
DRAVIK_JBIG2_FLAG_FIELDS(TGenericRegionFlags, {"MMR", 0, 1}, {"GB_TEMPLATE", 1, 2}, {"TPGDON", 3, 1},
                         {"EXTTEMPLATE", 4, 1})
DRAVIK_JBIG2_FLAG_FIELDS(TRefinementRegionFlags, {"GR_TEMPLATE", 0, 1}, {"TPGDON", 1, 1})
DRAVIK_JBIG2_FLAG_FIELDS(TPatternDictionaryFlags, {"HD_MMR", 0, 1}, {"HD_TEMPLATE", 1, 2})
DRAVIK_JBIG2_FLAG_FIELDS(THalftoneRegionFlags, {"H_MMR", 0, 1}, {"H_TEMPLATE", 1, 2}, {"H_ENABLE_SKIP", 3, 1},
                         {"H_COMB_OP", 4, 3}, {"H_DEF_PIXEL", 7, 1})
DRAVIK_JBIG2_FLAG_FIELDS(TSymbolDictionaryFlags, {"SD_HUFF", 0, 1}, {"SD_REF_AGG", 1, 1}, {"SD_HUFF_DH", 2, 2},
                         {"SD_HUFF_DW", 4, 2}, {"SD_HUFF_BM_SIZE", 6, 1}, {"SD_HUFF_AGG_INST", 7, 1},
                         {"BITMAP_CC_USED", 8, 1}, {"BITMAP_CC_RETAINED", 9, 1}, {"SD_TEMPLATE", 10, 2},
                         {"SD_R_TEMPLATE", 12, 1})
DRAVIK_JBIG2_FLAG_FIELDS(TTextRegionFlags, {"SB_HUFF", 0, 1}, {"SB_REFINE", 1, 1}, {"LOG_SB_STRIPES", 2, 2},
                         {"REF_CORNER", 4, 2}, {"TRANSPOSED", 6, 1}, {"SB_COMB_OP", 7, 2}, {"SB_DEF_PIXEL", 9, 1},
                         {"SB_DS_OFFSET", 10, 5}, {"SB_R_TEMPLATE", 15, 1})
DRAVIK_JBIG2_FLAG_FIELDS(TTextRegionHuffmanFlags, {"SB_HUFF_FS", 0, 2}, {"SB_HUFF_DS", 2, 2}, {"SB_HUFF_DT", 4, 2},
                         {"SB_HUFF_RDW", 6, 2}, {"SB_HUFF_RDH", 8, 2}, {"SB_HUFF_RDX", 10, 2},
                         {"SB_HUFF_RDY", 12, 2}, {"SB_HUFF_RSIZE", 14, 1})
#undef DRAVIK_JBIG2_FLAG_FIELDS

// ---------------------------------------------------------------------------------------------------
// Segments.

namespace {

const char* TypeName(uint8_t type) {
    switch (type) {
    case SymbolDictionary: return "symbol dictionary";
    case IntermediateTextRegion: case ImmediateTextRegion: case ImmediateLosslessTextRegion: return "text region";
    case PatternDictionary: return "pattern dictionary";
    case IntermediateHalftoneRegion: case ImmediateHalftoneRegion: case ImmediateLosslessHalftoneRegion:
        return "halftone region";
    case IntermediateGenericRegion: case ImmediateGenericRegion: case ImmediateLosslessGenericRegion:
        return "generic region";
    case IntermediateRefinementRegion: case ImmediateRefinementRegion: case ImmediateLosslessRefinementRegion:
        return "refinement region";
    case PageInformation: return "page information";
    case EndOfPage: return "end of page";
    case EndOfStripe: return "end of stripe";
    case EndOfFile: return "end of file";
    case Profiles: return "profiles";
    case Tables: return "tables";
    case Extension: return "extension";
    default: return "unknown type";
    }
}

}  // namespace

std::string TSegment::Describe() const {
    return "segment " + std::to_string(FHeader.SegmentNumber) + " (" + TypeName(FHeader.SegmentType) + ")";
}

std::vector<TSegment*> TSegment::ReferredSegments() const {
    std::vector<TSegment*> segments;
    for (uint32_t number : FHeader.ReferredToSegments) {
        TSegment* segment = FDecoder.SegmentByNumber(number);
        if (!segment) Fail("refers to segment " + std::to_string(number) + ", which is missing");
        segments.push_back(segment);
    }
    return segments;
}

// Page information data is four 32-bit values (width, height, two resolutions), one flags byte and
// a 16-bit striping field, read in that order.
void TPageInformationSegment::ReadData(TStreamReader& reader) {
    PageWidth = reader.ReadU32();
    PageHeight = reader.ReadU32();
    XResolution = reader.ReadU32();
    YResolution = reader.ReadU32();
    Flags.LoadWord(reader.ReadByte());
    Striping = reader.ReadU16();
    // A page of unknown height starts as high as its largest stripe and grows with its regions.
    const int64_t height = HeightUnknown() ? int64_t{Striping & 0x7FFF} : int64_t{PageHeight};
    TJBIG2BitmapFactory& factory = FDecoder.Factory();
    // CheckSize sees the size before it is narrowed to int32_t below. The +1 on the spend charges
    // at least one unit even when the width is 0.
    factory.CheckSize(PageWidth, height);
    FDecoder.Context().Spend(uint64_t{PageWidth} * uint64_t(height) + 1);
    FWidth = static_cast<int32_t>(PageWidth);
    FHeight = static_cast<int32_t>(height);
    // Ready is what Page(), EndOfStripe handling and FirstPageImage check before they use the
    // page's size or image.
    Ready = true;
}

// The bitmap is created on first use at the current FWidth by FHeight. Until then, GrowTo only
// raises FHeight, which avoids reallocating. A default pixel of 1 fills the page black.
TJBIG2Bitmap& TPageInformationSegment::Image() {
    if (!PageImage) {
        PageImage = std::make_unique<TJBIG2Bitmap>(FWidth, FHeight);
        if (DefaultPixel()) PageImage->Fill(1);
    }
    return *PageImage;
}

// The height never shrinks. With an image, rows are added in the default pixel. Without one, only
// the height to build it at is raised.
void TPageInformationSegment::GrowTo(int32_t rows) {
    if (PageImage) {
        PageImage->GrowTo(rows, DefaultPixel());
    } else {
        FHeight = std::max(FHeight, rows);
    }
}

// Region segment information takes 17 bytes: four 32-bit fields plus one flags byte.
// ScanUnknownLength skips the same 17 bytes.
void TRegionSegment::ReadData(TStreamReader& reader) {
    RegionWidth = reader.ReadU32();
    RegionHeight = reader.ReadU32();
    RegionX = reader.ReadS32();
    RegionY = reader.ReadS32();
    RegionFlags.LoadWord(reader.ReadByte());
}

TPageInformationSegment& TRegionSegment::Page() const {
    // The page is found by the segment header's page association. It must have had its page
    // information read, or the region fails.
    TPageInformationSegment* page = FDecoder.PageInfoFor(FHeader.PageAssociation);
    if (!page || !page->Ready)
        Fail("belongs to page " + std::to_string(FHeader.PageAssociation) + ", which has no page information");
    return *page;
}

// Only pages of unknown height grow, and only downward. Just the new rows are charged. For
// example, width 100, height 50 and rows 80 spend 3000 and grow the page to 80 rows.
void GrowPage(TJBIG2StreamDecoder& decoder, TPageInformationSegment& page, int64_t rows) {
    const int32_t width = page.ImageWidth(), height = page.ImageHeight();
    if (!page.HeightUnknown() || rows <= height) return;
    decoder.Factory().CheckSize(width, rows);
    decoder.Context().Spend(uint64_t(width) * uint64_t(rows - height));
    page.GrowTo(static_cast<int32_t>(rows));
}

void TEndOfStripeSegment::ReadData(TStreamReader& reader) {
    // The end-of-stripe data is the stripe's last row, so the page must hold lastRow + 1 rows. The
    // sum is taken in int64_t so that 0xFFFFFFFF does not wrap. A stripe for a page without ready
    // page information is ignored.
    const uint32_t lastRow = reader.ReadU32();
    if (TPageInformationSegment* page = FDecoder.PageInfoFor(FHeader.PageAssociation); page && page->Ready)
        GrowPage(FDecoder, *page, int64_t{lastRow} + 1);
}

void TRegionSegment::Finish(TBitmapPtr bitmap) {
    // An intermediate region is kept as RegionBitmap, tagged with its segment number, for a later
    // refinement to use. Only immediate regions reach the page.
    if (!Immediate) {
        bitmap->BitmapNumber = FHeader.SegmentNumber;
        RegionBitmap = std::move(bitmap);
        return;
    }
    TPageInformationSegment& page = Page();
    // The page is grown first so that the region's bottom row lies inside it before composing or
    // the whole-page check.
    GrowPage(FDecoder, page, int64_t{RegionY} + bitmap->Height);
    const int op = static_cast<int>(RegionFlags.ValueOf("EXTERNAL_COMBINATION_OPERATOR"));
    // A region that covers a page still blank becomes the page when the operator would copy it anyway
    // (OR, XOR or REPLACE onto white, AND, XNOR or REPLACE onto black): a whole-page region is common and
    // this saves a pass over it.
    const bool white = page.DefaultPixel() == 0;
    // Operator codes as used here: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE. For example, XOR (2)
    // onto a white page copies, while OR (0) onto a black page does not.
    const bool copies = op == 4 || (white ? (op == 0 || op == 2) : (op == 1 || op == 3));
    if (page.Untouched && copies && RegionX == 0 && RegionY == 0 && bitmap->Width == page.ImageWidth() &&
        bitmap->Height == page.ImageHeight()) {
        // The region's bitmap is moved in whole and becomes the page image, replacing any lazily
        // built blank one.
        page.PageImage = std::move(bitmap);
    } else {
        // Compose returns its cost, which is charged to the context's budget.
        FDecoder.Context().Spend(page.Image().Compose(*bitmap, RegionX, RegionY, op));
    }
    // The page counts as touched after either path, so a second whole-page region is composed
    // rather than swapped in.
    page.Untouched = false;
}

// After the region information come a flags byte, then adaptive-template offsets unless MMR is
// set: eight signed bytes for template 0, two for the others. The rest is coded data.
void TGenericRegionSegment::ReadData(TStreamReader& reader) {
    TRegionSegment::ReadData(reader);
    Flags.LoadWord(reader.ReadByte());
    if (Flags.ValueOf("EXTTEMPLATE")) Fail("extended generic templates are not supported");
    TGenericParams params;
    params.MMR = Flags.ValueOf("MMR");
    params.Template = static_cast<int>(Flags.ValueOf("GB_TEMPLATE"));
    params.TPGDON = Flags.ValueOf("TPGDON");
    if (!params.MMR)
        for (int i = 0; i < (params.Template == 0 ? 8 : 2); ++i) params.AT[size_t(i)] = reader.ReadS8();
    std::string_view coded = reader.Data().substr(reader.Position());
    int64_t height = RegionHeight;
    // With unknown length, the last four bytes give the row count big-endian, and two end-sequence
    // bytes precede them. For example, 1000 coded bytes ending 00 00 00 40 give 64 rows (capped at
    // RegionHeight) and 994 bytes to decode.
    if (FHeader.DataLength == kUnknownDataLength) {
        // The coded data ends with a two-byte end sequence and the count of rows really coded.
        if (coded.size() < 6) Fail("data ends early");
        const std::string_view tail = coded.substr(coded.size() - 4);
        const uint32_t rows = uint32_t(uint8_t(tail[0])) << 24 | uint32_t(uint8_t(tail[1])) << 16 |
                              uint32_t(uint8_t(tail[2])) << 8 | uint8_t(tail[3]);
        height = std::min<int64_t>(height, rows);
        coded = coded.substr(0, coded.size() - 6);
    }
    // The bitmap is charged by its actual size, which may be the shortened height.
    TBitmapPtr bitmap = FDecoder.Factory().Create(RegionWidth, height);
    FDecoder.Context().Spend(uint64_t(bitmap->Width) * uint64_t(bitmap->Height));
    if (params.MMR) {
        TMMRDecoder decoder(coded);
        decoder.DecodeBitmap(*bitmap);
    } else {
        TArithmeticDecoder decoder(coded);
        decoder.PrepareGenericContexts(params.Template, nullptr);
        decoder.InitDec(0);
        DecodeGeneric(*bitmap, params, decoder);
    }
    Finish(std::move(bitmap));
}

// Refinement flags: bit 0 is the template and bit 1 is read under the TPGDON name into TPGRON.
// Only template 0 carries four adaptive-template bytes.
void TRefinementRegionSegment::ReadData(TStreamReader& reader) {
    TRegionSegment::ReadData(reader);
    Flags.LoadWord(reader.ReadByte());
    TRefinementParams params;
    params.Template = static_cast<int>(Flags.ValueOf("GR_TEMPLATE"));
    params.TPGRON = Flags.ValueOf("TPGDON");
    if (params.Template == 0)
        for (size_t i = 0; i < 4; ++i) params.AT[i] = reader.ReadS8();
    TJBIG2BitmapFactory& factory = FDecoder.Factory();
    // A refinement referring to several segments is skipped with a warning. It never reaches
    // Finish, so it neither draws nor leaves a RegionBitmap.
    if (FHeader.ReferredToSegments.size() > 1) {
        FDecoder.Context().Warn(Describe() + ": refers to more than one segment; nothing decoded");
        return;
    }
    TBitmapPtr pageArea;
    if (FHeader.ReferredToSegments.size() == 1) {
        // The referred segment must be a region that kept its bitmap, which only intermediate
        // regions do. Immediate ones hand theirs to the page in Finish.
        auto* region = dynamic_cast<TRegionSegment*>(ReferredSegments().front());
        if (!region || !region->RegionBitmap) Fail("refines a segment that holds no intermediate region");
        params.Reference = region->RegionBitmap.get();
    } else {
        // Refines the page itself: the page area under the region, the page grown first when its height
        // is still unknown.
        TPageInformationSegment& page = Page();
        GrowPage(FDecoder, page, int64_t{RegionY} + RegionHeight);
        // The page area is copied so that the reference stays as it was while the refined bitmap
        // is later composed onto that same page.
        pageArea = factory.CopyArea(page.Image(), RegionX, RegionY, RegionWidth, RegionHeight);
        params.Reference = pageArea.get();
    }
    TBitmapPtr bitmap = factory.Create(RegionWidth, RegionHeight);
    FDecoder.Context().Spend(uint64_t(bitmap->Width) * uint64_t(bitmap->Height));
    // The arithmetic decoder reads the whole segment data from the reader's current position. This
    // is equivalent to the generic region's slice starting at offset 0.
    TArithmeticDecoder decoder(reader.Data());
    decoder.PrepareRefinementContexts(params.Template, nullptr);
    decoder.InitDec(reader.Position());
    DecodeRefinement(*bitmap, params, decoder);
    Finish(std::move(bitmap));
}

void TTablesSegment::ReadData(TStreamReader& reader) {
    Table = ReadCustomHuffmanTable(reader, FDecoder.Context().Limits);
}

// ---------------------------------------------------------------------------------------------------
// The stream decoder.

namespace {

constexpr uint8_t kFileHeader[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// Where immediate generic region data of unknown length ends: after the end sequence and row count.
size_t ScanUnknownLength(std::string_view data) {
    // The reader skips what ReadData will parse: 17 bytes of region information, the flags byte,
    // then the adaptive-template bytes when not MMR.
    TStreamReader reader(data);
    reader.ReadBytes(17);  // region segment information
    const uint8_t flags = reader.ReadByte();
    const bool mmr = flags & 1;
    const int Template = (flags >> 1) & 3;
    if (!mmr) reader.ReadBytes(Template == 0 ? 8 : 2);
    // MMR and arithmetic data end with different two-byte sequences, chosen here from the flags.
    const char* marker = mmr ? "\x00\x00" : "\xFF\xAC";
    const std::string_view coded = data.substr(reader.Position());
    // The first occurrence of the pair after the template bytes is taken as the end.
    for (size_t i = 0; i + 1 < coded.size(); ++i) {
        if (coded[i] == marker[0] && coded[i + 1] == marker[1]) {
            // The end is counted from the start of data and lies after the pair and the four-byte
            // row count. For example, the reader at 26 and a pair at i = 100 give 132.
            const size_t end = reader.Position() + i + 2 + 4;
            // If the row count would run past the data, the loop stops and the segment fails.
            if (end > data.size()) break;
            return end;
        }
    }
    Fail("generic region of unknown length has no end sequence");
}

}  // namespace

TJBIG2StreamDecoder::TJBIG2StreamDecoder(TJBIG2Context& context) : FContext(context), FFactory(context) {}

TJBIG2StreamDecoder::~TJBIG2StreamDecoder() = default;

// A linear search that returns the first kept segment with that number. Types CreateSegment does
// not keep (end of page, end of file, profiles) are never found.
TSegment* TJBIG2StreamDecoder::SegmentByNumber(uint32_t Number) const {
    for (const auto& segment : FSegments)
        if (segment->Header().SegmentNumber == Number) return segment.get();
    return nullptr;
}

// Returns the first page information segment associated with Page, ready or not. Callers check
// Ready themselves.
TPageInformationSegment* TJBIG2StreamDecoder::PageInfoFor(uint32_t Page) const {
    for (const auto& segment : FSegments)
        if (auto* page = dynamic_cast<TPageInformationSegment*>(segment.get()))
            if (page->Header().PageAssociation == Page) return page;
    return nullptr;
}

// Calling Image() here builds the page bitmap if no region has done so yet.
const TJBIG2Bitmap* TJBIG2StreamDecoder::FirstPageImage() {
    TPageInformationSegment* page = PageInfoFor(1);
    return page && page->Ready ? &page->Image() : nullptr;
}

TSegmentHeader TJBIG2StreamDecoder::ReadSegmentHeader(TStreamReader& reader) {
    const TJBIG2Limits& limits = FContext.Limits;
    TSegmentHeader header;
    header.SegmentNumber = reader.ReadU32();
    // In the flags byte, the low six bits are the type, and bit 6 selects a four-byte page
    // association instead of one byte.
    const uint8_t flags = reader.ReadByte();
    header.SegmentType = flags & 0x3F;
    header.PageAssociationSize = flags & 0x40;
    const uint8_t countByte = reader.ReadByte();
    // The top three bits of the count byte give a short count of up to 4, with retention bits in
    // the low five. The value 7 marks the long form, whose 29-bit count uses these five bits and
    // three more bytes.
    uint32_t count = countByte >> 5;
    if (count <= 4) {
        header.RetentionFlags.push_back(countByte & 0x1F);
    } else if (count == 7) {
        count = uint32_t(countByte & 0x1F) << 24 | uint32_t(reader.ReadByte()) << 16 | reader.ReadU16();
        if (count > limits.MaxReferredSegments) Fail("more referred-to segments than the limit allows");
        // The long form keeps one retention bit for the segment itself plus one per referral,
        // rounded up to bytes. For example, 10 referrals take (10 + 8) / 8 = 2 bytes.
        const std::string_view retention = reader.ReadBytes((size_t(count) + 8) / 8);
        header.RetentionFlags.assign(retention.begin(), retention.end());
    }
    header.ReferredToSegmentCount = count;
    // Referral numbers take 1, 2 or 4 bytes by the segment's own number. For example, segment 300
    // uses 2-byte referrals.
    const size_t numberSize = header.SegmentNumber <= 256 ? 1 : header.SegmentNumber <= 65536 ? 2 : 4;
    // The count is checked against the remaining bytes before reserve, so a large count cannot
    // allocate far beyond the data.
    if (uint64_t(count) * numberSize > reader.Remaining()) Fail("referred-to segments run past the data");
    header.ReferredToSegments.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        header.ReferredToSegments.push_back(numberSize == 1 ? reader.ReadByte()
                                            : numberSize == 2 ? reader.ReadU16()
                                                              : reader.ReadU32());
    header.PageAssociation = header.PageAssociationSize ? reader.ReadU32() : reader.ReadByte();
    // Every header has the data length, the end-of-file segment's included: without it the headers
    // of a random-access file would be read four bytes off.
    header.DataLength = reader.ReadU32();
    return header;
}

// Immediate and immediate-lossless types share one class, built with the immediate flag true.
// Intermediate types get false.
std::unique_ptr<TSegment> TJBIG2StreamDecoder::CreateSegment(const TSegmentHeader& header) {
    TJBIG2StreamDecoder& d = *this;
    switch (header.SegmentType) {
    case SymbolDictionary: return std::make_unique<TSymbolDictionarySegment>(d, header);
    case IntermediateTextRegion: return std::make_unique<TTextRegionSegment>(d, header, false);
    case ImmediateTextRegion:
    case ImmediateLosslessTextRegion: return std::make_unique<TTextRegionSegment>(d, header, true);
    case PatternDictionary: return std::make_unique<TPatternDictionarySegment>(d, header);
    case IntermediateHalftoneRegion: return std::make_unique<THalftoneRegionSegment>(d, header, false);
    case ImmediateHalftoneRegion:
    case ImmediateLosslessHalftoneRegion: return std::make_unique<THalftoneRegionSegment>(d, header, true);
    case IntermediateGenericRegion: return std::make_unique<TGenericRegionSegment>(d, header, false);
    case ImmediateGenericRegion:
    case ImmediateLosslessGenericRegion: return std::make_unique<TGenericRegionSegment>(d, header, true);
    case IntermediateRefinementRegion: return std::make_unique<TRefinementRegionSegment>(d, header, false);
    case ImmediateRefinementRegion:
    case ImmediateLosslessRefinementRegion: return std::make_unique<TRefinementRegionSegment>(d, header, true);
    case PageInformation: return std::make_unique<TPageInformationSegment>(d, header);
    case EndOfStripe: return std::make_unique<TEndOfStripeSegment>(d, header);
    case Tables: return std::make_unique<TTablesSegment>(d, header);
    case Extension: return std::make_unique<TExtensionSegment>(d, header);
    // A null result means the header is read but no segment is kept, so nothing can refer to it.
    case EndOfPage:
    case EndOfFile:
    case Profiles:  // declares the features used; nothing to decode
        return nullptr;
    default:
        Fail("segment " + std::to_string(header.SegmentNumber) + " has the unknown type " +
             std::to_string(header.SegmentType));
    }
}

// The segment reads only its own bytes, [DataStart, DataStart + DataAvailable) of source. Its
// errors are rethrown prefixed with its description and data offset.
void TJBIG2StreamDecoder::RunSegment(TSegment& segment, std::string_view source) {
    const TSegmentHeader& header = segment.Header();
    TStreamReader reader(source.substr(header.DataStart, header.DataAvailable));
    try {
        segment.ReadData(reader);
    } catch (const EJBIG2Error& error) {
        Fail(segment.Describe() + ", data at offset " + std::to_string(header.DataStart) + ": " + error.what());
    }
}

void TJBIG2StreamDecoder::ReadSegments(TStreamReader& reader, bool inGlobals) {
    const std::string_view source = reader.Data();
    // DataAvailable is clamped to what the source still has. For unknown length this is all
    // remaining bytes, with no warning. A short segment is warned about but still decoded from
    // what is there.
    auto place = [&](TSegmentHeader& header, size_t start) {
        header.DataStart = start;
        const size_t left = start < source.size() ? source.size() - start : 0;
        header.DataAvailable = std::min<uint64_t>(header.DataLength, left);
        if (header.DataLength != kUnknownDataLength && header.DataLength > left)
            FContext.Warn("segment " + std::to_string(header.SegmentNumber) + " is cut short: " +
                          std::to_string(left) + " of " + std::to_string(header.DataLength) + " bytes");
    };
    // The segment limit is checked before each segment is created. CreateSegment returning null
    // keeps nothing.
    auto keep = [&](const TSegmentHeader& header) -> TSegment* {
        if (FSegments.size() >= FContext.Limits.MaxSegments) Fail("more segments than the limit allows");
        std::unique_ptr<TSegment> segment = CreateSegment(header);
        if (!segment) return nullptr;
        FSegments.push_back(std::move(segment));
        return FSegments.back().get();
    };

    // Random-access layout applies only to the main stream; globals are always read sequentially.
    if (FRandomAccess && !inGlobals) {
        // All headers first (up to the end-of-file segment), then the data of each in turn.
        std::vector<TSegmentHeader> headers;
        while (!reader.Finished()) {
            if (headers.size() >= FContext.Limits.MaxSegments) Fail("more segments than the limit allows");
            headers.push_back(ReadSegmentHeader(reader));
            // Unknown length is refused here because each segment's data position is the running
            // sum of the lengths before it.
            if (headers.back().DataLength == kUnknownDataLength)
                Fail("segment " + std::to_string(headers.back().SegmentNumber) + " has no data length");
            if (headers.back().SegmentType == EndOfFile) break;
        }
        // Data begins right after the last header read. The running position is 64-bit and clamped
        // to the source size when placed.
        uint64_t position = reader.Position();
        for (TSegmentHeader& header : headers) {
            place(header, size_t(std::min<uint64_t>(position, source.size())));
            position += header.DataLength;
            // Each segment runs before the next is created, so it can refer only to segments
            // already decoded.
            if (TSegment* segment = keep(header)) RunSegment(*segment, source);
        }
        return;
    }

    while (!reader.Finished()) {
        TSegmentHeader header = ReadSegmentHeader(reader);
        const size_t start = reader.Position();
        if (header.DataLength == kUnknownDataLength) {
            // Allowed only for immediate generic regions, whose data then ends with a marker.
            if (header.SegmentType != ImmediateGenericRegion && header.SegmentType != ImmediateLosslessGenericRegion)
                Fail("segment " + std::to_string(header.SegmentNumber) + " has no data length");
            place(header, start);
            // DataAvailable becomes the scanned end, counted from start, in place of the clamped
            // remainder.
            header.DataAvailable = ScanUnknownLength(source.substr(start));
        } else {
            place(header, start);
        }
        const bool endOfFile = header.SegmentType == EndOfFile;
        if (TSegment* segment = keep(header)) RunSegment(*segment, source);
        // Reading stops at the end-of-file segment even if bytes follow.
        if (endOfFile) break;
        // The next header follows the data, whatever the segment read of it.
        const uint64_t next = uint64_t{start} + (header.DataLength == kUnknownDataLength
                                                     ? header.DataAvailable : header.DataLength);
        reader.Seek(size_t(std::min<uint64_t>(next, source.size())));
    }
}

void TJBIG2StreamDecoder::DecodeStream(std::string_view Data) {
    // Every call starts from no segments and no page count, so results of an earlier call cannot
    // be referred to.
    FPageCountKnown = false;
    FRandomAccess = false;
    FPageCount = -1;
    FSegments.clear();
    TStreamReader reader(Data);
    if (Data.size() >= 8 && std::memcmp(Data.data(), kFileHeader, 8) == 0) {
        reader.ReadBytes(8);
        const uint8_t flags = reader.ReadByte();
        // In the file header flags, bit 0 clear means random-access layout, and bit 1 clear means
        // a 32-bit page count follows.
        FRandomAccess = (flags & 1) == 0;
        FPageCountKnown = (flags & 2) == 0;
        if (FPageCountKnown) FPageCount = static_cast<int32_t>(reader.ReadU32());
    } else {
        // Embedded in PDF: one page, sequential, the globals' segments first. Their readers and decoders
        // end with that reading; only their results (symbols, patterns, tables) stay.
        FPageCountKnown = true;
        FPageCount = 1;
        // Globals are read into the same segment list before the page data, so the page's segments
        // can refer to them by number.
        if (!FGlobals.empty()) {
            TStreamReader globals(FGlobals);
            try {
                ReadSegments(globals, true);
            } catch (const EJBIG2Error& error) {
                Fail(std::string("globals: ") + error.what());
            }
        }
    }
    ReadSegments(reader, false);
}

// Image() guarantees a bitmap, so a page with no regions yields a blank page in its default pixel.
// Afterwards PageImage is empty, and a later Image() would build a new blank one.
TBitmapPtr TJBIG2StreamDecoder::TakeFirstPageImage() {
    TPageInformationSegment* page = PageInfoFor(1);
    if (!page || !page->Ready) return nullptr;
    page->Image();
    return std::move(page->PageImage);
}

TBitmapPtr DecodeFirstPage(std::string_view Data, std::string_view Globals, const TJBIG2Limits& limits,
                           std::vector<std::string>& warnings) {
    // Warnings are reset on every call, including the early return for empty data.
    warnings.clear();
    if (Data.empty()) {
        warnings.push_back("JBIG2 image not decoded: no data");
        return nullptr;
    }
    TJBIG2Context context(limits);
    TBitmapPtr page;
    try {
        // The stream lives inside the try block, so its segments are released before the warnings
        // are handed back.
        TJBIG2StreamDecoder stream(context);
        stream.SetGlobals(Globals);
        stream.DecodeStream(Data);
        page = stream.TakeFirstPageImage();
        if (!page) Fail("the stream has no page 1");
        // A page of zero width or height counts as a failure, not an empty image.
        if (page->Width == 0 || page->Height == 0) Fail("page 1 is empty");
    } catch (const EJBIG2Error& error) {
        page.reset();
        // The failure reason goes first, before any warnings gathered while decoding.
        context.Warnings.insert(context.Warnings.begin(), std::string("JBIG2 image not decoded: ") + error.what());
    } catch (const std::bad_alloc&) {
        page.reset();
        context.Warnings.insert(context.Warnings.begin(), "JBIG2 image not decoded: out of memory");
    }
    warnings = std::move(context.Warnings);
    return page;
}

}  // namespace jbig2

// ---------------------------------------------------------------------------------------------------
// The entry object.

TDVKJBIG2Decoder::TDVKJBIG2Decoder() = default;

TDVKJBIG2Decoder::TDVKJBIG2Decoder(const TJBIG2Limits& limits) : FLimits(limits) {}

// The outputs are cleared first, so a failed decode leaves Width, Height and Scanlines empty.
bool TDVKJBIG2Decoder::DecodeWithGlobals(std::string_view Data, std::string_view Globals) {
    Width = 0;
    Height = 0;
    Scanlines.clear();
    const jbig2::TBitmapPtr page = jbig2::DecodeFirstPage(Data, Globals, FLimits, FWarnings);
    if (!page) return false;
    // One byte per pixel only here, at the end: every eight pixels from one table entry.
    static const std::array<uint64_t, 256> kSpread = [] {
        std::array<uint64_t, 256> table{};
        for (size_t byte = 0; byte < 256; ++byte) {
            uint8_t pixels[8];
            for (int j = 0; j < 8; ++j) pixels[j] = (byte >> (7 - j)) & 1;
            std::memcpy(&table[byte], pixels, 8);
        }
        return table;
    }();
    Scanlines.resize(page->PixelCount());
    uint8_t* out = Scanlines.data();
    for (int32_t y = 0; y < page->Height; ++y) {
        const uint8_t* row = page->Row(y);
        int32_t x = 0;
        for (; x + 8 <= page->Width; x += 8, out += 8) std::memcpy(out, &kSpread[row[x >> 3]], 8);
        // The last partial byte copies only the pixels the row has. For example, a width of 13
        // gives one full byte, then 5 pixels from the second.
        if (x < page->Width) {
            std::memcpy(out, &kSpread[row[x >> 3]], size_t(page->Width - x));
            out += page->Width - x;
        }
    }
    Width = page->Width;
    Height = page->Height;
    return true;
}

// The byte arrays are viewed in place as strings, not copied.
bool TDVKJBIG2Decoder::DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals) {
    return DecodeWithGlobals(std::string_view(reinterpret_cast<const char*>(Data.data()), Data.size()),
                             std::string_view(reinterpret_cast<const char*>(Globals.data()), Globals.size()));
}

bool TDVKJBIG2Decoder::Decode(const TJBIG2ByteArray& Data) { return DecodeWithGlobals(Data, TJBIG2ByteArray{}); }

bool TDVKJBIG2Decoder::GetScanline(int32_t Row, TJBIG2ByteArray& Line) const {
    // A row out of range yields Width zeros (none if Width is negative) and false.
    if (Row < 0 || Row >= Height) {
        Line.assign(size_t(std::max(Width, 0)), 0);
        return false;
    }
    // Rows are stored back to back, one byte per pixel, so row Row begins at Row * Width.
    const auto begin = Scanlines.begin() + std::ptrdiff_t(size_t(Row) * size_t(Width));
    Line.assign(begin, begin + Width);
    return true;
}

TJBIG2PackedPage DecodeJBIG2Page(std::string_view Data, std::string_view Globals, const TJBIG2Limits& Limits) {
    TJBIG2PackedPage page;
    // Warnings are filled even on failure, and page is then returned with only them set.
    const jbig2::TBitmapPtr bitmap = jbig2::DecodeFirstPage(Data, Globals, Limits, page.Warnings);
    if (!bitmap) return page;
    page.Ok = true;
    page.Width = bitmap->Width;
    page.Height = bitmap->Height;
    // One bit per pixel, rounded up to whole bytes. For example, a width of 13 gives a stride of
    // 2.
    page.Stride = (page.Width + 7) / 8;
    // The bitmap's rows are already this layout, padding bits clear.
    page.Bits = bitmap->TakeBytes();
    return page;
}

}  // namespace brinvale
