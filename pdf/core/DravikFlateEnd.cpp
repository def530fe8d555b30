// Where a zlib stream's data ends for a use of so many bytes: its deflate codes are read and the bytes they
// stand for counted, nothing is inflated, so that finding the end costs the coded bytes, not what they
// would inflate to. And the same with zlib, for a stream whose output a further filter reads.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "pdf/core/DravikFlate.h"

namespace brinvale {
namespace {

constexpr int kMaxCodeBits = 15;
// The deflate window: a distance further back than the output so far, or than this, is damage.
constexpr uint64_t kWindow = 32768;

// Deflate's bits, least significant first. Reading past the end is remembered, not done.
class TBits {
public:
    explicit TBits(std::string_view Data, size_t FromByte) : FData(Data), FBit(uint64_t{FromByte} * 8) {}

    // The next Count bits (at most 16), or -1 past the end.
    int32_t Take(int Count) {
        if (FBit + Count > uint64_t{FData.size()} * 8) {
            FPastEnd = true;
            FBit = uint64_t{FData.size()} * 8;
            return -1;
        }
        uint32_t value = 0;
        for (int i = 0; i < Count; ++i, ++FBit)
            value |= ((static_cast<uint8_t>(FData[FBit >> 3]) >> (FBit & 7)) & 1u) << i;
        return static_cast<int32_t>(value);
    }
    void AlignToByte() { FBit = (FBit + 7) & ~uint64_t{7}; }
    size_t BytePosition() const { return static_cast<size_t>(FBit >> 3); }
    // Whole bytes read so far, the one holding the last bit read included.
    size_t BytesRead() const { return static_cast<size_t>((FBit + 7) >> 3); }
    uint64_t Bit() const { return FBit; }
    void SkipBytes(size_t Count) { FBit += uint64_t{Count} * 8; }
    size_t BytesLeft() const { return FData.size() - BytePosition(); }
    bool PastEnd() const { return FPastEnd; }

private:
    std::string_view FData;
    uint64_t FBit;
    bool FPastEnd = false;
};

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct THuffman {
    std::array<uint16_t, kMaxCodeBits + 1> Count{};
    std::array<uint16_t, 288> Symbol{};

    // 0: complete; > 0: incomplete (codes left over); < 0: over-subscribed.
    int Build(const uint8_t* Lengths, int N) {
        Count.fill(0);
        for (int i = 0; i < N; ++i) ++Count[Lengths[i]];
        if (Count[0] == N) return 0;  // no codes: only damage can use them
        int left = 1;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            left <<= 1;
            left -= Count[len];
            if (left < 0) return left;
        }
        std::array<uint16_t, kMaxCodeBits + 1> offsets{};
        for (int len = 1; len < kMaxCodeBits; ++len) offsets[len + 1] = offsets[len] + Count[len];
        for (int i = 0; i < N; ++i)
            if (Lengths[i] != 0) Symbol[offsets[Lengths[i]]++] = static_cast<uint16_t>(i);
        return left;
    }

    // The next symbol; -1 past the end of the data, -2 for bits that are no code.
    int Decode(TBits& Bits) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            const int32_t bit = Bits.Take(1);
            if (bit < 0) return -1;
            code |= bit;
            const int count = Count[len];
            if (code - count < first) return Symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -2;
    }
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads one zlib stream's blocks, counting their output, until Need bytes are counted, the stream ends,
// the data runs out, or something cannot be decoded.
class TDeflateCounter {
public:
    TDeflateCounter(std::string_view Data, uint64_t Need) : FData(Data), FBits(Data, 2), FNeed(Need) {}

