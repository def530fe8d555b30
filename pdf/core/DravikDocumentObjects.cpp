// The object table: building the indirect objects from the kept entries, and reading one object on first use
// from its span of the file or from its object stream.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikXRef.h"

namespace brinvale {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsStreamPadding(char C) { return C == '\0' || C == '\t' || C == '\f' || C == ' '; }

// Scope of one object being read: marks it and counts the nesting, also when the read unwinds by an error.
class TLoadScope {
public:
    TLoadScope(bool& Loading, int32_t& Depth) : Loading_(Loading), Depth_(Depth) {
        Loading_ = true;
        ++Depth_;
    }
    ~TLoadScope() {
        Loading_ = false;
        --Depth_;
    }
    TLoadScope(const TLoadScope&) = delete;
    TLoadScope& operator=(const TLoadScope&) = delete;

private:
    bool& Loading_;
    int32_t& Depth_;
};

// The next run of digits and "." after skipping other bytes; Pos moves past it.
std::string_view NumberToken(std::string_view Text, size_t& Pos) {
    while (Pos < Text.size() && !IsDigit(Text[Pos]) && Text[Pos] != '.') ++Pos;
    size_t start = Pos;
    while (Pos < Text.size() && (IsDigit(Text[Pos]) || Text[Pos] == '.')) ++Pos;
    return Text.substr(start, Pos - start);
}

bool TokenIs(std::string_view Token, int32_t Value) {
    if (Token.empty() || Token.size() > 10 || Token.find('.') != std::string_view::npos) return false;
    int64_t v = 0;
    for (char c : Token) v = v * 10 + (c - '0');
    return v == Value;
}

// Data that runs up to "endstream" at EndPos, without the line end in front of it.
std::string_view UpToEndstream(std::string_view Body, size_t Start, size_t EndPos) {
    std::string_view data = Body.substr(Start, EndPos - Start);
    if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
    if (!data.empty() && data.back() == '\r') data.remove_suffix(1);
    return data;
}

// The "endstream" that ends the object's text (only "endobj" and white space after it), searched for
// backwards among the text's last 21 bytes after its trailing white space; npos when there is none at or
// after Start. Data that itself holds "endstream" (an embedded PDF file) is not cut at it.
size_t EndstreamAtEnd(std::string_view Body, size_t Start) {
    constexpr size_t kTail = 21;
    size_t end = Body.size();
    while (end > Start && IsPDFWhiteSpace(static_cast<unsigned char>(Body[end - 1]))) --end;
    const size_t from = end - Start > kTail ? end - kTail : Start;
    const size_t found = Body.substr(from, end - from).rfind("endstream");
    return found == std::string_view::npos ? found : from + found;
}

bool AllWhiteSpace(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(), [](char C) { return IsPDFWhiteSpace(static_cast<unsigned char>(C)); });
}

}  // namespace

int64_t TPDFObjectStream::PairCount() const {
    return std::min<int64_t>(std::max(N, 0), static_cast<int64_t>(Index.size() / 2));
}

int64_t TPDFObjectStream::PlaceOf(int32_t ObjNum) {
    if (!PlacesBuilt_) {
        PlacesBuilt_ = true;
        const int64_t pairs = PairCount();
        Places_.reserve(static_cast<size_t>(pairs));
        for (int64_t i = 0; i < pairs; ++i) {
            const double number = Index[static_cast<size_t>(2 * i)];
            if (number >= 0 && number <= INT32_MAX && number == static_cast<double>(static_cast<int32_t>(number)))
                Places_.emplace_back(static_cast<int32_t>(number), static_cast<int32_t>(i));
        }
        // Sorting the pairs sorts equal numbers by place, so the first listing wins.
        std::sort(Places_.begin(), Places_.end());
    }
    auto it = std::lower_bound(Places_.begin(), Places_.end(), std::make_pair(ObjNum, INT32_MIN));
    return it != Places_.end() && it->first == ObjNum ? it->second : -1;
}

std::string TPDFIndObj::GetText() {
    const std::string header = std::to_string(ObjNum_) + " " + std::to_string(GenNum_) + " obj\r";
    if (!Compressed_) return std::string(Document_->UncompressedText(*this));
    bool found = false, later = false;
    std::string_view text = Document_->CompressedText(*this, found, later);
    if (!found) return header + "null\rendobj";
    return header + std::string(text);
}

