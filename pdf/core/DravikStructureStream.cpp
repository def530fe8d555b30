// Stream data: storing encoded and plain data, and decoding through the general filters of /Filter.
#include <algorithm>
#include <exception>
#include <vector>

#include "pdf/core/DravikAscii85.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikLZW.h"
#include "pdf/core/DravikRunLength.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

TPDFObject* ResolveItem(TPDFObject* Obj) {
    if (auto* ref = PDFCast<TPDFIndRef>(Obj)) return ref->Resolve();
    return Obj;
}

// The predictor fields of a parameter dictionary; defaults without one.
TPDFFlateParms ReadPredictorParms(const TPDFDictionary* Parms) {
    TPDFFlateParms result;
    if (!Parms) return result;
    result.Predictor = Parms->GetInteger("Predictor", 1);
    result.Colors = Parms->GetInteger("Colors", 1);
    result.BitsPerComponent = Parms->GetInteger("BitsPerComponent", 8);
    result.Columns = Parms->GetInteger("Columns", 1);
    return result;
}

std::string ApplyFilter(const std::string& Filter, const std::string& Data, const TPDFDictionary* Parms,
                        size_t MaxOutput) {
    if (Filter == "FlateDecode" || Filter == "Fl") {
        TPDFFlateParms parms = ReadPredictorParms(Parms);
        if (!Parms || parms.Predictor < 2) return FlateDecompressString(Data, MaxOutput);
        return FlateDecodePredicted(Data, parms, MaxOutput);
    }
    if (Filter == "ASCII85Decode" || Filter == "A85") return ASCII85DecodeData(Data, MaxOutput);
    // The short names are meant for inline images, but writers put them on streams too and readers
    // decode them there.
    if (Filter == "ASCIIHexDecode" || Filter == "AHx") {
        // The data's own ">" end marker and its white space fall out here.
        std::string wrapped;
        wrapped.reserve(Data.size() + 2);
        wrapped += '<';
        wrapped += Data;
        wrapped += '>';
        return HexStringToBytes(wrapped);
    }
    if (Filter == "LZWDecode" || Filter == "LZW") {
        TPDFLZWDecompressor decoder;
        decoder.SetFillOrder(true);
        decoder.SetInitialCodeSize(9);
        decoder.SetEarlyChange(!Parms || Parms->GetInteger("EarlyChange", 1) == 1);
        return decoder.Decode(Data, ReadPredictorParms(Parms), MaxOutput);
    }
    // Run-length data is a general filter: a content stream, font or function may be stored that way.
    if (Filter == "RunLengthDecode" || Filter == "RL") return RunLengthDecodeData(Data, MaxOutput);
    // Image codecs and every name not known here: the image decoder or the caller deals with the bytes.
    return Data;
}

std::vector<std::string> ReadFilterNames(TPDFObject* Filter) {
    std::vector<std::string> names;
    if (auto* name = PDFCast<TPDFName>(Filter)) names.push_back(name->Value());
    if (auto* array = PDFCast<TPDFArray>(Filter)) {
        for (int32_t i = 0; i < array->Count(); ++i)
            if (auto* item = PDFCast<TPDFName>(array->GetItem(i))) names.push_back(item->Value());
    }
    return names;
}

// One parameter dictionary (or none) per filter.
std::vector<const TPDFDictionary*> ReadFilterParms(const TPDFDictionary& Dict, size_t FilterCount) {
    std::vector<const TPDFDictionary*> parms(FilterCount, nullptr);
    TPDFObject* value = Dict.IndexOfKey("DecodeParms") >= 0 ? Dict.GetValue("DecodeParms", true)
                                                            : Dict.GetValue("DP", true);
    if (auto* single = PDFCast<TPDFDictionary>(value)) {
        if (FilterCount > 0) parms[0] = single;
    } else if (auto* array = PDFCast<TPDFArray>(value)) {
        size_t count = std::min<size_t>(FilterCount, static_cast<size_t>(array->Count()));
        for (size_t i = 0; i < count; ++i)
            parms[i] = PDFCast<TPDFDictionary>(ResolveItem(array->GetItem(static_cast<int32_t>(i))));
    }
    return parms;
}

}  // namespace

void TPDFStream::SetRawData(std::string Data) {
    Data_ = std::move(Data);
    const double length = static_cast<double>(Data_.size());
    const int32_t index = Dictionary_->IndexOfKey("Length");
    TPDFDictionaryEntry entry = Dictionary_->GetEntry(index);
    if (auto* number = PDFCast<TPDFNumeric>(entry.Value)) {
        number->SetValue(length);
    } else if (entry.Key) {
        // The entry keeps its own key (a reference read from a file becomes the number), so a body read
        // from a file stays a tree of its own that can be let go as a whole.
        Dictionary_->SetEntry({entry.Key, Owner()->NewNumeric(length)});
    } else {
        Dictionary_->SetValue("Length", Owner()->NewNumeric(length));
    }
}

void TPDFStream::SetData(std::string_view Data, bool Compress) {
    std::string stored;
    if (Compress) {
        try {
            stored = FlateCompressString(Data);
        } catch (const std::exception&) {
            stored.clear();
        }
    } else {
        stored.assign(Data);
    }
    SetRawData(std::move(stored));
    Dictionary_->DeleteKey("Filter");
    // Parameters of the old chain would be applied to the new one.
    Dictionary_->RemoveKey("DecodeParms");
    Dictionary_->RemoveKey("DP");
    if (Compress) Dictionary_->SetValue("Filter", Owner()->NewName("FlateDecode"));
}

std::string TPDFStream::GetDecodedData() const {
    try {
        std::vector<std::string> filters = ReadFilterNames(Dictionary_->GetValue("Filter", true));
        if (filters.empty()) return Data_;
        std::vector<const TPDFDictionary*> parms = ReadFilterParms(*Dictionary_, filters.size());
        const size_t maxOutput = Owner()->Limits.MaxDecodedStreamBytes;
        std::string data = Data_;
        for (size_t i = 0; i < filters.size(); ++i) data = ApplyFilter(filters[i], data, parms[i], maxOutput);
        return data;
    } catch (...) {
        return {};
    }
}

}  // namespace brinvale
