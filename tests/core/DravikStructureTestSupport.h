// Helpers for the object-model tests: a compact description of an object tree that does not go through the
// engine's own writer, and the reader of the fixture records cut from the corpus.
#pragma once

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/DravikStructure.h"

namespace brinvale::testing {

inline std::string DescribeBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

inline std::string DescribeNumber(double value) {
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// Booleans and null as words, numbers as n<shortest value>, names /bytes, strings s"bytes" (literal) or
// h"bytes" (hexadecimal), references R<num>.<gen>, arrays [a,b], dictionaries {key:value,...}, streams
// S{...}. With ignoreStringMode strings are written s"" whatever their mode.
inline std::string Describe(const TPDFObject* obj, bool ignoreStringMode = false) {
    if (!obj) return "nil";
    if (auto* b = PDFCast<TPDFBoolean>(obj)) return b->GetValue() ? "true" : "false";
    if (PDFCast<TPDFNull>(obj)) return "null";
    if (auto* n = PDFCast<TPDFNumeric>(obj)) return "n" + DescribeNumber(n->GetValue());
    if (auto* n = PDFCast<TPDFName>(obj)) return "/" + DescribeBytes(n->Value());
    if (auto* s = PDFCast<TPDFString>(obj)) {
        const char* kind = (ignoreStringMode || s->Mode() == TPDFString::ModeLiteral) ? "s" : "h";
        return std::string(kind) + "\"" + DescribeBytes(s->GetValue()) + "\"";
    }
    if (auto* r = PDFCast<TPDFIndRef>(obj)) return "R" + std::to_string(r->GetObjNum()) + "." + std::to_string(r->GetGenNum());
    if (auto* a = PDFCast<TPDFArray>(obj)) {
        std::string out = "[";
        for (int32_t i = 0; i < a->Count(); ++i) out += (i ? "," : "") + Describe(a->GetItem(i), ignoreStringMode);
        return out + "]";
    }
    if (auto* d = PDFCast<TPDFDictionary>(obj)) {
        std::string out = "{";
        for (int32_t i = 0; i < d->Count(); ++i) {
            TPDFDictionaryEntry e = d->GetEntry(i);
            out += (i ? "," : "") + DescribeBytes(e.Key->Value()) + ":" + Describe(e.Value, ignoreStringMode);
        }
        return out + "}";
    }
    if (auto* s = PDFCast<TPDFStream>(obj)) return "S" + Describe(s->Dictionary(), ignoreStringMode);
    return "?";
}

// One record of a fixture file: a header line and named byte parts.
struct FixtureRecord {
    std::string header;
    std::vector<std::pair<std::string, std::string>> parts;

    const std::string* Part(const std::string& name) const {
        for (const auto& part : parts)
            if (part.first == name) return &part.second;
        return nullptr;
    }
};

// Reads records written as: "<kind> <words...>" LF, then per part "<name> <length>" LF, the bytes, LF.
inline std::vector<FixtureRecord> ReadFixtureRecords(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string data = buffer.str();
    std::vector<FixtureRecord> records;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) break;
        std::string line = data.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.rfind("object ", 0) == 0 || line.rfind("stream ", 0) == 0) {
            records.push_back({line, {}});
            continue;
        }
        size_t space = line.rfind(' ');
        if (records.empty() || space == std::string::npos) break;
        size_t length = std::stoul(line.substr(space + 1));
        records.back().parts.emplace_back(line.substr(0, space), data.substr(pos, length));
        pos += length + 1;
    }
    return records;
}

}  // namespace brinvale::testing
