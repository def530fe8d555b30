// Where JPEG data ends for a use of the whole picture: once the one scan of a sequential Huffman-coded
// image has given every block, or at its end-of-image marker, whichever comes first. The
// entropy-coded data is read as a decoder reads it, its Huffman codes followed and the coefficients'
// bits skipped; nothing is transformed, and the work follows the bytes read, not the size the frame
// declares.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pdf/image/DravikJPEG.h"

namespace brinvale {
namespace {

constexpr size_t npos = std::string_view::npos;

// A Huffman table as a decoder keeps it: for each code length, the largest code and where its symbols
// start, and for every 8-bit look-ahead the length and symbol of a code of at most 8 bits that begins it.
struct THuffmanTable {
    bool Defined = false;
    std::array<int32_t, 18> MaxCode{};
    std::array<int32_t, 17> ValueOffset{};
    std::array<uint8_t, 256> Values{};
    std::array<uint8_t, 256> LookLength{};  // 0: no code of 8 bits or fewer
    std::array<uint8_t, 256> LookSymbol{};

    // Counts: the 16 counts of codes of each length; false when they are not a table.
    bool Build(const uint8_t* Counts, std::string_view Symbols) {
        int32_t code = 0, index = 0;
        LookLength.fill(0);
        for (int len = 1; len <= 16; ++len) {
            const int32_t count = Counts[len - 1];
            if (index + count > 256 || static_cast<size_t>(index + count) > Symbols.size()) return false;
            ValueOffset[len] = index - code;
            for (int32_t k = 0; k < count && len <= 8; ++k) {
                // Every look-ahead that begins with this code.
                const int32_t first = (code + k) << (8 - len), last = first + (1 << (8 - len));
                for (int32_t look = first; look < last && look < 256; ++look) {
                    LookLength[look] = static_cast<uint8_t>(len);
                    LookSymbol[look] = static_cast<uint8_t>(Symbols[index + k]);
                }
            }
            code += count;
            index += count;
            MaxCode[len] = count > 0 ? code - 1 : -1;
            if (code > (1 << len)) return false;
            code <<= 1;
        }
        MaxCode[17] = INT32_MAX;
        std::copy_n(Symbols.begin(), index, Values.begin());
        Defined = true;
        return true;
    }
};

// The entropy-coded data as a Huffman decoder reads it, byte by byte from its source: whenever a code or
// value needs more bits than it holds, it loads whole bytes until it holds at least 57, FF 00 standing for
// FF; a marker stops the loading (its bytes taken), and bits asked for past it are zeros. The bytes it has
// taken when the last block is decoded are what readers that decode the picture have read of the data, so
// that data without its end marker ends a few bytes after its last block.
class TEntropyBits {
public:
    TEntropyBits(std::string_view Data, size_t At) : FData(Data), FPos(At) {}

    // Whether Count bits are there, loading them as the decoder does; false when the data ends first.
    bool Need(int Count) { return FLeft >= Count || Fill(Count); }
    uint32_t Peek(int Count) const { return static_cast<uint32_t>(FBuffer >> (FLeft - Count)) & ((1u << Count) - 1); }
    void Drop(int Count) { FLeft -= Count; }

