#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "platform/PlatformRegistry.h"
#include "platform/PlatformTestSupport.h"

namespace brinvale {
namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::TEnvScope;
using testing::WriteFile;

constexpr std::u16string_view kKey = u"Software\\BrinvalePDF Writer";
constexpr std::u16string_view kGhostscriptKey = u"SOFTWARE\\GPL Ghostscript\\8.15";

class RegistryTest : public testing::TSettingsRootTest {
protected:
    std::filesystem::path UserHive() const { return UserFolder() / "registry.hive"; }
    std::filesystem::path MachineHive() const { return MachineFolder() / "registry.hive"; }

    // One short-lived object per access, as the program uses them.
    static void Write(std::u16string_view name, std::u16string_view value, HKEY root = HKEY_CURRENT_USER) {
        TRegistry registry(root);
        ASSERT_TRUE(registry.OpenKey(kKey, true));
        registry.WriteString(name, value);
    }
    static std::u16string Read(std::u16string_view name, HKEY root = HKEY_CURRENT_USER) {
        TRegistry registry(root);
        return registry.OpenKey(kKey, false) ? registry.ReadString(name) : u"<no key>";
    }
};

TEST_F(RegistryTest, StringsSurviveTheFileWhateverTheyHold) {
    const std::u16string withNul(u"before\0after", 12);
    const std::u16string loneSurrogate(u"x\xD800y");
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"Empty", u""},
        {u"OutputFile", u"C:\\out\\Q3.pdf"},
        {u"Equals", u"a=b==c"},
        {u"Lines", u"line 1\nline 2\r\nline 3\r"},
        {u"Tabs", u"\tK\tV\t"},
        {u"EscapesAsText", u"\\n \\t \\0 \\x41 \\"},
        {u"Unicode", u"caf\u00e9 \u4e2d\u6587 \U0001F600"},
        {u"Nul", withNul},
        {u"Lone", loneSurrogate},
        {u"Name with = and \\ and\ttab", u"v"},
        {u"", u"the default value"},
    };
    for (const auto& [name, value] : cases) Write(name, value);
    for (const auto& [name, value] : cases) EXPECT_EQ(Read(name), value) << Utf16ToUtf8(name);

    // Escaping keeps one record per line whatever the data held.
    const std::string hive = ReadFile(UserHive());
    size_t records = 0;
    for (size_t at = hive.find("\nV\t"); at != std::string::npos; at = hive.find("\nV\t", at + 1)) ++records;
    EXPECT_EQ(records, cases.size());
    EXPECT_EQ(ModeOf(UserFolder()), 0700u);
    EXPECT_EQ(ModeOf(UserHive()), 0600u);
}

TEST_F(RegistryTest, MissingKeysAndValues) {
    TRegistry registry;
    EXPECT_EQ(registry.ReadString(u"Output"), u"") << "no key open";
    EXPECT_THROW(registry.WriteString(u"Output", u"x"), ERegistryException);
    EXPECT_FALSE(registry.OpenKey(kKey, false));
    EXPECT_FALSE(std::filesystem::exists(UserFolder())) << "a read creates nothing";

    ASSERT_TRUE(registry.OpenKey(kKey, true));
    EXPECT_TRUE(std::filesystem::exists(UserHive())) << "creating a key is a write";
    EXPECT_FALSE(registry.ValueExists(u"Output"));
    EXPECT_EQ(registry.ReadString(u"Output"), u"");
    EXPECT_EQ(registry.GetDataType(u"Output"), TRegDataType::rdUnknown);
    EXPECT_FALSE(registry.DeleteValue(u"Output"));

    registry.WriteString(u"Output", u"/tmp/out");
    EXPECT_TRUE(registry.ValueExists(u"Output"));
    EXPECT_EQ(registry.GetDataType(u"Output"), TRegDataType::rdString);
    EXPECT_TRUE(registry.DeleteValue(u"Output"));
    EXPECT_FALSE(registry.ValueExists(u"Output"));

    registry.CloseKey();
    EXPECT_FALSE(registry.HasCurrentKey());
    EXPECT_TRUE(registry.OpenKey(kKey, false)) << "the key outlives its last value";
}

