// Shared helpers of the cross-reference and load tests: fixture files and the outside checker qpdf.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace brinvale::loadtest {

inline std::string ReadFileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Fixture(const std::string& Name) {
    return ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/load/" + Name);
}

inline std::string CorpusPath(const std::string& Name) { return std::string(BRINVALE_FIXTURES) + "/qpdf-corpus/" + Name; }

struct TToolRun {
    int ExitCode = -1;
    std::string Output;  // standard output only
};

// Runs an outside tool through the shell with standard error dropped. Paths come from the test itself.
inline TToolRun RunTool(const std::string& Command) {
    TToolRun run;
    FILE* pipe = popen((Command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, got);
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string Quoted(const std::string& Path) { return "'" + Path + "'"; }

}  // namespace brinvale::loadtest
