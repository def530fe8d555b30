// A settings root with the virtual printer installed, an output folder, workbooks, and the fake helper's
// log, for the batch tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/BatchConversion.h"
#include "helper/OfficeInstance.h"
#include "platform/PlatformProfile.h"

namespace brinvale::testing {

// Writes down what the batch shows; the batch calls it on whatever thread it runs on.
class TRecordingView : public IBatchView {
public:
    struct TMessage {
        TMessageKind Kind;
        std::string Text, Caption;
    };

    void SelectItem(int Index) override {
        std::lock_guard guard(lock_);
        Selected.push_back(Index);
    }
    void SetItemStatus(int Index, std::u16string Status) override {
        std::lock_guard guard(lock_);
        if (Statuses.size() <= static_cast<size_t>(Index)) Statuses.resize(static_cast<size_t>(Index) + 1);
        Statuses[static_cast<size_t>(Index)].push_back(Utf16ToUtf8(Status));
    }
    void ShowBatchMessage(TMessageKind Kind, std::u16string Text, std::u16string Caption) override {
        std::lock_guard guard(lock_);
        Messages.push_back({Kind, Utf16ToUtf8(Text), Utf16ToUtf8(Caption)});
    }
    void ItemFinished(int Index, TItemFailure Failure, std::u16string Reason) override {
        std::lock_guard guard(lock_);
        if (Finished.size() <= static_cast<size_t>(Index)) Finished.resize(static_cast<size_t>(Index) + 1);
        Finished[static_cast<size_t>(Index)] = Failure;
        if (Reasons.size() <= static_cast<size_t>(Index)) Reasons.resize(static_cast<size_t>(Index) + 1);
        Reasons[static_cast<size_t>(Index)] = Utf16ToUtf8(Reason);
    }

    void Reset() {
        std::lock_guard guard(lock_);
        Selected.clear();
        Statuses.clear();
        Messages.clear();
        Finished.clear();
        Reasons.clear();
    }

    // The last status of every item.
    std::vector<std::string> FinalStatuses() const {
        std::vector<std::string> last;
        for (const auto& history : Statuses) last.push_back(history.empty() ? "" : history.back());
        return last;
    }

    std::vector<int> Selected;
    std::vector<std::vector<std::string>> Statuses;
    std::vector<TMessage> Messages;
    std::vector<TItemFailure> Finished;
    std::vector<std::string> Reasons;

private:
    std::mutex lock_;
};

class TBatchRootTest : public TSettingsRootTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteProfileString(u"Devices", u"Other Printer", u"other,LPT1:"));
        ASSERT_TRUE(WriteProfileString(u"Devices", u"BrinvalePDF Writer", u"brinvale,BRINVALE:"));
        ASSERT_TRUE(WriteProfileString(u"windows", u"device", u"Other Printer,other,LPT1:"));
        std::filesystem::create_directories(OutputFolder());
        std::filesystem::create_directories(BooksFolder());
        std::filesystem::create_directories(HomeFolder());
        std::filesystem::create_directories(TempFolder());
    }

    std::filesystem::path OutputFolder() const { return root_.Path() / "pdf out"; }
    std::filesystem::path BooksFolder() const { return root_.Path() / "books"; }
    std::filesystem::path LogPath() const { return root_.Path() / "helper.log"; }
    // The home and temporary folders of everything the test starts.
    std::filesystem::path HomeFolder() const { return root_.Path() / "home"; }
    std::filesystem::path TempFolder() const { return root_.Path() / "tmp"; }

    // A workbook file; the fake helper does not read it.
    std::u16string Workbook(const std::string& name) const {
        const auto path = BooksFolder() / name;
        WriteFile(path, "not really a workbook");
        return Utf8ToUtf16(path.native());
    }

    std::string Log() const { return ReadFile(LogPath()); }

    // A resident LibreOffice that a test's real helper started lives in the test's own cache folder and ends
    // with the test.
    void TearDown() override { EndOffice(DefaultOfficeSetup()); }
    TEnvScope cache_{"XDG_CACHE_HOME", (root_.Path() / "cache").native()};
    TEnvScope home_{"HOME", HomeFolder().native()};
    TEnvScope temp_{"TMPDIR", TempFolder().native()};
    TEnvScope log_{"BRINVALE_FAKE_QUORLIN_LOG", LogPath().native()};
    TEnvScope mode_{"BRINVALE_FAKE_QUORLIN_MODE", std::nullopt};
    TEnvScope gate_{"BRINVALE_FAKE_QUORLIN_GATE", std::nullopt};
};

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Waits until done() holds; false when it did not within the bound, which only turns a broken test into a
// failure instead of a hang.
inline bool Eventually(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct TProcessInfo {
    pid_t Pid = 0, Parent = 0, Group = 0;
    char State = 0;  // as /proc gives it: 'T' stopped, 'R' running, 'S' sleeping...
};

// The running processes, from /proc. A process that has ended (something LibreOffice started, say) may wait
// as a zombie for the system to reap it; it does not count.
inline std::vector<TProcessInfo> RunningProcesses() {
    std::vector<TProcessInfo> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        TProcessInfo process;
        fields >> state >> process.Parent >> process.Group;
        process.Pid = static_cast<pid_t>(std::atol(name.c_str()));
        process.State = state.empty() ? 0 : state[0];
        if (state != "Z") processes.push_back(process);
    }
    return processes;
}

