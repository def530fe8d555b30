// Helpers of the security-handler tests: the values qpdf recorded for its encrypted files
// (tests/fixtures/encrypted/values.txt), UTF-8 to UTF-16 for the passwords written there, and running qpdf.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/CipherTestSupport.h"
#include "pdf/crypto/DravikSecurity.h"

namespace brinvale::securitytest {

using ciphertest::FromHex;
using ciphertest::ToHex;

inline std::u16string FromUTF8(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// One object sample of a file: its number, generation, bytes as stored and bytes qpdf decrypts.
struct TSample {
    int32_t Number = 0;
    int32_t Generation = 0;
    std::string Stored;
    std::string Clear;
};

// One block of values.txt.
struct TQpdfCase {
    std::map<std::string, std::string> Values;

    std::string Name() const { return Get("case"); }
    bool Has(const std::string& key) const { return Values.count(key) != 0; }
    std::string Get(const std::string& key) const {
        const auto it = Values.find(key);
        return it == Values.end() ? std::string() : it->second;
    }
    std::string Bytes(const std::string& key) const { return FromHex(Get(key)); }
    int32_t Int(const std::string& key) const { return static_cast<int32_t>(std::stoll(Get(key))); }
    std::optional<double> Number(const std::string& key) const {
        if (!Has(key)) return std::nullopt;
        return std::stod(Get(key));
    }
    std::optional<std::u16string> Password(const std::string& key) const {
        if (!Has(key)) return std::nullopt;
        return FromUTF8(Get(key));
    }
    std::optional<TSample> Sample(const std::string& key) const {
        if (!Has(key)) return std::nullopt;
        std::istringstream in(Get(key));
        TSample s;
        std::string stored, clear;
        in >> s.Number >> s.Generation >> stored >> clear;
        s.Stored = FromHex(stored);
        s.Clear = FromHex(clear);
        return s;
    }
    // The /Encrypt dictionary as the document would hand it over.
    TPDFEncryptDictionary Dictionary() const {
        TPDFEncryptDictionary d;
        d.Filter = "Standard";
        d.V = Number("V");
        d.R = Number("R");
        d.Length = Number("Length");
        d.P = Number("P");
        d.O = Bytes("O");
        d.U = Bytes("U");
        d.OE = Bytes("OE");
        d.UE = Bytes("UE");
        d.Perms = Bytes("Perms");
        if (Has("EncryptMetadata")) d.EncryptMetadata = Get("EncryptMetadata") == "true";
        if (Has("CFM")) {
            d.StrF = Get("StrF");
            d.StmF = Get("StmF");
            d.HasStdCF = true;
            d.StdCFAuthEvent = "DocOpen";
            d.StdCFCFM = Get("CFM");
            d.StdCFLength = Number("CFLength");
        }
        return d;
    }
};

inline std::vector<TQpdfCase> LoadQpdfCases() {
    std::ifstream in(std::string(BRINVALE_FIXTURES) + "/encrypted/values.txt");
    std::vector<TQpdfCase> cases;
    std::string line;
    TQpdfCase current;
    auto flush = [&] {
        if (!current.Values.empty()) cases.push_back(current);
        current = {};
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            current.Values[line.substr(0, line.find(':'))] = "";  // an empty password
        } else {
            current.Values[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    flush();
    return cases;
}

inline bool QpdfAvailable() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

struct TCommandResult {
    int ExitCode = -1;
    std::string Output;  // stdout and stderr
};

inline TCommandResult RunCommand(const std::string& command) {
    TCommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
    const int status = pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A shell word holding Text exactly.
inline std::string ShellQuote(std::string_view Text) {
    std::string out = "'";
    for (char c : Text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace brinvale::securitytest