TEST_F(RegistryTest, KeysAndValueNamesIgnoreLetterCaseAndKeepTheirSpelling) {
    Write(u"OutputFile", u"first");
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(u"SOFTWARE\\brinvalepdf writer", false));
        EXPECT_EQ(registry.ReadString(u"OUTPUTFILE"), u"first");
        registry.WriteString(u"outputfile", u"second");
        ASSERT_TRUE(registry.OpenKey(u"Sub", true)) << "relative to the open key";
        EXPECT_EQ(registry.CurrentPath(), u"SOFTWARE\\brinvalepdf writer\\Sub");
    }
    EXPECT_EQ(Read(u"OutputFile"), u"second");
    const std::string hive = ReadFile(UserHive());
    EXPECT_NE(hive.find("V\tSoftware\\\\BrinvalePDF Writer\tOutputFile\tsz\tsecond\n"), std::string::npos) << hive;
    EXPECT_EQ(hive.find("outputfile"), std::string::npos) << "one value, first spelling";
    EXPECT_NE(hive.find("K\tSoftware\\\\BrinvalePDF Writer\\\\Sub\n"), std::string::npos) << "parent keeps spelling";

    // Letters beyond ASCII fold as Windows folds them.
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\u00d6lfeld\\\u0394elta", true));
    EXPECT_TRUE(registry.KeyExists(u"\\\u00f6LFELD\\\u03b4ELTA"));
    EXPECT_FALSE(registry.KeyExists(u"\\Olfeld"));
}

TEST_F(RegistryTest, MachineKeyTestSeesOnlyTheMachineHive) {
    TRegistry machine(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.KeyExists(kGhostscriptKey));

    TRegistry user;
    ASSERT_TRUE(user.OpenKey(kGhostscriptKey, true));
    EXPECT_FALSE(machine.KeyExists(kGhostscriptKey)) << "the user hive is another root";

    // Written as the project's set-up writes it.
    WriteFile(MachineHive(), "K\tSOFTWARE\\\\GPL Ghostscript\\\\8.15\n");
    const std::vector<std::pair<std::u16string_view, bool>> cases = {
        {kGhostscriptKey, true},
        {u"software\\gpl ghostscript\\8.15", true},
        {u"\\SOFTWARE\\GPL Ghostscript\\8.15\\", true},
        {u"SOFTWARE\\GPL Ghostscript", true},
        {u"SOFTWARE", true},
        {u"SOFTWARE\\GPL Ghostscript\\8.1", false},
        {u"SOFTWARE\\GPL Ghostscript\\8.15\\bin", false},
        {u"SOFTWARE\\GPL", false},
    };
    for (const auto& [key, exists] : cases) EXPECT_EQ(machine.KeyExists(key), exists) << Utf16ToUtf8(key);

    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(u"SOFTWARE\\Brinvale", true));
    EXPECT_EQ(ModeOf(MachineFolder()), 0755u) << "every user reads the machine hive";
    EXPECT_EQ(ModeOf(MachineHive()), 0644u);
}

TEST_F(RegistryTest, AValueOfAnotherTypeFailsTheStringRead) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    registry.WriteInteger(u"Level", -2);
    EXPECT_EQ(registry.GetDataType(u"Level"), TRegDataType::rdInteger);
    EXPECT_EQ(registry.ReadInteger(u"Level"), -2);
    try {
        registry.ReadString(u"Level");
        FAIL() << "no exception";
    } catch (const ERegistryException& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'Level'");
    }
    registry.WriteString(u"Level", u"2");
    EXPECT_THROW(registry.ReadInteger(u"Level"), ERegistryException);
    EXPECT_THROW(registry.ReadInteger(u"Missing"), ERegistryException);

    // Types this program never writes are kept, and reading them as text still fails.
    WriteFile(UserHive(), ReadFile(UserHive()) + "V\tSoftware\\\\BrinvalePDF Writer\tBlob\tbinary\t00ff\n"
                                                 "V\tSoftware\\\\BrinvalePDF Writer\tBig\tqword\t12\n"
                                                 "V\tSoftware\\\\BrinvalePDF Writer\tPath\texpand_sz\t%HOME%\n");
    EXPECT_EQ(registry.GetDataType(u"Blob"), TRegDataType::rdBinary);
    EXPECT_THROW(registry.ReadString(u"Blob"), ERegistryException);
    EXPECT_THROW(registry.ReadString(u"Big"), ERegistryException);
    EXPECT_EQ(registry.ReadString(u"Path"), u"%HOME%");
    registry.WriteString(u"Other", u"x");
    EXPECT_NE(ReadFile(UserHive()).find("\tBig\tqword\t12\n"), std::string::npos);
}

