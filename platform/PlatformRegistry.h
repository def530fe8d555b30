// The registry stand-in: one text hive file per root, read and written whole under a lock on every access.
//
// Where the hives live:
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/brinvale/registry.hive (XDG_CONFIG_HOME defaults to ~/.config)
//   HKEY_LOCAL_MACHINE  /etc/brinvale/registry.hive
// When BRINVALE_ROOT is set and not empty, the two roots are $BRINVALE_ROOT/user and $BRINVALE_ROOT/machine
// instead (tests and the project's own set-up use it so that nobody's real settings are touched).
// The user folder is created 0700 with 0600 files; the machine folder 0755 with 0644 files, since every
// user must be able to read it.
//
// Hive file format (UTF-8, one self-contained record per line, fields separated by one TAB):
//   # Brinvale registry hive, format 1
//   K <TAB> key path                                    a key (its parents exist implicitly)
//   V <TAB> key path <TAB> value name <TAB> type <TAB> data
// Key paths are components joined by "\" (for example Software\BrinvalePDF Writer). Types: "sz" and
// "expand_sz" (data is the text), "dword" (unsigned decimal), any other lower-case tag is kept as it is.
// Inside a field "\\", "\t", "\n", "\r", "\0" and "\xHH" stand for a backslash, TAB, LF, CR, NUL and any
// other control byte. A line that does not read as a record is skipped and written back unchanged, so a
// damaged line never hides the rest of the file and is never silently lost.
//
// Locking: an access takes flock on "registry.hive.lock" beside the hive (shared to read, exclusive to write)
// and a write replaces the hive by rename from a synced temporary file, so a reader in another process (the
// printing helper reading "OutputFile") always sees a whole file. The lock is on a separate file because
// the hive itself is replaced by every write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformErrors.h"

namespace brinvale {

// Names, values and paths are UTF-16 in the program and UTF-8 on Linux. A lone surrogate survives the
// round trip (written in its three-byte form); bytes that are not UTF-8 read as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view bytes);

// Registry and profile names compare without regard to letter case, as Windows compares them (Unicode
// simple upper-casing). FoldNameCase gives the form two equal names share.
std::u16string FoldNameCase(std::u16string_view name);
bool SameName(std::u16string_view a, std::u16string_view b);

enum class HKEY { CurrentUser, LocalMachine };
inline constexpr HKEY HKEY_CURRENT_USER = HKEY::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::LocalMachine;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The registry error: a value of another type than the read expects, or a hive that cannot be read or
// written. Messages are the platform's: "Invalid data type for 'Name'", "Failed to set data for 'Name'",
// "Failed to get data for 'Name'".
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The folder that holds a root's hive (and, for the user root, win.ini); empty when no home is known.
std::filesystem::path RegistryRootFolder(HKEY root);

// Locked access to a small settings file in a root's folder, shared by the hive and win.ini.
// ReadSettingsFile: the file's bytes, empty when it does not exist, nullopt when it cannot be read or is
// larger than any settings file of ours (so that a caller never rewrites what it could not read).
std::optional<std::string> ReadSettingsFile(HKEY root, std::string_view fileName);
// Runs edit on the current bytes under the exclusive lock; when edit returns true the new bytes replace the
// file atomically. False when the folder, lock or file cannot be made or read, or edit declined.
bool RewriteSettingsFile(HKEY root, std::string_view fileName, const std::function<bool(std::string&)>& edit);

// An exclusive lock in a root's folder, held across several accesses by one holder at a time, for a value
// that processes take turns on (a batch item holds "OutputFile" from writing it until its helper has
// ended). The lock file "<name>.lock" sits beside the hive; it is released when the object goes or the
// process ends.
class TSettingsLock {
public:
    TSettingsLock(HKEY root, std::string_view name);
    TSettingsLock(const TSettingsLock&) = delete;
    TSettingsLock& operator=(const TSettingsLock&) = delete;
    ~TSettingsLock();

    // False when another holder has it or the lock file cannot be made.
    bool TryAcquire();
    // Waits until it holds the lock; false when the lock file cannot be made or stopped() turned true.
    bool Acquire(const std::function<bool()>& stopped);
    void Release();

private:
    int fd_ = -1;
};

// The registry object as the program uses it: choose a root, open a key, read or write values, close.
// Every call is one locked access of the hive file; nothing is cached between calls, so objects in
// different threads or processes see each other's writes at once.
class TRegistry {
public:
    explicit TRegistry(HKEY rootKey = HKEY_CURRENT_USER) : rootKey_(rootKey) {}

    HKEY GetRootKey() const { return rootKey_; }
    // Changing the root closes the open key.
    void SetRootKey(HKEY rootKey);

    // Opens key (relative to the open key unless it starts with "\"); creates it when canCreate. False when
    // it does not exist and may not be created, or the hive cannot be read or written.
    bool OpenKey(std::u16string_view key, bool canCreate);
    void CloseKey();
    bool HasCurrentKey() const { return hasCurrentKey_; }
    // The open key's path as it was asked for, components joined by "\".
    std::u16string CurrentPath() const;

    // Key paths resolve like OpenKey's; a key exists when it or any key below it was created.
    bool KeyExists(std::u16string_view key);
    bool ValueExists(std::u16string_view name);
    TRegDataType GetDataType(std::u16string_view name);

    // Empty when no key is open or the value does not exist; ERegistryException when the value has another
    // type than string (or expandable string), or the hive cannot be read.
    std::u16string ReadString(std::u16string_view name);
    // ERegistryException when no key is open or the hive cannot be written.
    void WriteString(std::u16string_view name, std::u16string_view value);
    // ERegistryException when the value is missing or not a dword.
    int32_t ReadInteger(std::u16string_view name);
    void WriteInteger(std::u16string_view name, int32_t value);
    // False when there was no such value or the hive cannot be written.
    bool DeleteValue(std::u16string_view name);

private:
    HKEY rootKey_;
    bool hasCurrentKey_ = false;
    std::vector<std::u16string> currentKey_;
};

}  // namespace brinvale
