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

void AppendNameText(std::string& Out, std::string_view Value) {
    Out += '/';
    for (char c : Value) {
        auto byte = static_cast<unsigned char>(c);
        if (NeedsNameEscape(byte)) {
            Out += '#';
            AppendHexByte(Out, byte);
        } else {
            Out += c;
        }
    }
}

void AppendInt(std::string& Out, int64_t Value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    Out.append(buffer, result.ptr);
}

bool EndsWithLF(const std::string& Out) { return !Out.empty() && Out.back() == '\n'; }

}  // namespace

std::string TPDFObject::SaveToString() const {
    std::string out;
    AppendText(out);
    return out;
}

void TPDFObject::AppendText(std::string& Out, TPDFTextCipher* Cipher) const {
    const size_t start = Out.size();
    try {
        WriteTo(Out, 0, Cipher);
    } catch (const TPDFWriteNestingError&) {
        // Only an array cycle outside any dictionary gets here; null keeps the text parseable.
        Out.resize(start);
        Out += "null";
    }
}

void TPDFObject::WriteChild(const TPDFObject* Child, std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) {
    if (!Child) return;
    // Twice the parser's nesting leaves room for parsed objects placed inside containers made in code.
    const int32_t limit = std::max<int32_t>(64, 2 * Child->Owner()->Limits.ParserMaxNesting);
    if (Depth >= limit) throw TPDFWriteNestingError();
    Child->WriteTo(Out, Depth + 1, Cipher);
}

void TPDFBoolean::WriteTo(std::string& Out, int32_t, TPDFTextCipher*) const { Out += Value_ ? "true" : "false"; }

void TPDFNull::WriteTo(std::string& Out, int32_t, TPDFTextCipher*) const { Out += "null"; }

void TPDFNumeric::WriteTo(std::string& Out, int32_t, TPDFTextCipher*) const {
    if (const std::string_view token = Token(); !token.empty()) {
        Out += token;
    } else if (!std::isfinite(Value_)) {
        // PDF has no text for NaN or infinity; a number is still needed where one stood.
        Out += '0';
    } else {
        Out += FormatPDFNumber(Owner()->NumberDigits, Value_);
    }
}

void TPDFName::WriteTo(std::string& Out, int32_t, TPDFTextCipher*) const { AppendNameText(Out, Value_); }

std::string PDFNameText(std::string_view Value) {
    std::string out;
    AppendNameText(out, Value);
    return out;
}

void TPDFString::WriteTo(std::string& Out, int32_t, TPDFTextCipher* Cipher) const {
    std::string encrypted;
    const std::string& bytes = Cipher && Cipher->EncryptString(Value_, encrypted) ? encrypted : Value_;
    if (Mode_ == ModeHex) {
        // Sized once and filled in place: strings of megabytes (embedded pictures) are not rare.
        const size_t start = Out.size();
        Out.resize(start + 2 * bytes.size() + 2);
        char* to = Out.data() + start;
        *to++ = '<';
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            *to++ = kHexDigits[b >> 4];
            *to++ = kHexDigits[b & 15];
        }
        *to = '>';
        return;
    }
    if (Mode_ != ModeLiteral) return;
    Out += '(';
    for (char c : bytes) {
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

void TPDFIndRef::WriteTo(std::string& Out, int32_t, TPDFTextCipher*) const {
    AppendInt(Out, RefObjNum_);
    Out += ' ';
    AppendInt(Out, RefGenNum_);
    Out += " R";
}

void TPDFArray::WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const {
    size_t lastBreak = Out.size();
    Out += "[ ";
    for (const TPDFObject* item : Items_) {
        WriteChild(item, Out, Depth, Cipher);
        if (!EndsWithLF(Out)) Out += ' ';
        if (Out.size() - lastBreak > kArrayLineBreak) {
            Out += '\n';
            lastBreak = Out.size();
        }
    }
    Out += ']';
}

void TPDFDictionary::WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const {
    WriteEntries(Out, Depth, Cipher, -1);
}

void TPDFDictionary::WriteEntries(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher, int64_t Length) const {
    const bool clearContents = Cipher && Cipher->KeepsContentsInClear(*this);
    bool lengthWritten = false;
    Out += "<<\n";
    for (const TPDFDictionaryEntry& entry : Entries_) {
        // A key without a value would turn the next line into its value; such entries cannot be stored,
        // and are skipped here all the same.
        if (!entry.Key || !entry.Value) continue;
        const size_t mark = Out.size();
        try {
            WriteChild(entry.Key, Out, Depth, Cipher);
            Out += ' ';
            if (Length >= 0 && !lengthWritten && entry.Key->Value() == "Length") {
                AppendInt(Out, Length);
                lengthWritten = true;
            } else {
                const bool clear = clearContents && entry.Key->Value() == "Contents";
                WriteChild(entry.Value, Out, Depth, clear ? nullptr : Cipher);
            }
            if (!EndsWithLF(Out)) Out += '\n';
        } catch (const std::exception&) {
            // Nothing of a broken entry is written; the comment keeps the text parseable.
            Out.resize(mark);
            Out += "% bug \n";
        }
    }
    if (Length >= 0 && !lengthWritten) {
        Out += "/Length ";
        AppendInt(Out, Length);
        Out += '\n';
    }
    Out += ">>\n";
}

void TPDFStream::WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const {
    if (Cipher) {
        const std::string type = Dictionary_->GetTypeName();
        // A cross-reference stream is never encrypted, its dictionary (the trailer with /ID) neither.
        if (type == "XRef") Cipher = nullptr;
    }
    const int64_t encryptedSize = Cipher ? Cipher->EncryptedStreamSize(Dictionary_->GetTypeName(), Data_.size()) : -1;
    if (encryptedSize >= 0) {
        // Encrypted straight into the text, its length known ahead.
        if (Depth >= std::max<int32_t>(64, 2 * Owner()->Limits.ParserMaxNesting)) throw TPDFWriteNestingError();
        Dictionary_->WriteEntries(Out, Depth + 1, Cipher, encryptedSize);
        Out += "stream\n";
        Cipher->AppendEncryptedStreamData(Data_, Out);
        Out += "\nendstream";
        return;
    }
    std::string encrypted;
    if (Cipher && Cipher->EncryptStreamData(Dictionary_->GetTypeName(), Data_, encrypted)) {
        // The length of the bytes written, not of those held.
        if (Depth >= std::max<int32_t>(64, 2 * Owner()->Limits.ParserMaxNesting)) throw TPDFWriteNestingError();
        Dictionary_->WriteEntries(Out, Depth + 1, Cipher, static_cast<int64_t>(encrypted.size()));
        Out += "stream\n";
        Out += encrypted;
    } else {
        WriteChild(Dictionary_, Out, Depth, Cipher);
        Out += "stream\n";
        Out += Data_;
    }
    Out += "\nendstream";
}

}  // namespace brinvale