    TCodedEnd Run() {
        if (FData.size() < 2) return Finish(TCodedStop::RanOut, FData.size());
        const uint8_t cmf = static_cast<uint8_t>(FData[0]), flg = static_cast<uint8_t>(FData[1]);
        // As zlib: deflate, a window it can hold, a header whose check holds, no preset dictionary.
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
            return Finish(TCodedStop::Broken, 0);
        for (;;) {
            const int32_t last = FBits.Take(1);
            const int32_t type = FBits.Take(2);
            if (FBits.PastEnd()) return Finish(TCodedStop::RanOut, FData.size());
            TCodedStop stop;
            if (type == 0)
                stop = StoredBlock();
            else if (type == 1)
                stop = FixedBlock();
            else if (type == 2)
                stop = DynamicBlock();
            else
                stop = BrokenHere();
            if (stop != TCodedStop::Marked) return Finish(stop, FStopByte);
            // The block ended without output beyond what was asked: its end belongs to the data.
            FDoneBit = FBits.Bit();
            if (last == 1) {
                // The stream's end, its checksum after it.
                FBits.AlignToByte();
                const size_t end = std::min(FData.size(), FBits.BytePosition() + 4);
                FTrailer = end - FBits.BytePosition();
                return Finish(FCounted >= FNeed ? TCodedStop::Complete : TCodedStop::Marked, end);
            }
        }
    }

private:
    // A block or a symbol ends: Marked here means "go on".
    TCodedStop StoredBlock() {
        FBits.AlignToByte();
        if (FBits.BytesLeft() < 4) return RanOutHere();
        const size_t at = FBits.BytePosition();
        const uint32_t length = static_cast<uint8_t>(FData[at]) | static_cast<uint8_t>(FData[at + 1]) << 8;
        const uint32_t check = static_cast<uint8_t>(FData[at + 2]) | static_cast<uint8_t>(FData[at + 3]) << 8;
        if ((length ^ 0xFFFF) != check) return BrokenHere();
        if (length > 0 && FCounted >= FNeed) return CompleteHere();
        FBits.SkipBytes(4);
        const size_t left = FBits.BytesLeft();
        if (FCounted + length >= FNeed) {
            // The bytes asked for end inside this block.
            const uint64_t wanted = FNeed - FCounted;
            if (wanted <= left) {
                FCounted = FNeed;
                FStopByte = FBits.BytePosition() + static_cast<size_t>(wanted);
                FDoneBit = uint64_t{FStopByte} * 8;
                if (wanted == length) {
                    FBits.SkipBytes(length);
                    return TCodedStop::Marked;
                }
                return TCodedStop::Complete;
            }
        }
        if (length > left) {
            FCounted += left;
            FStopByte = FData.size();
            return TCodedStop::RanOut;
        }
        FBits.SkipBytes(length);
        FCounted += length;
        return TCodedStop::Marked;
    }

    TCodedStop FixedBlock() {
        static const THuffman lengths = [] {
            uint8_t l[288];
            std::fill(l, l + 144, 8);
            std::fill(l + 144, l + 256, 9);
            std::fill(l + 256, l + 280, 7);
            std::fill(l + 280, l + 288, 8);
            THuffman h;
            h.Build(l, 288);
            return h;
        }();
        static const THuffman distances = [] {
            uint8_t l[30];
            std::fill(l, l + 30, 5);
            THuffman h;
            h.Build(l, 30);
            return h;
        }();
        return Codes(lengths, distances);
    }