    // The next symbol of Table; -1 when the data ends first. Bits that are no code count as symbol 0 after
    // seventeen of them, as decoders take them.
    int32_t Symbol(const THuffmanTable& Table) {
        int minBits = 9;
        if (FLeft < 8) {
            if (!Fill(0)) return -1;
            if (FLeft < 8) minBits = 1;
        }
        if (minBits == 9) {
            const uint32_t look = Peek(8);
            if (Table.LookLength[look] != 0) {
                Drop(Table.LookLength[look]);
                return Table.LookSymbol[look];
            }
        }
        if (!Need(minBits)) return -1;
        int32_t code = static_cast<int32_t>(Peek(minBits));
        Drop(minBits);
        int len = minBits;
        while (code > Table.MaxCode[len]) {
            if (!Need(1)) return -1;
            code = code << 1 | static_cast<int32_t>(Peek(1));
            Drop(1);
            ++len;
        }
        if (len > 16) return 0;
        return Table.Values[static_cast<uint8_t>(Table.ValueOffset[len] + code)];
    }
    // Count bits of a value, dropped; false when the data ends first.
    bool Skip(int Count) {
        if (Count <= 0) return true;
        if (!Need(Count)) return false;
        Drop(Count);
        return true;
    }
    // A restart interval ends: the bits held are dropped and its restart marker read, skipping any bytes
    // before it; a marker that is no restart marker stays for later, and the rest of the scan is zeros.
    void Restart(uint32_t Expected) {
        FLeft = 0;
        FInsufficient = false;
        while (!FMarker) {
            while (FPos < FData.size() && static_cast<uint8_t>(FData[FPos]) != 0xFF) ++FPos;
            while (FPos < FData.size() && static_cast<uint8_t>(FData[FPos]) == 0xFF) ++FPos;
            if (FPos >= FData.size()) {
                FRanOut = true;
                return;
            }
            FMarkerCode = static_cast<uint8_t>(FData[FPos++]);
            FMarker = FMarkerCode != 0;  // FF 00 is no marker
        }
        if (FMarkerCode == 0xD0 + (Expected & 7)) {
            FMarker = false;
        } else {
            FInsufficient = true;
        }
    }
    bool Insufficient() const { return FInsufficient; }
    // Past a marker no restart marker of the scan can follow: the rest of the scan is zeros.
    bool AtLastMarker() const { return FMarker && !(FMarkerCode >= 0xD0 && FMarkerCode <= 0xD7); }
    bool RanOut() const { return FRanOut; }
    // The bytes taken from the data so far, a marker's included.
    size_t Position() const { return FPos; }

private:
    bool Fill(int Count) {
        if (!FMarker) {
            while (FLeft < 57) {
                if (FPos >= FData.size()) {
                    FRanOut = true;
                    return false;
                }
                uint32_t c = static_cast<uint8_t>(FData[FPos++]);
                if (c == 0xFF) {
                    do {
                        if (FPos >= FData.size()) {
                            FRanOut = true;
                            return false;
                        }
                        c = static_cast<uint8_t>(FData[FPos++]);
                    } while (c == 0xFF);
                    if (c != 0) {
                        FMarker = true;
                        FMarkerCode = static_cast<uint8_t>(c);
                        break;
                    }
                    c = 0xFF;
                }
                FBuffer = FBuffer << 8 | c;
                FLeft += 8;
            }
            if (FLeft >= 57) return true;
        }
        // Past a marker: zeros, once more are asked for than are held.
        if (Count > FLeft) {
            FInsufficient = true;
            FBuffer <<= 57 - FLeft;
            FLeft = 57;
        }
        return true;
    }

    std::string_view FData;
    size_t FPos;
    uint64_t FBuffer = 0;
    int FLeft = 0;
    bool FMarker = false;
    uint8_t FMarkerCode = 0;
    bool FInsufficient = false;
    bool FRanOut = false;
};

struct TFrameComponent {
    uint8_t Id = 0;
    uint8_t H = 1, V = 1;
};

class TJPEGEndWalk {
public:
    TJPEGEndWalk(std::string_view Data, const TFindMarkerByte& FindFF) : FData(Data), FFindFF(FindFF) {}

    TCodedEnd Run() {
        if (FData.size() < 2 || Byte(0) != 0xFF || Byte(1) != 0xD8) return Stop(TCodedStop::Broken, 0);
        size_t i = 2;
        for (;;) {
            // Bytes where a marker belongs are skipped to the next one, as decoders do.
            if (i < FData.size() && Byte(i) != 0xFF) i = NextFF(i);
            while (i + 1 < FData.size() && Byte(i + 1) == 0xFF) ++i;  // fill bytes
            if (i + 1 >= FData.size()) return RanOut();
            const uint8_t marker = Byte(i + 1);
            const size_t at = i;
            i += 2;
            if (marker == 0xD9) return Stop(TCodedStop::Marked, i);
            // A second start of image is another picture's: decoders fail there.
            if (marker == 0xD8) return Stop(TCodedStop::Broken, i);
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
            if (i + 1 >= FData.size()) return RanOut();
            const size_t length = size_t{Byte(i)} << 8 | Byte(i + 1);
            if (length < 2) return Stop(TCodedStop::Broken, i);
            if (length > FData.size() - i) return RanOut();
            const std::string_view segment = FData.substr(i + 2, length - 2);
            i += length;
            if (marker == 0xC4) {
                if (!ReadTables(segment)) FWalkOnly = true;
            } else if (marker == 0xDD) {
                FRestartInterval = segment.size() >= 2 ? (uint32_t{Byte(at + 4)} << 8 | Byte(at + 5)) : 0;
            } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                if (FFrameSeen) return Stop(TCodedStop::Broken, i);
                FFrameSeen = true;
                // Sequential Huffman frames are followed block by block; the others only by their markers.
                if (!(marker == 0xC0 || marker == 0xC1) || !ReadFrame(segment)) FWalkOnly = true;
            } else if (marker == 0xDA) {
                // A first scan that does not hold every component makes decoders take in every scan before
                // they give a row, as for progressive data: the markers alone tell how far they read.
                if (!FScanned && (segment.empty() || uint8_t(segment[0]) < FComponents.size())) FWalkOnly = true;
                FScanned = true;
                if (FWalkOnly || !FFrameSeen) {
                    i = EndOfEntropyData(i);
                    continue;
                }
                const TCodedEnd scanned = Scan(segment, i);
                if (scanned.Stop == TCodedStop::RanOut) return Stop(TCodedStop::RanOut, FData.size());
                if (scanned.Stop == TCodedStop::Broken) return Stop(TCodedStop::Broken, scanned.Read);
                return Complete(scanned.Read);
            }
        }
    }

private:
    uint8_t Byte(size_t i) const { return static_cast<uint8_t>(FData[i]); }