TEST_F(RegistryTest, DamagedLinesAreSkippedAndKept) {
    const std::string good = "V\tSoftware\\\\BrinvalePDF Writer\tOutput\tsz\t/srv/pdf\n";
    const std::vector<std::string> damaged = {
        "garbage without tabs",
        "V\tSoftware\\\\BrinvalePDF Writer\tTooFew\tsz",
        "V\tSoftware\\\\BrinvalePDF Writer\tBadEscape\tsz\tx\\q",
        "V\tSoftware\\\\BrinvalePDF Writer\tCutEscape\tsz\tx\\",
        "V\tSoftware\\\\BrinvalePDF Writer\tCutHex\tsz\tx\\x4",
        "V\tSoftware\\\\BrinvalePDF Writer\tNotUtf8\tsz\t\xC3\x28",
        "V\tSoftware\\\\BrinvalePDF Writer\tNotNumber\tdword\t12a",
        "V\tSoftware\\\\BrinvalePDF Writer\tTooBig\tdword\t4294967296",
        "V\tSoftware\\\\BrinvalePDF Writer\tBadTag\tS Z\tx",
        "K\tSoftware\\\\Extra\tfield",
        "V\tSoftware\\\\BrinvalePDF Writer\tRawNul\tsz\ta" + std::string(1, '\0') + "b",
        "# a comment someone wrote",
    };
    std::string file = "\xEF\xBB\xBF\r\n";
    for (const auto& line : damaged) file += line + "\n";
    file += good + "V\tSoftware\\\\BrinvalePDF Writer\tLast\tsz\tno newline at the end";
    WriteFile(UserHive(), file);

    EXPECT_EQ(Read(u"Output"), u"/srv/pdf");
    EXPECT_EQ(Read(u"Last"), u"no newline at the end");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    for (const char16_t* name : {u"TooFew", u"BadEscape", u"CutEscape", u"CutHex", u"NotUtf8", u"NotNumber",
                                 u"TooBig", u"BadTag", u"RawNul"})
        EXPECT_FALSE(registry.ValueExists(name)) << Utf16ToUtf8(name);

    Write(u"OutputFile", u"/srv/pdf/a.pdf");
    const std::string rewritten = ReadFile(UserHive());
    for (const auto& line : damaged) EXPECT_NE(rewritten.find(line + "\n"), std::string::npos) << line;
    EXPECT_EQ(Read(u"Output"), u"/srv/pdf");
    EXPECT_EQ(Read(u"OutputFile"), u"/srv/pdf/a.pdf");
}

TEST_F(RegistryTest, MangledHiveFilesNeverBreakReadsOrWrites) {
    Write(u"Output", u"/srv/pdf");
    Write(u"Keywords", u"a\r\nb");
    TRegistry integer;
    ASSERT_TRUE(integer.OpenKey(u"Software\\Other", true));
    integer.WriteInteger(u"Level", 3);
    const std::string original = ReadFile(UserHive());
    const std::string alphabet = std::string("\t\n\r\\x0KV#") + std::string(1, '\0') + "\xFF\xC3";

    std::mt19937 random(20240601);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = original;
        for (int edit = 0; edit < 1 + round % 6; ++edit) {
            const size_t at = random() % (bytes.size() + 1);
            switch (random() % 3) {
                case 0: bytes.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                case 1: if (at < bytes.size()) bytes.erase(at, 1 + random() % 8); break;
                default: if (at < bytes.size()) bytes[at] = static_cast<char>(random()); break;
            }
        }
        WriteFile(UserHive(), bytes);
        TRegistry registry;
        if (registry.OpenKey(kKey, false)) {
            // Whatever survived reads as text or fails with the registry's own error.
            try {
                registry.ReadString(u"Output");
                registry.ReadString(u"Keywords");
            } catch (const ERegistryException&) {
            }
        }
        registry.KeyExists(u"Software\\Other");
        ASSERT_TRUE(registry.OpenKey(kKey, true)) << "round " << round;
        registry.WriteString(u"Probe", u"p");
        ASSERT_EQ(registry.ReadString(u"Probe"), u"p") << "round " << round;
    }
}

