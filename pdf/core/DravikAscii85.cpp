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

class TGroupDecoder {
public:
    TGroupDecoder(std::string& output, size_t maxOutput) : FOutput(output), FMaxOutput(maxOutput) {}

    void Add(char c) {
        FGroup[FCount++] = static_cast<uint8_t>(c - '!');
        if (FCount == 5) {
            Emit(5, 4);
            FCount = 0;
        }
    }

    // A final group of 2 to 4 characters is padded with "u" and gives one byte fewer than it has characters.
    void Finish() {
        if (FCount < 2) return;
        const size_t count = FCount;
        while (FCount < 5) FGroup[FCount++] = 'u' - '!';
        Emit(count, count - 1);
    }

    bool Full() const { return FOutput.size() >= FMaxOutput; }

private:
    void Emit(size_t characters, size_t bytes) {
        uint64_t value = 0;
        for (uint8_t digit : FGroup) value = value * 85 + digit;
        // Values no group can encode give zeros; a padded group may reach 2^32 - 1 only by its padding.
        const bool overflow = (characters == 5) ? value > UINT32_MAX : value >= UINT32_MAX;
        if (overflow) value = 0;
        for (size_t i = 0; i < bytes && !Full(); ++i) FOutput.push_back(static_cast<char>(value >> (24 - 8 * i)));
    }

    std::string& FOutput;
    size_t FMaxOutput;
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
    TGroupDecoder decoder(result, maxOutput);
    for (size_t i = 0; i < end && !decoder.Full(); ++i) {
        const char c = data[i];
        if (c == 'z') {
            for (int n = 0; n < 5; ++n) decoder.Add('!');
        } else if (IsGroupChar(c)) {
            decoder.Add(c);
        }
    }
    if (marked && !decoder.Full()) decoder.Finish();
    return result;
}

TCodedEnd ASCII85CodedEnd(std::string_view data, uint64_t need, std::string* output) {
    constexpr size_t npos = std::string_view::npos;
    TCodedEnd end;
    uint8_t group[5] = {};
    size_t count = 0;
    auto emit = [&](size_t bytes) {
        uint64_t value = 0;
        for (uint8_t digit : group) value = value * 85 + digit;
        const bool overflow = bytes == 4 ? value > UINT32_MAX : value >= UINT32_MAX;
        if (overflow) value = 0;
        if (output)
            for (size_t k = 0; k < bytes; ++k) output->push_back(static_cast<char>(value >> (24 - 8 * k)));
        end.Produced += bytes;
    };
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
                if (count >= 2 && end.Produced < need) {
                    const size_t bytes = count - 1;
                    while (count < 5) group[count++] = 'u' - '!';
                    emit(bytes);
                }
                end.Read = marker;
                end.Stop = end.Produced >= need ? TCodedStop::Complete : TCodedStop::Marked;
                return end;
            }
        }
        if (!IsKept(c)) continue;
        bool emitted = false;
        for (int n = 0; n < (c == 'z' ? 5 : 1); ++n) {
            group[count++] = static_cast<uint8_t>(c == 'z' ? 0 : c - '!');
            if (count < 5) continue;
            emit(4);
            count = 0;
            emitted = true;
        }
        if (emitted && end.Produced >= need) {
            const size_t marker = markerAt(i + 1);
            end.Read = marker != npos ? marker : i + 1;
            end.Stop = TCodedStop::Complete;
            return end;
        }
    }
    end.Read = data.size();
    end.Stop = end.Produced >= need ? TCodedStop::Complete : TCodedStop::RanOut;
    return end;
}

}  // namespace brinvale
