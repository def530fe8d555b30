// Helpers shared by the cipher tests: repeatable test data and a batch runner for the openssl command line
// that serves as the outside reference.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace brinvale::ciphertest {

using testsupport::FromHex;
using testsupport::ToHex;

// Deterministic test data: the same bytes on every run.
inline std::string PseudoRandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

inline bool OpenSSLAvailable() { return testsupport::HaveTool("openssl version"); }

struct TOpenSSLJob {
    std::string Args;  // after "openssl enc"
    std::string Input;
};

// Runs all jobs in one shell, so a few dozen cases cost one process start; the outputs in job order, or
// none (with a test failure) when any job fails.
inline std::vector<std::string> RunOpenSSL(const std::vector<TOpenSSLJob>& jobs) {
    const testsupport::TTempDir dir("dravik-cipher");
    std::ostringstream script;
    script << "set -e\ncd " << testsupport::ShellQuote(dir.Path().string()) << "\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        dir.Write("in" + std::to_string(i), jobs[i].Input);
        script << "openssl enc " << jobs[i].Args << " -in in" << i << " -out out" << i << "\n";
    }
    const testsupport::TCommandResult run =
        testsupport::RunCommand("sh " + testsupport::ShellQuote(dir.Write("run.sh", script.str())) + " 2>&1");
    std::vector<std::string> outputs;
    if (run.ExitCode == 0) {
        for (size_t i = 0; i < jobs.size(); ++i)
            outputs.push_back(testsupport::ReadFileBytes(dir.File("out" + std::to_string(i))));
    } else {
        ADD_FAILURE() << "openssl failed: " << run.Output;
    }
    return outputs;
}

}  // namespace brinvale::ciphertest