void TPDFDocument::BuildIndirectObjects() {
    // Every kept offset and every section offset bounds the span of the object in front of it.
    std::vector<int64_t> bounds;
    bounds.reserve(Entries_.size() + SectionOffsets_.size() + 1);
    for (const TPDFXRefEntry& entry : Entries_)
        if (!entry.Compressed && entry.Offset > 0) bounds.push_back(entry.Offset);
    for (int32_t offset : SectionOffsets_)
        if (offset > 0) bounds.push_back(offset);
    const int64_t fileLength = static_cast<int64_t>(FileText_.size());
    bounds.push_back(fileLength);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    // File order, compressed objects (offset 0) first; equal offsets by object number.
    std::vector<int32_t> order;
    order.reserve(Entries_.size());
    for (size_t i = 0; i < Entries_.size(); ++i)
        if (Entries_[i].InUse && Entries_[i].GenNum >= 0) order.push_back(static_cast<int32_t>(i));
    auto offsetOf = [&](int32_t I) {
        const TPDFXRefEntry& e = Entries_[static_cast<size_t>(I)];
        return e.Compressed ? 0 : std::max(e.Offset, 0);
    };
    std::sort(order.begin(), order.end(), [&](int32_t A, int32_t B) {
        const int32_t oa = offsetOf(A), ob = offsetOf(B);
        if (oa != ob) return oa < ob;
        return Entries_[static_cast<size_t>(A)].ObjNum < Entries_[static_cast<size_t>(B)].ObjNum;
    });

    IndObjs_.clear();
    Lookup_.clear();
    Lookup_.reserve(order.size());
    MaxObjNum_ = 0;
    for (int32_t i : order) {
        const TPDFXRefEntry& entry = Entries_[static_cast<size_t>(i)];
        TPDFIndObj& ind = IndObjs_.emplace_back(this, entry.ObjNum, entry.GenNum);
        ind.Compressed_ = entry.Compressed;
        ind.StreamNum_ = entry.StreamNum;
        ind.StreamIndex_ = entry.StreamIndex;
        ind.Offset_ = entry.Compressed ? 0 : entry.Offset;
        if (!entry.Compressed) {
            if (entry.Offset <= 0 || entry.Offset >= fileLength) {
                Warn(TPDFWarningKind::XRef, entry.ObjNum, entry.Offset,
                     "object " + std::to_string(entry.ObjNum) + ": offset " + std::to_string(entry.Offset) +
                         " lies outside the file");
            } else {
                // Two entries with the same offset both get the span up to the next other offset; the
                // object header there tells which of them is really there.
                auto next = std::upper_bound(bounds.begin(), bounds.end(), static_cast<int64_t>(entry.Offset));
                ind.Span_ = static_cast<int32_t>((next == bounds.end() ? fileLength : *next) - entry.Offset);
            }
        }
        Lookup_.emplace_back(entry.ObjNum, static_cast<int32_t>(IndObjs_.size() - 1));
        MaxObjNum_ = std::max(MaxObjNum_, entry.ObjNum);
    }
    std::sort(Lookup_.begin(), Lookup_.end());
}

std::string_view TPDFDocument::UncompressedText(const TPDFIndObj& Ind) const {
    if (Ind.Offset_ <= 0 || Ind.Span_ <= 0) return {};
    return std::string_view(FileText_).substr(static_cast<size_t>(Ind.Offset_), static_cast<size_t>(Ind.Span_));
}

TPDFObject* TPDFDocument::LoadIndirect(TPDFIndObj& Ind) {
    if (Ind.Loading_) {
        Warn(TPDFWarningKind::Object, Ind.ObjNum_, Ind.Offset_,
             "object " + std::to_string(Ind.ObjNum_) + " is needed while it is being read (a reference loop)");
        return nullptr;
    }
    if (LoadDepth_ >= Limits_.MaxObjectLoadNesting) {
        Warn(TPDFWarningKind::Limit, Ind.ObjNum_, Ind.Offset_,
             "object " + std::to_string(Ind.ObjNum_) + " needs objects nested deeper than " +
                 std::to_string(Limits_.MaxObjectLoadNesting) + "; not read");
        return nullptr;
    }
    TPDFObject* body = nullptr;
    {
        TLoadScope scope(Ind.Loading_, LoadDepth_);
        body = ParseIndirect(Ind);
    }
    if (!body) {
        // Its object stream is being read further up (an object stream whose /Length sits inside itself):
        // the object stays unread and is read when it is asked for again. At the outermost read the object
        // streams name each other in a circle, and nothing will ever hold it.
        if (LoadDepth_ > 0) return nullptr;
        Warn(TPDFWarningKind::ObjectStream, Ind.ObjNum_, -1,
             "object " + std::to_string(Ind.ObjNum_) + " lies in object stream " + std::to_string(Ind.StreamNum_) +
                 ", which cannot be read without it; read as null");
        body = Arena_->NewNull();
    }
    // An object stream was decrypted as a whole, so what comes out of it is in clear.
    if (Ind.Compressed_) Ind.Decrypted_ = true;
    Ind.Object_ = body;
    Ind.Loaded_ = true;
    body->SetIndirect(Ind.ObjNum_, Ind.GenNum_);
    if (!Ind.Decrypted_ && IsDecryptable()) {
        Ind.Decrypted_ = true;
        std::string key = ComputeObjectKey(Ind.ObjNum_, Ind.GenNum_);
        if (!key.empty()) DecryptData(key, body);
    }
    return body;
}

