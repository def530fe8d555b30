// The filter fixtures of tests/fixtures/filters (made by its make_fixtures.py with Python's zlib and base64 and
// by qpdf), read through qpdf: the raw bytes of a stream and what qpdf decodes them to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/DravikAscii85.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/core/DravikLZW.h"

namespace brinvale::testing {

// For decoding without an output cap.
constexpr size_t kNoCap = SIZE_MAX;

struct TFixtureFilter {
    std::string Name;
    bool HasParms = false;
    TPDFFlateParms Parms;
    int32_t EarlyChange = 1;
};

struct TFixtureStream {
    std::string File;
    int Object = 0;
    std::vector<TFixtureFilter> Filters;
    std::string Line;  // the manifest line, for failure messages

    bool Only(const std::string& name) const {
        for (const auto& f : Filters)
            if (f.Name != name) return false;
        return true;
    }
    bool Has(const std::string& name) const {
        for (const auto& f : Filters)
            if (f.Name == name) return true;
        return false;
    }
};

inline std::string FilterFixturePath(const std::string& file) {
    return std::string(BRINVALE_FIXTURES) + "/filters/" + file;
}

inline TFixtureFilter ParseFilterToken(const std::string& token) {
    TFixtureFilter filter;
    std::stringstream parts(token);
    std::string part;
    std::getline(parts, filter.Name, ':');
    while (std::getline(parts, part, ':')) {
        const auto eq = part.find('=');
        const std::string key = part.substr(0, eq);
        const int32_t value = std::stoi(part.substr(eq + 1));
        filter.HasParms = true;
        if (key == "Predictor") filter.Parms.Predictor = value;
        else if (key == "Colors") filter.Parms.Colors = value;
        else if (key == "BitsPerComponent") filter.Parms.BitsPerComponent = value;
        else if (key == "Columns") filter.Parms.Columns = value;
        else if (key == "EarlyChange") filter.EarlyChange = value;
        else ADD_FAILURE() << "unknown parameter " << key;
    }
    return filter;
}

inline std::vector<TFixtureStream> LoadFilterManifest() {
    std::vector<TFixtureStream> streams;
    std::ifstream in(FilterFixturePath("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream words(line);
        TFixtureStream stream;
        stream.Line = line;
        words >> stream.File >> stream.Object;
        std::string token;
        while (words >> token) stream.Filters.push_back(ParseFilterToken(token));
        streams.push_back(stream);
    }
    return streams;
}

// The output of a command, or nullopt when it could not run or failed.
inline std::optional<std::string> RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return output;
}

inline bool HaveQpdf() { return RunCommand("qpdf --version").has_value(); }

// Stream data of one object as qpdf gives it: stored (raw) or decoded (filtered).
inline std::string QpdfStreamData(const TFixtureStream& stream, bool filtered) {
    const std::string command = "qpdf --show-object=" + std::to_string(stream.Object) +
                                (filtered ? " --filtered-stream-data '" : " --raw-stream-data '") +
                                FilterFixturePath(stream.File) + "'";
    auto output = RunCommand(command);
    EXPECT_TRUE(output.has_value()) << command;
    return output.value_or("");
}

// Applies the fixture's filter chain with the engine's decoders, the way the stream object does.
inline std::optional<std::string> DecodeChain(std::string data, const std::vector<TFixtureFilter>& filters) {
    const size_t cap = TPDFLimits{}.MaxDecodedStreamBytes;
    for (const auto& f : filters) {
        if (f.Name == "FlateDecode") {
            data = (f.HasParms && f.Parms.Predictor >= 2) ? FlateDecodePredicted(data, f.Parms, cap)
                                                          : FlateDecompressString(data, cap);
        } else if (f.Name == "LZWDecode") {
            TPDFLZWDecompressor lzw;
            lzw.SetEarlyChange(f.EarlyChange == 1);
            data = lzw.Decode(data, f.Parms, cap);
        } else if (f.Name == "ASCII85Decode") {
            data = ASCII85DecodeData(data, cap);
        } else {
            return std::nullopt;  // ASCIIHex belongs to the object parser
        }
    }
    return data;
}

// Every fixture stream that passes the filter: decoded here and by qpdf, byte for byte. Returns the count.
template <typename Pick>
int ExpectAgreementWithQpdf(Pick pick) {
    int checked = 0;
    for (const auto& stream : LoadFilterManifest()) {
        if (!pick(stream)) continue;
        const auto ours = DecodeChain(QpdfStreamData(stream, false), stream.Filters);
        if (!ours) continue;
        const std::string theirs = QpdfStreamData(stream, true);
        EXPECT_FALSE(theirs.empty()) << stream.Line;
        EXPECT_EQ(ours->size(), theirs.size()) << stream.Line;
        EXPECT_TRUE(*ours == theirs) << stream.Line;
        ++checked;
    }
    return checked;
}

}  // namespace brinvale::testing
