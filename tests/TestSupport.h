// Small helpers any test suite may use: a private temporary folder, running an outside tool and reading
// what it prints, hex text, and UTF-8 written out by hand (so a check never leans on the code under test).
#pragma once

#include <stdlib.h>  // mkdtemp
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brinvale::testsupport {

// A fresh folder under the system's temporary directory, removed with all it holds when the object goes.
class TTempDir {
public:
    explicit TTempDir(std::string_view prefix = "brinvale-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of a file in the folder.
    std::string File(std::string_view leaf) const { return (path_ / leaf).string(); }
    // The same as UTF-16, the way the engine takes file names (ASCII names only).
    std::u16string WideName(std::string_view leaf) const {
        const std::string path = File(leaf);
        return std::u16string(path.begin(), path.end());
    }
    // Writes bytes to a file in the folder and returns its path.
    std::string Write(std::string_view leaf, std::string_view bytes) const {
        const std::string path = File(leaf);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::filesystem::path path_;
};

// The whole contents of a file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TCommandResult {
    int ExitCode = -1;  // -1 when the command could not run or did not exit normally
    std::string Output;
};

// Runs a shell command line and reads its standard output; standard error goes wherever the command line
// sends it (append " 2>&1" to read it too, " 2>/dev/null" to silence it).
inline TCommandResult RunCommand(const std::string& command) {
    TCommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.Output.append(buffer, n);
    const int status = pclose(pipe);
    result.ExitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

// Whether a probe command such as "qpdf --version" runs and succeeds; what it prints is discarded.
inline bool HaveTool(const std::string& probe) {
    return RunCommand(probe + " >/dev/null 2>&1").ExitCode == 0;
}

// One shell word that holds Text exactly.
inline std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Lower-case hexadecimal, two digits a byte.
inline std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Bytes from hexadecimal digits of either case; spaces between them are skipped.
inline std::string FromHex(std::string_view hex) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        if (high < 0) {
            high = value(c);
        } else {
            out.push_back(static_cast<char>(high * 16 + value(c)));
            high = -1;
        }
    }
    return out;
}

// The shortest UTF-8 form of one code point, surrogates included (so tests can build ill-formed input).
inline std::string EncodeUTF8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace brinvale::testsupport