TPDFObject* TPDFDocument::ParseIndirect(TPDFIndObj& Ind) {
    std::string_view body;
    if (Ind.Compressed_) {
        bool found = false, later = false;
        body = CompressedText(Ind, found, later);
        if (later) return nullptr;
        if (!found) return Arena_->NewNull();
    } else {
        std::string_view text = UncompressedText(Ind);
        if (text.empty()) return Arena_->NewNull();
        size_t pos = 0;
        std::string_view number = NumberToken(text, pos);
        std::string_view generation = NumberToken(text, pos);
        if (!TokenIs(number, Ind.ObjNum_) || !TokenIs(generation, Ind.GenNum_)) {
            Warn(TPDFWarningKind::Object, Ind.ObjNum_, Ind.Offset_,
                 "object " + std::to_string(Ind.ObjNum_) + " " + std::to_string(Ind.GenNum_) +
                     ": the object at its offset is \"" + std::string(number) + " " + std::string(generation) +
                     "\"; read as null");
            return Arena_->NewNull();
        }
        while (pos < text.size() && IsPDFWhiteSpace(static_cast<unsigned char>(text[pos]))) ++pos;
        const bool keyword = text.substr(pos, 3) == "obj" &&
                             (pos + 3 == text.size() || IsPDFWhiteSpace(static_cast<unsigned char>(text[pos + 3])) ||
                              IsPDFDelimiter(static_cast<unsigned char>(text[pos + 3])));
        if (!keyword) {
            Warn(TPDFWarningKind::Object, Ind.ObjNum_, Ind.Offset_,
                 "object " + std::to_string(Ind.ObjNum_) + ": \"obj\" missing after its numbers; read as null");
            return Arena_->NewNull();
        }
        body = text.substr(pos + 3);
    }
    size_t consumed = 0;
    // Where the body lies in the file, for the parser's warnings; objects of object streams have no place.
    const int64_t base = Ind.Compressed_ ? -1 : static_cast<int64_t>(body.data() - FileText_.data());
    Arena_->OnParseWarning = [&](size_t Position, const std::string& Message) {
        Warn(TPDFWarningKind::Object, Ind.ObjNum_, base < 0 ? -1 : base + static_cast<int64_t>(Position),
             "object " + std::to_string(Ind.ObjNum_) + ": " + Message);
    };
    TPDFObject* obj = Arena_->ParseObjectEx(body, consumed);
    Arena_->OnParseWarning = nullptr;
    // Objects inside an object stream cannot be streams.
    if (auto* dict = PDFCast<TPDFDictionary>(obj); dict && !Ind.Compressed_) {
        if (TPDFObject* stream = MakeStream(Ind, dict, body, consumed)) return stream;
    }
    return obj;
}

bool TPDFDocument::StreamLength(TPDFIndObj& Ind, TPDFDictionary* Dict, int64_t& Length) {
    TPDFObject* value = Dict->GetValue("Length");
    if (auto* ref = PDFCast<TPDFIndRef>(value)) {
        // The referenced object may be this one, or sit in an object stream that is being read: the load
        // guard answers null then, and the data is found by its end marker instead.
        TPDFIndObj* target = FindIndirectObject(ref->GetObjNum());
        value = target ? target->GetObject() : nullptr;
        if (!value)
            Warn(TPDFWarningKind::Stream, Ind.ObjNum_, Ind.Offset_,
                 "object " + std::to_string(Ind.ObjNum_) + ": /Length refers to object " +
                     std::to_string(ref->GetObjNum()) + ", which cannot be read now");
    }
    auto* number = PDFCast<TPDFNumeric>(value);
    if (!number || number->GetInteger() < 0) return false;
    Length = number->GetInteger();
    return true;
}