    size_t NextFF(size_t From) const {
        const size_t at = FFindFF ? FFindFF(From) : FData.find('\xFF', From);
        return at == npos ? FData.size() : std::min(at, FData.size());
    }

    TCodedEnd Stop(TCodedStop How, size_t Read) {
        TCodedEnd end;
        end.Stop = How;
        end.Read = std::min(Read, FData.size());
        end.Produced = FBlocks;
        return end;
    }
    // The data ends before the picture does. Data read only by its markers has been read to its end past
    // its scans, as decoders that take in every scan before they give a row read it looking for the next
    // marker: it ends there. Else the rest is not there yet.
    TCodedEnd RanOut() {
        if (FWalkOnly && FScanned) return Stop(TCodedStop::Marked, FData.size());
        return Stop(TCodedStop::RanOut, FData.size());
    }
    // Every block came out: the end-of-image marker straight after them belongs to the data.
    TCodedEnd Complete(size_t At) {
        size_t i = At;
        while (i + 1 < FData.size() && Byte(i) == 0xFF && Byte(i + 1) == 0xFF) ++i;
        if (i + 1 < FData.size() && Byte(i) == 0xFF && Byte(i + 1) == 0xD9) At = i + 2;
        return Stop(TCodedStop::Complete, At);
    }

    // The entropy-coded data from At: up to the next marker that is neither stuffing (FF 00) nor a
    // restart marker.
    size_t EndOfEntropyData(size_t At) const {
        size_t i = NextFF(At);
        while (i + 1 < FData.size()) {
            const uint8_t next = Byte(i + 1);
            if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return i;
            i = NextFF(i + (next == 0xFF ? 1 : 2));
        }
        return FData.size();
    }

    bool ReadTables(std::string_view Segment) {
        size_t i = 0;
        while (i < Segment.size()) {
            const uint8_t kind = static_cast<uint8_t>(Segment[i]);
            const uint8_t tableClass = kind >> 4, id = kind & 15;
            if (tableClass > 1 || id > 3 || Segment.size() - i < 17) return false;
            const auto* counts = reinterpret_cast<const uint8_t*>(Segment.data() + i + 1);
            size_t symbols = 0;
            for (int k = 0; k < 16; ++k) symbols += counts[k];
            if (symbols > Segment.size() - i - 17) return false;
            if (!FTables[tableClass][id].Build(counts, Segment.substr(i + 17, symbols))) return false;
            i += 17 + symbols;
        }
        return true;
    }

    bool ReadFrame(std::string_view Segment) {
        if (Segment.size() < 6) return false;
        FHeight = uint32_t{uint8_t(Segment[1])} << 8 | uint8_t(Segment[2]);
        FWidth = uint32_t{uint8_t(Segment[3])} << 8 | uint8_t(Segment[4]);
        const size_t count = uint8_t(Segment[5]);
        // A height of 0 is given later by a DNL marker: only the markers tell the end then.
        if (FHeight == 0 || FWidth == 0 || count == 0 || count > 4 || Segment.size() < 6 + 3 * count) return false;
        for (size_t k = 0; k < count; ++k) {
            TFrameComponent c;
            c.Id = uint8_t(Segment[6 + 3 * k]);
            c.H = uint8_t(Segment[7 + 3 * k]) >> 4;
            c.V = uint8_t(Segment[7 + 3 * k]) & 15;
            if (c.H < 1 || c.H > 4 || c.V < 1 || c.V > 4) return false;
            FMaxH = std::max(FMaxH, c.H);
            FMaxV = std::max(FMaxV, c.V);
            FComponents.push_back(c);
        }
        return true;
    }

