// Numbered objects for fuzz targets that draw over a fixed set of resources: each text is an object
// ("<< ... >>") or a stream ("<< ... >> stream\n...\nendstream"), numbered from First in order and found by
// the arena's lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "pdf/core/DravikStructure.h"

namespace brinvale::fuzzing {

class TObjectTable {
public:
    explicit TObjectTable(TPDFStructure& Arena) : Arena_(Arena) {
        Arena_.OnLookup = [this](TPDFObject*, int32_t Num, int32_t) -> TPDFObject* {
            auto it = Objects_.find(Num);
            return it == Objects_.end() ? nullptr : it->second;
        };
    }

    // StreamData may replace a stream's data by its number.
    template <size_t N>
    void AddAll(const char* const (&Texts)[N], int32_t First,
                const std::function<std::string_view(int32_t, std::string_view)>& StreamData = {}) {
        int32_t num = First;
        for (const char* text : Texts) {
            const std::string_view t = text;
            const size_t streamAt = t.find(" stream\n");
            TPDFObject* obj = nullptr;
            if (streamAt == std::string_view::npos) {
                obj = Arena_.ParseObject(t);
            } else {
                const size_t dataAt = streamAt + 8;
                std::string_view data = t.substr(dataAt, t.find("\nendstream") - dataAt);
                if (StreamData) data = StreamData(num, data);
                TPDFStream* stream = Arena_.NewStream(data, false);
                auto* dict = PDFCast<TPDFDictionary>(Arena_.ParseObject(t.substr(0, streamAt)));
                for (int32_t i = 0; dict && i < dict->Count(); ++i)
                    if (dict->GetEntry(i).Key->Value() != "Length") stream->Dictionary()->SetEntry(dict->GetEntry(i));
                obj = stream;
            }
            Set(num++, obj);
        }
    }

    void Set(int32_t Num, TPDFObject* Object) {
        Object->SetIndirect(Num, 0);
        Objects_[Num] = Object;
    }
    TPDFObject* operator[](int32_t Num) { return Objects_[Num]; }

private:
    TPDFStructure& Arena_;
    std::map<int32_t, TPDFObject*> Objects_;
};

}  // namespace brinvale::fuzzing