    TCodedStop DynamicBlock() {
        const int32_t nlen = FBits.Take(5), ndist = FBits.Take(5), ncode = FBits.Take(4);
        if (FBits.PastEnd()) return RanOutHere();
        const int lengthCount = nlen + 257, distanceCount = ndist + 1;
        if (lengthCount > 286 || distanceCount > 30) return BrokenHere();
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint8_t lengths[320] = {};
        for (int i = 0; i < ncode + 4; ++i) {
            const int32_t l = FBits.Take(3);
            if (l < 0) return RanOutHere();
            lengths[kOrder[i]] = static_cast<uint8_t>(l);
        }
        THuffman codeLengths;
        if (codeLengths.Build(lengths, 19) != 0) return BrokenHere();
        std::fill(lengths, lengths + 19, 0);
        for (int index = 0; index < lengthCount + distanceCount;) {
            int symbol = codeLengths.Decode(FBits);
            if (symbol == -1) return RanOutHere();
            if (symbol < 0) return BrokenHere();
            if (symbol < 16) {
                lengths[index++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t value = 0;
            int32_t repeat;
            if (symbol == 16) {
                if (index == 0) return BrokenHere();
                value = lengths[index - 1];
                repeat = FBits.Take(2) + 3;
            } else if (symbol == 17) {
                repeat = FBits.Take(3) + 3;
            } else {
                repeat = FBits.Take(7) + 11;
            }
            if (FBits.PastEnd()) return RanOutHere();
            if (index + repeat > lengthCount + distanceCount) return BrokenHere();
            while (repeat-- > 0) lengths[index++] = value;
        }
        if (lengths[256] == 0) return BrokenHere();  // no end-of-block code
        THuffman literals, distances;
        // Incomplete codes are allowed only as a single code of one bit, as zlib does.
        const int lengthError = literals.Build(lengths, lengthCount);
        if (lengthError < 0 || (lengthError > 0 && lengthCount - literals.Count[0] != 1)) return BrokenHere();
        const int distanceError = distances.Build(lengths + lengthCount, distanceCount);
        if (distanceError < 0 || (distanceError > 0 && distanceCount - distances.Count[0] != 1)) return BrokenHere();
        return Codes(literals, distances);
    }

    TCodedStop Codes(const THuffman& Literals, const THuffman& Distances) {
        for (;;) {
            const int symbol = Literals.Decode(FBits);
            if (symbol == -1) return RanOutHere();
            if (symbol < 0 || symbol > 285) return BrokenHere();
            if (symbol == 256) return TCodedStop::Marked;
            // Output beyond what was asked: the data that is wanted ended before this code.
            if (FCounted >= FNeed) return CompleteHere();
            uint64_t length = 1;
            if (symbol > 256) {
                const int index = symbol - 257;
                const int32_t extra = FBits.Take(kLengthExtra[index]);
                const int distanceSymbol = Distances.Decode(FBits);
                if (distanceSymbol == -1 || extra < 0) return RanOutHere();
                if (distanceSymbol < 0 || distanceSymbol > 29) return BrokenHere();
                const int32_t distanceExtra = FBits.Take(kDistanceExtra[distanceSymbol]);
                if (distanceExtra < 0) return RanOutHere();
                const uint64_t distance = kDistanceBase[distanceSymbol] + static_cast<uint64_t>(distanceExtra);
                if (distance > FCounted || distance > kWindow) return BrokenHere();
                length = kLengthBase[index] + static_cast<uint64_t>(extra);
            }
            FCounted += length;
            if (FCounted >= FNeed) FDoneBit = FBits.Bit();
        }
    }

    TCodedStop RanOutHere() {
        FStopByte = FData.size();
        return TCodedStop::RanOut;
    }
    TCodedStop BrokenHere() {
        FStopByte = FBits.BytePosition();
        return TCodedStop::Broken;
    }
    // What was asked for came out; the data ends with the last bit of the code that completed it or of
    // the block ends that followed it.
    TCodedStop CompleteHere() {
        FStopByte = static_cast<size_t>((FDoneBit + 7) >> 3);
        return TCodedStop::Complete;
    }

    TCodedEnd Finish(TCodedStop Stop, size_t Read) {
        TCodedEnd end;
        end.Stop = Stop;
        // Damage or a cut after what was asked for came out still leaves it complete.
        if ((Stop == TCodedStop::Broken || Stop == TCodedStop::RanOut) && FCounted >= FNeed) {
            end.Stop = TCodedStop::Complete;
            Read = std::min(Read, static_cast<size_t>((FDoneBit + 7) >> 3));
        }
        end.Read = std::min(Read, FData.size());
        end.Produced = FCounted;
        end.Trailer = FTrailer;
        return end;
    }

    std::string_view FData;
    TBits FBits;
    uint64_t FNeed;
    uint64_t FCounted = 0;
    uint64_t FDoneBit = 0;  // where the wanted data is known to end, once FCounted reached FNeed
    size_t FStopByte = 0;
    size_t FTrailer = 0;
};

uInt SliceOf(size_t remaining) { return static_cast<uInt>(std::min<size_t>(remaining, UINT_MAX)); }

}  // namespace

TCodedEnd FlateCodedEnd(std::string_view data, uint64_t need) { return TDeflateCounter(data, need).Run(); }

std::string FlateDecodeEnd(std::string_view data, size_t maxOutput, TCodedEnd& end) {
    end = TCodedEnd();
    std::string output;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        end.Stop = TCodedStop::Broken;
        return output;
    }
    size_t consumed = 0;
    int rc = Z_OK;
    while (output.size() < maxOutput) {
        const size_t room = std::min<size_t>(maxOutput - output.size(), std::max<size_t>(output.size(), 65536));
        const size_t at = output.size();
        output.resize(at + room);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
        stream.avail_in = SliceOf(data.size() - consumed);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + at);
        stream.avail_out = SliceOf(room);
        const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
        rc = inflate(&stream, Z_NO_FLUSH);
        consumed += inBefore - stream.avail_in;
        output.resize(at + (outBefore - stream.avail_out));
        if (rc != Z_OK) break;
        if (inBefore == stream.avail_in && outBefore == stream.avail_out) break;
    }
    if (rc == Z_OK && output.size() >= maxOutput) {
        // The stream's end straight after what was asked for belongs to the data.
        Bytef probe;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
        stream.avail_in = SliceOf(data.size() - consumed);
        stream.next_out = &probe;
        stream.avail_out = 0;
        const uInt inBefore = stream.avail_in;
        if (inflate(&stream, Z_NO_FLUSH) == Z_STREAM_END) consumed += inBefore - stream.avail_in;
        end.Stop = TCodedStop::Complete;
    } else {
        end.Stop = rc == Z_STREAM_END ? TCodedStop::Marked
                   : rc == Z_OK || rc == Z_BUF_ERROR ? TCodedStop::RanOut
                                                     : TCodedStop::Broken;
    }
    inflateEnd(&stream);
    end.Read = consumed;
    end.Produced = output.size();
    return output;
}

}  // namespace brinvale