    static uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

    // One scan of a sequential frame: its blocks read until they are all there or a marker ends the data.
    TCodedEnd Scan(std::string_view Header, size_t At) {
        TCodedEnd result;
        const size_t count = Header.empty() ? 0 : uint8_t(Header[0]);
        if (count == 0 || count > 4 || Header.size() < 1 + 2 * count + 3) return Stop(TCodedStop::Broken, At);
        struct TScanComponent {
            const TFrameComponent* Frame;
            const THuffmanTable* DC;
            const THuffmanTable* AC;
        };
        std::vector<TScanComponent> parts;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t id = uint8_t(Header[1 + 2 * k]), tables = uint8_t(Header[2 + 2 * k]);
            auto it = std::find_if(FComponents.begin(), FComponents.end(), [&](const TFrameComponent& c) { return c.Id == id; });
            if (it == FComponents.end() || (tables >> 4) > 3 || (tables & 15) > 3) return Stop(TCodedStop::Broken, At);
            const THuffmanTable& dc = FTables[0][tables >> 4];
            const THuffmanTable& ac = FTables[1][tables & 15];
            if (!dc.Defined || !ac.Defined) return Stop(TCodedStop::Broken, At);
            parts.push_back({&*it, &dc, &ac});
        }
        const uint8_t spectralEnd = uint8_t(Header[1 + 2 * count + 1]);
        uint64_t mcus;
        if (count == 1) {
            const TFrameComponent& c = *parts[0].Frame;
            mcus = CeilDiv(CeilDiv(uint64_t{FWidth} * c.H, FMaxH), 8) * CeilDiv(CeilDiv(uint64_t{FHeight} * c.V, FMaxV), 8);
        } else {
            mcus = CeilDiv(FWidth, 8u * FMaxH) * CeilDiv(FHeight, 8u * FMaxV);
        }
        TEntropyBits bits(FData, At);
        uint32_t restarts = 0;
        for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
            if (FRestartInterval != 0 && mcu != 0 && mcu % FRestartInterval == 0) {
                bits.Restart(restarts++);
                if (bits.RanOut()) {
                    result.Stop = TCodedStop::RanOut;
                    return result;
                }
            }
            // Once past a marker the blocks take no more bits, nor do they until the next interval: where no
            // restart marker can come, the rest of the scan takes nothing.
            if (bits.Insufficient()) {
                if (FRestartInterval == 0 || bits.AtLastMarker()) break;
                continue;
            }
            for (const TScanComponent& part : parts) {
                const int blocks = count == 1 ? 1 : part.Frame->H * part.Frame->V;
                for (int b = 0; b < blocks; ++b) {
                    if (!Block(bits, *part.DC, *part.AC, spectralEnd)) {
                        result.Stop = TCodedStop::RanOut;
                        return result;
                    }
                    ++FBlocks;
                }
            }
        }
        result.Stop = TCodedStop::Complete;
        result.Read = bits.Position();
        return result;
    }

    // One block's codes; false when the data ends first.
    static bool Block(TEntropyBits& Bits, const THuffmanTable& DC, const THuffmanTable& AC, uint8_t SpectralEnd) {
        const int32_t size = Bits.Symbol(DC);
        if (size < 0 || !Bits.Skip(std::min(size, 16))) return false;
        for (int k = 1; k <= std::min<int>(SpectralEnd, 63); ++k) {
            const int32_t rs = Bits.Symbol(AC);
            if (rs < 0) return false;
            const int32_t run = rs >> 4, bitsOf = rs & 15;
            if (bitsOf != 0) {
                k += run;
                if (!Bits.Skip(bitsOf)) return false;
            } else if (run == 15) {
                k += 15;
            } else {
                break;
            }
        }
        return true;
    }

    std::string_view FData;
    const TFindMarkerByte& FFindFF;
    THuffmanTable FTables[2][4];
    std::vector<TFrameComponent> FComponents;
    uint32_t FWidth = 0, FHeight = 0;
    uint8_t FMaxH = 1, FMaxV = 1;
    uint32_t FRestartInterval = 0;
    bool FFrameSeen = false;
    bool FWalkOnly = false;  // progressive, arithmetic-coded or otherwise not followed block by block
    bool FScanned = false;  // a scan has begun
    uint64_t FBlocks = 0;
};

}  // namespace

TCodedEnd JPEGCodedEnd(std::string_view Data, const TFindMarkerByte& FindFF) {
    return TJPEGEndWalk(Data, FindFF).Run();
}

}  // namespace brinvale