// The running processes of a process group but its leader.
inline std::vector<pid_t> ProcessesOfGroup(pid_t leader) {
    std::vector<pid_t> pids;
    for (const TProcessInfo& process : RunningProcesses())
        if (process.Group == leader && process.Pid != leader) pids.push_back(process.Pid);
    return pids;
}

// Whether every running process of a process group, its leader included, has stopped: a stop signal takes
// effect on each process in its own time, not when the call that sends it returns.
inline bool GroupStopped(pid_t leader) {
    const std::vector<TProcessInfo> processes = RunningProcesses();
    return std::all_of(processes.begin(), processes.end(),
                       [&](const TProcessInfo& p) { return p.Group != leader || p.State == 'T'; });
}

// The state /proc gives a running process ('T' stopped), 0 for one that is not running.
inline char StateOf(pid_t pid) {
    for (const TProcessInfo& process : RunningProcesses())
        if (process.Pid == pid) return process.State;
    return 0;
}

// The running children of a process.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> pids;
    for (const TProcessInfo& process : RunningProcesses())
        if (process.Parent == parent) pids.push_back(process.Pid);
    return pids;
}

// The name a process runs under (its "comm"), without the line end.
inline std::string ProcessName(pid_t pid) {
    std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The paths of the Unix sockets that the processes have bound, from /proc/net/unix.
inline std::vector<std::filesystem::path> BoundSockets(const std::vector<pid_t>& pids) {
    std::vector<std::string> inodes;
    std::error_code error;
    for (const pid_t pid : pids)
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).native();
            if (target.starts_with("socket:[") && target.ends_with("]")) inodes.push_back(target.substr(8, target.size() - 9));
        }
    std::vector<std::filesystem::path> paths;
    // Each line: address, references, protocol, flags, type, state, inode and, for a bound socket, its path.
    for (const std::string& line : Lines(ReadFile("/proc/net/unix"))) {
        std::istringstream fields(line);
        std::string field, inode, path;
        for (int i = 0; i < 6; ++i) fields >> field;
        fields >> inode >> path;
        if (path.starts_with("/") && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// The names in a folder that start with a dot, sorted.
inline std::vector<std::string> HiddenNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().native().starts_with(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string FixturePdf() { return ReadFile(std::string(BRINVALE_FIXTURES) + "/app/one-page.pdf"); }

}  // namespace brinvale::testing
