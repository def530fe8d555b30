// Helpers of the document-level security tests: the encrypted files with their passwords, qpdf's decryption
// of them, and a dump of what a page holds (every object it reaches, references followed, stream data
// decoded) so that two documents can be compared whatever their object numbers and filters.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "crypto/SecurityTestSupport.h"
#include "pdf/core/DravikDocument.h"

namespace brinvale::docsecuritytest {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;
using testsupport::ToHex;

// One encrypted file with what qpdf knows of it; a password that is not known is absent.
struct TEncryptedFile {
    std::string Name;
    std::string Path;
    std::optional<std::string> User, Owner;  // UTF-8, as qpdf takes them
    std::string FileKey;                     // hexadecimal; empty when not recorded
    bool DirectEncrypt = false;              // /Encrypt is a dictionary in the trailer, not a reference
};

inline std::string FixturePath(const std::string& Leaf) { return std::string(BRINVALE_FIXTURES) + "/" + Leaf; }

// The qpdf-made fixtures and qpdf's own encrypted test files (values.txt), then the documents of
// encrypted-docs: one with a direct /Encrypt dictionary, the others with object streams.
inline const std::vector<TEncryptedFile>& EncryptedFiles() {
    static const std::vector<TEncryptedFile> files = [] {
        std::vector<TEncryptedFile> list;
        for (const securitytest::TQpdfCase& c : securitytest::LoadQpdfCases()) {
            TEncryptedFile f;
            f.Name = c.Name();
            f.Path = c.Get("source") == "corpus" ? std::string(BRINVALE_FIXTURES) + "/qpdf-corpus/" + f.Name + ".pdf"
                                                 : FixturePath("encrypted/" + f.Name + ".pdf");
            if (c.Has("user")) f.User = c.Get("user");
            if (c.Has("owner")) f.Owner = c.Get("owner");
            f.FileKey = c.Get("file-key");
            list.push_back(f);
            if (f.Name == "r3-rc4-128") {
                // The same file with its /Encrypt dictionary straight in the trailer.
                f.Name += "-direct-encrypt";
                f.Path = FixturePath("encrypted-docs/" + f.Name + ".pdf");
                f.DirectEncrypt = true;
                list.push_back(f);
            }
        }
        for (const char* name : {"r3-rc4-128-objstm", "r4-rc4-128-objstm-empty-user", "r4-aes-128-objstm",
                                 "r4-aes-128-objstm-clearmeta", "r6-aes-256-objstm", "r6-aes-256-objstm-clearmeta"}) {
            TEncryptedFile f;
            f.Name = name;
            f.Path = FixturePath(std::string("encrypted-docs/") + name + ".pdf");
            f.User = std::string(name).find("empty-user") != std::string::npos ? "" : "user";
            f.Owner = "owner";
            list.push_back(f);
        }
        return list;
    }();
    return files;
}

inline int32_t LoadFile(TPDFDocument& Doc, const std::string& Path, const std::string& PasswordUTF8) {
    return Doc.LoadFromString(ReadFileBytes(Path), securitytest::FromUTF8(PasswordUTF8));
}

// qpdf's decryption of Path into Dir; empty when qpdf fails.
inline std::string QpdfDecrypt(const TTempDir& Dir, const std::string& Path, const std::string& Password) {
    const std::string out = Dir.File("decrypted.pdf");
    const int code = RunCommand("qpdf --decrypt --password=" + ShellQuote(Password) + " " + ShellQuote(Path) + " " +
                                ShellQuote(out) + " >/dev/null 2>&1")
                         .ExitCode;
    return (code == 0 || code == 3) ? ReadFileBytes(out) : std::string();
}

// The text of Obj with references followed. Keys come sorted (writers order them differently), numbers by
// value, strings and decoded stream data in hexadecimal; a stream's /Length, /Filter and /DecodeParms are
// left out because a writer may re-encode. /Parent is not followed, so a page does not dump its whole tree.
inline void DumpObject(TPDFObject* Obj, std::set<const TPDFObject*>& Seen, int Depth, std::string& Out) {
    if (auto* ref = PDFCast<TPDFIndRef>(Obj)) Obj = ref->Resolve();
    if (!Obj || Depth > 64) {
        Out += "null";
        return;
    }
    if (auto* b = PDFCast<TPDFBoolean>(Obj)) {
        Out += b->GetValue() ? "true" : "false";
    } else if (auto* n = PDFCast<TPDFNumeric>(Obj)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.10g", n->GetValue());
        Out += buffer;
    } else if (auto* name = PDFCast<TPDFName>(Obj)) {
        Out += "/" + name->Value();
    } else if (auto* s = PDFCast<TPDFString>(Obj)) {
        Out += "<" + ToHex(s->GetValue()) + ">";
    } else if (Obj->Tag() == 'A' || Obj->Tag() == 'D' || Obj->Tag() == 'S') {
        if (!Seen.insert(Obj).second) {
            Out += "<seen>";
            return;
        }
        if (auto* a = PDFCast<TPDFArray>(Obj)) {
            Out += "[";
            for (int32_t i = 0; i < a->Count(); ++i) {
                DumpObject(a->GetItem(i), Seen, Depth + 1, Out);
                Out += " ";
            }
            Out += "]";
            return;
        }
        auto* stream = PDFCast<TPDFStream>(Obj);
        TPDFDictionary* dict = stream ? stream->Dictionary() : PDFCast<TPDFDictionary>(Obj);
        std::vector<std::pair<std::string, TPDFObject*>> entries;
        for (int32_t i = 0; i < dict->Count(); ++i) {
            const TPDFDictionaryEntry e = dict->GetEntry(i);
            const std::string& key = e.Key->Value();
            if (key == "Parent") continue;
            if (stream && (key == "Length" || key == "Filter" || key == "DecodeParms")) continue;
            entries.emplace_back(key, e.Value);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& A, const auto& B) { return A.first < B.first; });
        Out += "<<";
        for (const auto& [key, value] : entries) {
            Out += "/" + key + " ";
            DumpObject(value, Seen, Depth + 1, Out);
            Out += " ";
        }
        Out += ">>";
        if (stream) Out += "stream<" + ToHex(stream->GetDecodedData()) + ">";
    } else {
        Out += "null";
    }
}

inline std::string Dump(TPDFObject* Obj) {
    std::set<const TPDFObject*> seen;
    std::string out;
    DumpObject(Obj, seen, 0, out);
    return out;
}

// What a reader sees of the document: every page with all it reaches, /Info and the catalog's /Metadata.
inline std::vector<std::string> DocumentDump(TPDFDocument& Doc) {
    std::vector<std::string> dump;
    const int32_t pages = Doc.PageTree()->GetPageCount();
    for (int32_t page = 1; page <= pages; ++page) dump.push_back(Dump(Doc.PageTree()->GetPageDict(page)));
    dump.push_back("Info " + Dump(Doc.Trailer()->GetValue("Info")));
    auto* catalog = PDFCast<TPDFDictionary>(Doc.Trailer()->GetValue("Root", true));
    dump.push_back("Metadata " + (catalog ? Dump(catalog->GetValue("Metadata")) : std::string("none")));
    return dump;
}

}  // namespace brinvale::docsecuritytest
