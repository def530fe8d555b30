// The PDF text form of every object kind.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

// Raised when containers nest deeper than any parsed object can, which only a cycle built in code does.
class TPDFWriteNestingError : public std::runtime_error {
public:
    TPDFWriteNestingError() : std::runtime_error("objects nested too deeply to write") {}
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// An array breaks its line once its text has grown by more than this since the last break.
constexpr size_t kArrayLineBreak = 80;

void AppendHexByte(std::string& Out, unsigned char C) {
    Out += kHexDigits[C >> 4];
    Out += kHexDigits[C & 15];
}

bool NeedsNameEscape(unsigned char C) {
    if (C <= 32 || C >= 127) return true;
    switch (C) {
        case '#': case '%': case '(': case ')': case '/': case '<': case '>':
        case '[': case ']': case '{': case '}':
            return true;
        default:
            return false;
    }
}

void AppendInt(std::string& Out, int32_t Value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    Out.append(buffer, result.ptr);
}

bool EndsWithLF(const std::string& Out) { return !Out.empty() && Out.back() == '\n'; }

}  // namespace

std::string TPDFObject::SaveToString() const {
    std::string out;
    try {
        WriteTo(out, 0);
    } catch (const TPDFWriteNestingError&) {
        // Only an array cycle outside any dictionary gets here; null keeps the text parseable.
        return "null";
    }
    return out;
}

void TPDFObject::WriteChild(const TPDFObject* Child, std::string& Out, int32_t Depth) {
    if (!Child) return;
    // Twice the parser's nesting leaves room for parsed objects placed inside containers made in code.
    const int32_t limit = std::max<int32_t>(64, 2 * Child->Owner()->Limits.ParserMaxNesting);
    if (Depth >= limit) throw TPDFWriteNestingError();
    Child->WriteTo(Out, Depth + 1);
}

void TPDFBoolean::WriteTo(std::string& Out, int32_t) const { Out += Value_ ? "true" : "false"; }

void TPDFNull::WriteTo(std::string& Out, int32_t) const { Out += "null"; }

void TPDFNumeric::WriteTo(std::string& Out, int32_t) const {
    if (!Token_.empty()) {
        Out += Token_;
    } else if (!std::isfinite(Value_)) {
        // PDF has no text for NaN or infinity; a number is still needed where one stood.
        Out += '0';
    } else {
        Out += FormatPDFNumber(Owner()->NumberDigits, Value_);
    }
}

void TPDFName::WriteTo(std::string& Out, int32_t) const {
    Out += '/';
    for (char c : Value_) {
        auto byte = static_cast<unsigned char>(c);
        if (NeedsNameEscape(byte)) {
            Out += '#';
            AppendHexByte(Out, byte);
        } else {
            Out += c;
        }
    }
}

void TPDFString::WriteTo(std::string& Out, int32_t) const {
    if (Mode_ == ModeHex) {
        Out += '<';
        for (char c : Value_) AppendHexByte(Out, static_cast<unsigned char>(c));
        Out += '>';
        return;
    }
    if (Mode_ != ModeLiteral) return;
    Out += '(';
    for (char c : Value_) {
        switch (c) {
            case 8: Out += "\\b"; break;
            case 9: Out += "\\t"; break;
            case 10: Out += "\\n"; break;
            case 12: Out += "\\f"; break;
            case 13: Out += "\\r"; break;
            case '(': case ')': case '\\':
                Out += '\\';
                Out += c;
                break;
            default:
                Out += c;
        }
    }
    Out += ')';
}

void TPDFIndRef::WriteTo(std::string& Out, int32_t) const {
    AppendInt(Out, RefObjNum_);
    Out += ' ';
    AppendInt(Out, RefGenNum_);
    Out += " R";
}

void TPDFArray::WriteTo(std::string& Out, int32_t Depth) const {
    size_t lastBreak = Out.size();
    Out += "[ ";
    for (const TPDFObject* item : Items_) {
        WriteChild(item, Out, Depth);
        if (!EndsWithLF(Out)) Out += ' ';
        if (Out.size() - lastBreak > kArrayLineBreak) {
            Out += '\n';
            lastBreak = Out.size();
        }
    }
    Out += ']';
}

void TPDFDictionary::WriteTo(std::string& Out, int32_t Depth) const {
    Out += "<<\n";
    for (const TPDFDictionaryEntry& entry : Entries_) {
        // A key without a value would turn the next line into its value; such entries cannot be stored,
        // and are skipped here all the same.
        if (!entry.Key || !entry.Value) continue;
        const size_t mark = Out.size();
        try {
            WriteChild(entry.Key, Out, Depth);
            Out += ' ';
            WriteChild(entry.Value, Out, Depth);
            if (!EndsWithLF(Out)) Out += '\n';
        } catch (const std::exception&) {
            // Nothing of a broken entry is written; the comment keeps the text parseable.
            Out.resize(mark);
            Out += "% bug \n";
        }
    }
    Out += ">>\n";
}

void TPDFStream::WriteTo(std::string& Out, int32_t Depth) const {
    WriteChild(Dictionary_, Out, Depth);
    Out += "stream\n";
    Out += Data_;
    Out += "\nendstream";
}

}  // namespace brinvale
