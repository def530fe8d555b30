// Where an inline image's coded data ends, for every filter and chain of filters.
#include "pdf/image/DravikInlineImageEnd.h"

#include <algorithm>

#include "pdf/core/DravikAscii85.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikLZW.h"
#include "pdf/core/DravikRunLength.h"
#include "pdf/image/DravikCCITT.h"

namespace brinvale {
namespace {

// A filter whose output a further filter reads is decoded for it in steps that grow from about what the
// image needs (at most this)...
constexpr size_t kFirstChainStep = 4096;
constexpr size_t kChainStepSlack = 64;
// ... up to a few times what the image needs and this many times the bytes the filter has read (coded data
// that stands for more is a bomb, not an image's), and never more than this: data that needs more never
// ends by its samples, only by the first filter's own end mark.
constexpr size_t kChainOutputFactor = 4;
constexpr size_t kChainOutputPerByte = 16;
constexpr size_t kChainOutputSlack = size_t{1} << 20;
constexpr size_t kMaxChainOutput = size_t{64} << 20;
// Readers inflate Flate data in steps of this much output: they have read what gives the step that holds
// the image's last byte, or up to the stream's end or damage before that.
constexpr uint64_t kFlateStep = 4096;

enum class TKind : uint8_t { Hex, A85, LZW, Flate, RunLength, CCITT, DCT, Other };

TKind KindOf(std::string_view Name) {
    if (Name == "ASCIIHexDecode" || Name == "AHx") return TKind::Hex;
    if (Name == "ASCII85Decode" || Name == "A85") return TKind::A85;
    if (Name == "LZWDecode" || Name == "LZW") return TKind::LZW;
    if (Name == "FlateDecode" || Name == "Fl") return TKind::Flate;
    if (Name == "RunLengthDecode" || Name == "RL") return TKind::RunLength;
    if (Name == "CCITTFaxDecode" || Name == "CCF") return TKind::CCITT;
    if (Name == "DCTDecode" || Name == "DCT") return TKind::DCT;
    return TKind::Other;
}

bool IsGeneral(TKind Kind) { return Kind != TKind::CCITT && Kind != TKind::DCT && Kind != TKind::Other; }

int32_t Parameter(const TInlineFilter& Filter, const char* Key, int32_t Default) {
    return Filter.Parms ? Filter.Parms->GetInteger(Key, Default) : Default;
}

uint64_t SaturatedProduct(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// ASCIIHex data: pairs of digits, white space between them; ">" ends it, and any other byte is damage,
// where the data ends after that byte, which decoders have taken.
TCodedEnd HexCodedEnd(std::string_view Data, uint64_t Need, std::string* Output) {
    TCodedEnd end;
    int32_t high = -1;
    auto digit = [](unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i < Data.size(); ++i) {
        const auto c = static_cast<unsigned char>(Data[i]);
        if (c == '>') {
            if (high >= 0 && end.Produced < Need) {
                if (Output) Output->push_back(static_cast<char>(high << 4));
                ++end.Produced;
            }
            end.Read = i + 1;
            end.Stop = end.Produced >= Need ? TCodedStop::Complete : TCodedStop::Marked;
            return end;
        }
        if (IsPDFWhiteSpace(c)) continue;
        if (!IsPDFHexDigit(c)) {
            end.Read = i + 1;
            end.Stop = TCodedStop::Broken;
            return end;
        }
        if (high < 0) {
            high = digit(c);
            continue;
        }
        if (Output) Output->push_back(static_cast<char>(high << 4 | digit(c)));
        high = -1;
        if (++end.Produced >= Need) {
            size_t next = i + 1;
            while (next < Data.size() && IsPDFWhiteSpace(static_cast<unsigned char>(Data[next]))) ++next;
            end.Read = next < Data.size() && Data[next] == '>' ? next + 1 : i + 1;
            end.Stop = TCodedStop::Complete;
            return end;
        }
    }
    end.Read = Data.size();
    end.Stop = TCodedStop::RanOut;
    return end;
}

// A general filter's end for a use of Need bytes: counted only, or with its output kept (Need then bounds
// what is decoded).
TCodedEnd GeneralEnd(const TInlineFilter& Filter, TKind Kind, std::string_view Data, uint64_t Need,
                     std::string* Output) {
    TCodedEnd end;
    switch (Kind) {
        case TKind::Hex: return HexCodedEnd(Data, Need, Output);
        case TKind::A85: return ASCII85CodedEnd(Data, Need, Output);
        case TKind::RunLength: return RunLengthCodedEnd(Data, Need, Output);
        case TKind::LZW: {
            TPDFLZWDecompressor lzw;
            lzw.SetEarlyChange(Parameter(Filter, "EarlyChange", 1) != 0);
            if (!Output) return lzw.CodedEnd(Data, Need);
            *Output = lzw.DecodeDataEnd(Data, static_cast<size_t>(std::min<uint64_t>(Need, SIZE_MAX)), end);
            return end;
        }
        case TKind::Flate:
            if (!Output) {
                const uint64_t step = Need > UINT64_MAX - kFlateStep ? Need : (Need + kFlateStep - 1) / kFlateStep * kFlateStep;
                end = FlateCodedEnd(Data, step);
                if (end.Produced >= Need) end.Stop = TCodedStop::Complete;
                return end;
            }
            *Output = FlateDecodeEnd(Data, static_cast<size_t>(std::min<uint64_t>(Need, SIZE_MAX)), end);
            return end;
        default: end.Stop = TCodedStop::Broken; return end;
    }
}

// The bytes a general filter that is the last must give: the samples, and a PNG predictor's tag byte a row
// of its own columns. kToTheDataEnd when the samples are not known.
uint64_t LastFilterNeed(const TInlineFilter& Filter, TKind Kind, const TInlineGeometry& Geometry) {
    const uint64_t samples = InlineSampleBytes(Geometry);
    if (samples == 0) return kToTheDataEnd;
    if ((Kind != TKind::LZW && Kind != TKind::Flate) || Parameter(Filter, "Predictor", 1) < 10) return samples;
    const int32_t colors = Parameter(Filter, "Colors", 1), bits = Parameter(Filter, "BitsPerComponent", 8),
                  columns = Parameter(Filter, "Columns", 1);
    if (colors <= 0 || bits <= 0 || columns <= 0) return samples;
    const uint64_t rowBits = SaturatedProduct(SaturatedProduct(uint64_t(columns), uint64_t(colors)), uint64_t(bits));
    const uint64_t row = rowBits / 8 + (rowBits % 8 != 0);
    const uint64_t rows = samples / row + (samples % row != 0);
    return SaturatedProduct(rows, row + 1);
}

}  // namespace

bool InlineNeedKnown(std::span<const TInlineFilter> Filters, const TInlineGeometry& Geometry) {
    if (Filters.empty()) return InlineSampleBytes(Geometry) > 0;
    switch (KindOf(Filters.back().Name)) {
        case TKind::DCT: return true;
        case TKind::CCITT: return Geometry.Height > 0;
        case TKind::Other: return false;
        default: return InlineSampleBytes(Geometry) > 0;
    }
}

namespace {

TCodedEnd Measure(std::span<const TInlineFilter> Filters, std::string_view Data, const TInlineGeometry& Geometry,
                  const TFindMarkerByte& FindFF) {
    TCodedEnd end;
    if (Filters.empty()) {
        const uint64_t samples = InlineSampleBytes(Geometry);
        if (samples == 0) return end;
        end.Stop = samples <= Data.size() ? TCodedStop::Complete : TCodedStop::RanOut;
        end.Read = static_cast<size_t>(std::min<uint64_t>(samples, Data.size()));
        end.Produced = end.Read;
        return end;
    }
    const TInlineFilter& first = Filters.front();
    const TKind kind = KindOf(first.Name);
    if (Filters.size() == 1) {
        if (kind == TKind::DCT) return JPEGCodedEnd(Data, FindFF);
        if (kind == TKind::CCITT) {
            const int32_t columns = Parameter(first, "Columns", 1728);
            // Only measured: nothing is allocated for the rows, so any number of them is measured.
            if (Geometry.Height <= 0 || !TDVKCCITTDecoder::ValidGeometry(columns, Geometry.Height, SIZE_MAX)) return end;
            auto* align = first.Parms ? PDFCast<TPDFBoolean>(first.Parms->GetValue("EncodedByteAlign")) : nullptr;
            TDVKCCITTDecoder fax(columns, Geometry.Height, 1, align && align->GetValue(), false, SIZE_MAX);
            return fax.CodedEnd(Data, Parameter(first, "K", 0));
        }
        if (kind == TKind::Other) return end;
        return GeneralEnd(first, kind, Data, LastFilterNeed(first, kind, Geometry), nullptr);
    }
    // The first filter's output is what the others read: decoded as far as they need, in growing steps.
    if (!IsGeneral(kind)) return end;
    const uint64_t samples = InlineSampleBytes(Geometry);
    const size_t cap = samples == 0 || !InlineNeedKnown(Filters, Geometry)
                           ? kChainOutputSlack
                           : static_cast<size_t>(std::min<uint64_t>(
                                 kMaxChainOutput, SaturatedProduct(samples, kChainOutputFactor) + kChainOutputSlack));
    const size_t firstStep =
        samples == 0 ? kFirstChainStep : static_cast<size_t>(std::min<uint64_t>(kFirstChainStep, samples + kChainStepSlack));
    for (size_t step = std::min(firstStep, cap);; step = std::min(cap, step * 4)) {
        std::string output;
        const TCodedEnd decoded = GeneralEnd(first, kind, Data, step, &output);
        const TCodedEnd rest = Measure(Filters.subspan(1), output, Geometry, nullptr);
        if (rest.Stop == TCodedStop::Complete) {
            // The first filter's data ends where it has given what the others read.
            end = GeneralEnd(first, kind, Data, rest.Read, nullptr);
            end.Stop = TCodedStop::Complete;
            return end;
        }
        if (decoded.Stop != TCodedStop::Complete) return decoded;  // it ended on its own first
        const bool bomb = step > kChainOutputSlack && step / kChainOutputPerByte > decoded.Read;
        if (rest.Stop != TCodedStop::RanOut || step >= cap || bomb) break;
    }
    // The others will not have all they need from it: the first filter's own end mark ends the data.
    return GeneralEnd(first, kind, Data, kToTheDataEnd, nullptr);
}

}  // namespace

uint64_t InlineSampleBytes(const TInlineGeometry& Geometry) {
    const int32_t b = Geometry.Bits;
    if (Geometry.Width <= 0 || Geometry.Height <= 0 || !(b == 1 || b == 2 || b == 4 || b == 8 || b == 16) ||
        Geometry.Components <= 0)
        return 0;
    const uint64_t rowBits = SaturatedProduct(
        SaturatedProduct(uint64_t(Geometry.Width), uint64_t(Geometry.Components)), uint64_t(Geometry.Bits));
    return SaturatedProduct(uint64_t(Geometry.Height), rowBits / 8 + (rowBits % 8 != 0));
}

TCodedEnd InlineCodedEnd(std::span<const TInlineFilter> Filters, std::string_view Data, const TInlineGeometry& Geometry,
                         const TFindMarkerByte& FindFF) {
    return Measure(Filters, Data, Geometry, FindFF);
}

}  // namespace brinvale