TPDFObject* TPDFDocument::MakeStream(TPDFIndObj& Ind, TPDFDictionary* Dict, std::string_view Body, size_t DictEnd) {
    if (DictEnd > Body.size() || Body.size() - DictEnd < 13) return nullptr;
    const size_t keyword = FindStreamKeyword(Body, DictEnd);
    if (keyword == std::string_view::npos) return nullptr;
    const size_t start = StreamDataStart(Body, keyword);
    if (start == std::string_view::npos) {
        Warn(TPDFWarningKind::Stream, Ind.ObjNum_, Ind.Offset_,
             "object " + std::to_string(Ind.ObjNum_) + ": \"stream\" not followed by a line end; read as dictionary");
        return nullptr;
    }

    auto warnStream = [&](const std::string& What) {
        Warn(TPDFWarningKind::Stream, Ind.ObjNum_, Ind.Offset_, "object " + std::to_string(Ind.ObjNum_) + ": " + What);
    };
    std::string_view data;
    int64_t length = 0;
    const bool haveLength = StreamLength(Ind, Dict, length);
    if (!haveLength || length > static_cast<int64_t>(Body.size() - start)) {
        // No usable /Length, or one that runs past the object: the data runs to the "endstream" at the end
        // of the object's text, or, when the text ends otherwise, to the first one.
        size_t endstreamFromStart = EndstreamAtEnd(Body, start);
        if (endstreamFromStart == std::string_view::npos) endstreamFromStart = Body.find("endstream", start);
        if (endstreamFromStart == std::string_view::npos) {
            warnStream("stream without usable /Length and without \"endstream\"; read as dictionary");
            return nullptr;
        }
        data = UpToEndstream(Body, start, endstreamFromStart);
        warnStream(std::string(haveLength ? "/Length " + std::to_string(length) + " runs past the object"
                                          : "stream without usable /Length") +
                   "; data taken up to \"endstream\" (" + std::to_string(data.size()) + " bytes)");
    } else {
        size_t end = start + static_cast<size_t>(length);
        size_t pos = end;
        if (pos < Body.size() && IsStreamPadding(Body[pos])) ++pos;
        if (pos < Body.size() && Body[pos] == 'n' && pos > 0) --pos;
        if (pos < Body.size() && Body[pos] == '\r') ++pos;
        if (pos < Body.size() && Body[pos] == '\n') ++pos;
        if (Body.substr(pos).starts_with("endstream") && pos >= end) {
            data = Body.substr(start, static_cast<size_t>(length));
        } else {
            size_t endstream = Body.find("endstream", std::min(pos, end));
            // A /Length that runs into or past the end marker, but not past the object: the data ends at
            // the "endstream" that ends the object's text, as with a /Length past the object.
            if (endstream == std::string_view::npos) endstream = EndstreamAtEnd(Body, start);
            if (endstream == std::string_view::npos) endstream = Body.find("endstream", start);
            if (endstream == std::string_view::npos) {
                warnStream("\"endstream\" missing; read as dictionary");
                return nullptr;
            }
            if (endstream >= end && AllWhiteSpace(Body.substr(end, endstream - end))) {
                data = Body.substr(start, static_cast<size_t>(length));
            } else {
                data = UpToEndstream(Body, start, endstream);
                warnStream("/Length " + std::to_string(length) + " does not end at \"endstream\"; data taken up to it (" +
                           std::to_string(data.size()) + " bytes)");
            }
        }
    }
    TPDFStream* stream = Arena_->NewStream("", false);
    stream->SetDictionary(Dict);
    stream->SetRawData(std::string(data));
    return stream;
}

