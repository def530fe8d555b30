// Helpers shared by the cipher tests: hex text, repeatable test data, and a batch runner for the openssl
// command line that serves as the outside reference.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale::ciphertest {

inline std::string FromHex(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Deterministic test data: the same bytes on every run.
inline std::string PseudoRandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

inline bool OpenSSLAvailable() { return std::system("openssl version >/dev/null 2>&1") == 0; }

struct TOpenSSLJob {
    std::string Args;  // after "openssl enc"
    std::string Input;
};

// Runs all jobs in one shell, so a few dozen cases cost one process start; the outputs in job order, or
// none (with a test failure) when any job fails.
inline std::vector<std::string> RunOpenSSL(const std::vector<TOpenSSLJob>& jobs) {
    namespace fs = std::filesystem;
    static int batch = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("dravik-cipher-" + std::to_string(getpid()) + "-" + std::to_string(batch++));
    fs::create_directories(dir);
    std::ostringstream script;
    script << "set -e\ncd '" << dir.string() << "'\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        std::ofstream(dir / ("in" + std::to_string(i)), std::ios::binary) << jobs[i].Input;
        script << "openssl enc " << jobs[i].Args << " -in in" << i << " -out out" << i << "\n";
    }
    std::ofstream(dir / "run.sh") << script.str();
    const std::string command = "sh '" + (dir / "run.sh").string() + "' 2>'" + (dir / "log").string() + "'";
    std::vector<std::string> outputs;
    if (std::system(command.c_str()) == 0) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            std::ifstream file(dir / ("out" + std::to_string(i)), std::ios::binary);
            outputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    } else {
        std::ifstream log(dir / "log");
        ADD_FAILURE() << "openssl failed: " << std::string(std::istreambuf_iterator<char>(log), {});
    }
    fs::remove_all(dir);
    return outputs;
}

}  // namespace brinvale::ciphertest