TEST_F(RegistryTest, AHiveThatCannotBeReadIsNeverOverwritten) {
    // A hive past the size any of ours reaches (sparse, so the test stays cheap).
    std::filesystem::create_directories(UserFolder());
    WriteFile(UserHive(), "K\tSoftware\\\\BrinvalePDF Writer\n");
    std::filesystem::resize_file(UserHive(), (size_t{16} << 20) + 1);
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kKey, false));
    EXPECT_FALSE(registry.OpenKey(kKey, true));
    EXPECT_FALSE(registry.KeyExists(kKey));
    EXPECT_EQ(std::filesystem::file_size(UserHive()), (size_t{16} << 20) + 1);

    // A hive path that is a folder.
    std::filesystem::remove(UserHive());
    std::filesystem::create_directory(UserHive());
    EXPECT_FALSE(registry.OpenKey(kKey, true));
    EXPECT_TRUE(std::filesystem::is_directory(UserHive()));
}

// Each writer checks after every write that all of its own values are there: a lost update or a reader
// that met a half-written file fails at once.
bool WriteAndCheck(const std::u16string& prefix, int count) {
    TRegistry registry;
    if (!registry.OpenKey(kKey, true)) return false;
    for (int i = 0; i < count; ++i) {
        const std::u16string value = Utf8ToUtf16(std::to_string(i));
        registry.WriteString(prefix + value, value);
        for (int j = 0; j <= i; ++j) {
            const std::u16string expected = Utf8ToUtf16(std::to_string(j));
            if (TRegistry reader; !reader.OpenKey(kKey, false) || reader.ReadString(prefix + expected) != expected)
                return false;
        }
    }
    return true;
}

void ExpectAllWritten(const std::vector<std::u16string>& prefixes, int count, const std::filesystem::path& folder) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    for (const auto& prefix : prefixes)
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(registry.ValueExists(prefix + Utf8ToUtf16(std::to_string(i))));
    // No temporary file is left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 2u) << "the hive and its lock file";
}

TEST_F(RegistryTest, ConcurrentWritersInThreadsLoseNothing) {
    constexpr int kCount = 30;
    bool firstOk = false, secondOk = false;
    std::thread first([&] { firstOk = WriteAndCheck(u"A", kCount); });
    std::thread second([&] { secondOk = WriteAndCheck(u"B", kCount); });
    first.join();
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    ExpectAllWritten({u"A", u"B"}, kCount, UserFolder());
}

TEST_F(RegistryTest, ConcurrentWritersInProcessesLoseNothing) {
    constexpr int kCount = 30;
    std::vector<pid_t> children;
    for (const char16_t* prefix : {u"P", u"Q"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(WriteAndCheck(prefix, kCount) ? 0 : 1);
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectAllWritten({u"P", u"Q"}, kCount, UserFolder());
}

TEST(RegistryRoots, FollowTheEnvironment) {
    {
        TEnvScope root("BRINVALE_ROOT", std::nullopt);
        TEnvScope config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryRootFolder(HKEY_CURRENT_USER), "/cfg/brinvale");
        EXPECT_EQ(RegistryRootFolder(HKEY_LOCAL_MACHINE), "/etc/brinvale");
    }
    {
        TEnvScope root("BRINVALE_ROOT", "");
        TEnvScope config("XDG_CONFIG_HOME", "relative/is/ignored");
        TEnvScope home("HOME", "/home/someone");
        EXPECT_EQ(RegistryRootFolder(HKEY_CURRENT_USER), "/home/someone/.config/brinvale");
    }
    TEnvScope root("BRINVALE_ROOT", "/t");
    EXPECT_EQ(RegistryRootFolder(HKEY_CURRENT_USER), "/t/user");
    EXPECT_EQ(RegistryRootFolder(HKEY_LOCAL_MACHINE), "/t/machine");
}

TEST(RegistryText, Utf8ConversionIsLosslessForUtf16AndSafeForBadBytes) {
    const std::u16string text(u"A\u00e9\u4e2d\U0001F600\xDC00\xD800");
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b\xC0\xAF" "c\xE2\x82"), u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD");
}

}  // namespace
}  // namespace brinvale