std::string_view TPDFDocument::CompressedText(TPDFIndObj& Ind, bool& Found, bool& Later) {
    Found = false;
    Later = false;
    auto warn = [&](const std::string& What) {
        Warn(TPDFWarningKind::ObjectStream, Ind.ObjNum_, -1,
             "object " + std::to_string(Ind.ObjNum_) + " in object stream " + std::to_string(Ind.StreamNum_) + ": " +
                 What + "; read as null");
    };
    TPDFIndObj* holder = Ind.StreamNum_ <= static_cast<uint32_t>(INT32_MAX)
                             ? FindIndirectObject(static_cast<int32_t>(Ind.StreamNum_))
                             : nullptr;
    if (!holder) {
        warn("no such object");
        return {};
    }
    TPDFObject* holderBody = holder->GetObject();
    if (!holderBody && !holder->IsLoaded()) {
        Later = true;
        return {};
    }
    auto* stream = PDFCast<TPDFStream>(holderBody);
    if (!stream) {
        warn("not a stream");
        return {};
    }
    TPDFObjectStream* objStm = stream->LinkedObject;
    if (!objStm) objStm = LinkObjectStream(*stream, holder->ObjNum_);
    const int64_t pairs = objStm->PairCount();
    if (objStm->First <= 0 || pairs <= 0) {
        warn("the stream's /First, /N or index is unusable");
        return {};
    }
    const int64_t n = pairs;
    int64_t index = Ind.StreamIndex_;
    if (index >= pairs || objStm->Index[static_cast<size_t>(2 * index)] != Ind.ObjNum_) {
        // The stream's own index is the better witness of where an object is.
        const int64_t place = objStm->PlaceOf(Ind.ObjNum_);
        if (place < 0) {
            warn("its index does not list it");
            return {};
        }
        Warn(TPDFWarningKind::ObjectStream, Ind.ObjNum_, -1,
             "object " + std::to_string(Ind.ObjNum_) + " found at place " + std::to_string(place) +
                 " of object stream " + std::to_string(Ind.StreamNum_) + ", not at place " + std::to_string(index));
        index = place;
    }
    const double offset = objStm->Index[static_cast<size_t>(2 * index + 1)];
    if (std::isnan(offset)) {
        warn("its offset in the index is no number");
        return {};
    }
    const std::string_view data = objStm->DecodedData;
    // Where an offset of the index lands in the data; -1 outside it.
    auto place = [&](double Offset) -> int64_t {
        const double at = static_cast<double>(objStm->First) + Offset;
        return at >= 0 && at <= static_cast<double>(data.size()) ? static_cast<int64_t>(at) : -1;
    };
    const int64_t start = place(offset);
    if (start < 0) {
        warn("its offset lies outside the stream's data");
        return {};
    }
    int64_t end = static_cast<int64_t>(data.size());
    if (index + 1 < n) {
        // An index out of order cannot cut the object short; the parse stops after one object anyway.
        const int64_t next = place(objStm->Index[static_cast<size_t>(2 * index + 3)]);
        if (next >= start) end = next;
    }
    Found = true;
    return data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

TPDFObjectStream* TPDFDocument::LinkObjectStream(TPDFStream& Stream, int32_t StreamNum) {
    auto objStm = std::make_unique<TPDFObjectStream>();
    if (Stream.Dictionary()->GetTypeName() != "ObjStm")
        Warn(TPDFWarningKind::ObjectStream, StreamNum, -1,
             "object stream " + std::to_string(StreamNum) + " has no /Type /ObjStm; read as one all the same");
    auto directInt = [&](const char* Key) -> int32_t {
        auto* number = PDFCast<TPDFNumeric>(Stream.Dictionary()->GetValue(Key));
        if (!number) return 0;
        return static_cast<int32_t>(std::clamp<int64_t>(number->GetInteger(), INT32_MIN, INT32_MAX));
    };
    objStm->First = directInt("First");
    objStm->N = directInt("N");
    objStm->DecodedData = Stream.GetDecodedData();
    if (objStm->First > 0) {
        const size_t headerBytes = std::min<size_t>(static_cast<size_t>(objStm->First), objStm->DecodedData.size());
        // The header is parsed apart from the document's arena: its numbers are not objects of the document.
        TPDFStructure scratch(Limits_);
        std::string text = "[ " + objStm->DecodedData.substr(0, headerBytes) + " ]";
        if (auto* array = PDFCast<TPDFArray>(scratch.ParseObject(text))) {
            objStm->Index.reserve(static_cast<size_t>(array->Count()));
            for (int32_t i = 0; i < array->Count(); ++i) {
                auto* number = PDFCast<TPDFNumeric>(array->GetItem(i));
                objStm->Index.push_back(number ? number->GetValue() : std::numeric_limits<double>::quiet_NaN());
            }
        }
    }
    if (objStm->First <= 0 || objStm->N <= 0 || objStm->PairCount() < objStm->N)
        Warn(TPDFWarningKind::ObjectStream, StreamNum, -1,
             "object stream " + std::to_string(StreamNum) + ": /First " + std::to_string(objStm->First) + ", /N " +
                 std::to_string(objStm->N) + " and an index of " + std::to_string(objStm->Index.size()) +
                 " numbers do not fit");
    Stream.LinkedObject = objStm.get();
    ObjectStreams_.push_back(std::move(objStm));
    return Stream.LinkedObject;
}

}  // namespace brinvale
