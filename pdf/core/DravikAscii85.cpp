#include "pdf/core/DravikAscii85.h"

#include <algorithm>
#include <cstdint>

namespace brinvale {
namespace {

// The characters a group is made of; "~" is one too unless ">" follows it.
bool IsGroupChar(char c) { return (c >= '!' && c <= 'u') || c == '~'; }

bool IsKept(char c) { return IsGroupChar(c) || c == 'z'; }

// Raw position of the "~" that, with the next kept character ">", ends the data; npos when there is none.
size_t FindEndMarker(std::string_view data) {
    for (size_t i = data.find('~'); i != std::string_view::npos; i = data.find('~', i + 1))
        if (ASCII85MarkerEnd(data, i) != std::string_view::npos) return i;
    return std::string_view::npos;
}

// Decodes groups into Output, at most MaxOutput bytes; with no Output it only counts them.
class TGroupDecoder {
public:
    TGroupDecoder(std::string* output, size_t maxOutput) : FOutput(output), FMaxOutput(maxOutput) {}

    // True when the character completed a group.
    bool Add(char c) {
        FGroup[FCount++] = static_cast<uint8_t>(c - '!');
        if (FCount < 5) return false;
        Emit(5, 4);
        FCount = 0;
        return true;
    }
    // "z": four zero bytes, as five "!" are; true when a group was completed.
    bool AddZeros() {
        bool completed = false;
        for (int n = 0; n < 5; ++n) completed = Add('!') || completed;
        return completed;
    }

    // A final group of 2 to 4 characters is padded with "u" and gives one byte fewer than it has characters.
    void Finish() {
        if (FCount < 2) return;
        const size_t count = FCount;
        while (FCount < 5) FGroup[FCount++] = 'u' - '!';
        Emit(count, count - 1);
    }

    bool Full() const { return FProduced >= FMaxOutput; }
    uint64_t Produced() const { return FProduced; }

private:
    void Emit(size_t characters, size_t bytes) {
        uint64_t value = 0;
        for (uint8_t digit : FGroup) value = value * 85 + digit;
        // Values no group can encode give zeros; a padded group may reach 2^32 - 1 only by its padding.
        const bool overflow = (characters == 5) ? value > UINT32_MAX : value >= UINT32_MAX;
        if (overflow) value = 0;
        for (size_t i = 0; i < bytes && !Full(); ++i, ++FProduced)
            if (FOutput) FOutput->push_back(static_cast<char>(value >> (24 - 8 * i)));
    }

    std::string* FOutput;
    size_t FMaxOutput;
    uint64_t FProduced = 0;
    uint8_t FGroup[5] = {};
    size_t FCount = 0;
};

}  // namespace

size_t ASCII85MarkerEnd(std::string_view data, size_t At) {
    if (At >= data.size() || data[At] != '~') return std::string_view::npos;
    for (size_t i = At + 1; i < data.size(); ++i)
        if (IsKept(data[i])) return data[i] == '>' ? i + 1 : std::string_view::npos;
    return std::string_view::npos;
}

std::string ASCII85DecodeData(std::string_view data, size_t maxOutput) {
    size_t end = FindEndMarker(data);
    bool marked = end != std::string_view::npos;
    if (!marked) {
        // Data written without its "~>" gives the bytes of its whole groups, as readers decode it; a
        // final "~" (a marker cut in half) ends the data as the whole marker does.
        end = data.size();
        size_t last = end;
        while (last > 0 && !IsKept(data[last - 1])) --last;
        if (last > 0 && data[last - 1] == '~') {
            end = last - 1;
            marked = true;
        }
    }
    std::string result;
    result.reserve(std::min(end / 5 * 4 + 4, maxOutput));
    TGroupDecoder decoder(&result, maxOutput);
    for (size_t i = 0; i < end && !decoder.Full(); ++i) {
        const char c = data[i];
        if (c == 'z') {
            decoder.AddZeros();
        } else if (IsGroupChar(c)) {
            decoder.Add(c);
        }
    }
    if (marked && !decoder.Full()) decoder.Finish();
    return result;
}

TCodedEnd ASCII85CodedEnd(std::string_view data, uint64_t need, std::string* output) {
    constexpr size_t npos = std::string_view::npos;
    TGroupDecoder decoder(output, SIZE_MAX);
    TCodedEnd end;
    // The end marker at the next kept character from At, where it stands there: one past its ">".
    auto markerAt = [&](size_t At) {
        while (At < data.size() && !IsKept(data[At])) ++At;
        return At < data.size() && data[At] == '~' ? ASCII85MarkerEnd(data, At) : npos;
    };
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '~') {
            const size_t marker = ASCII85MarkerEnd(data, i);
            if (marker != npos) {
                if (decoder.Produced() < need) decoder.Finish();
                end.Produced = decoder.Produced();
                end.Read = marker;
                end.Stop = end.Produced >= need ? TCodedStop::Complete : TCodedStop::Marked;
                return end;
            }
        }
        if (!IsKept(c)) continue;
        const bool completed = c == 'z' ? decoder.AddZeros() : decoder.Add(c);
        if (completed && decoder.Produced() >= need) {
            const size_t marker = markerAt(i + 1);
            end.Produced = decoder.Produced();
            end.Read = marker != npos ? marker : i + 1;
            end.Stop = TCodedStop::Complete;
            return end;
        }
    }
    end.Produced = decoder.Produced();
    end.Read = data.size();
    end.Stop = end.Produced >= need ? TCodedStop::Complete : TCodedStop::RanOut;
    return end;
}

}  // namespace brinvale
