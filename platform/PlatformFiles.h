// File access by UTF-16 name, the Linux stand-in for the Windows file API. Names become UTF-8 paths here
// and nowhere else.
//
// Sharing: Windows refuses an open whose sharing conflicts with other opens of the same file. Here the
// sharing is an advisory flock(2) taken without waiting on the opened descriptor: sharing nothing (or
// sharing only writing) takes an exclusive lock, sharing reading takes a shared lock for a read-only open
// and an exclusive lock otherwise (so a writer that lets others read still keeps other lockers out), and
// sharing both reading and writing takes no lock. When the lock cannot be had, the open fails as a sharing
// violation does on Windows. Only programs that lock too (this one) are kept out.
//
// Only regular files open: a directory, FIFO or device is refused, so a wrong name can neither read a
// directory nor hang on a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PlatformErrors.h"

namespace brinvale {

using TPlatformFileHandle = int;
inline constexpr TPlatformFileHandle kInvalidFileHandle = -1;

enum class TFileAccess { Read, Write, ReadWrite };
// What other opens of the file may do while this one stays open.
enum class TFileShare { None, Read, Write, ReadWrite };
enum class TFileSeekOrigin { Beginning, Current, End };

// Strict UTF-16 to UTF-8: unpaired surrogates and U+0000 (which no path can hold) give nullopt.
std::optional<std::string> Utf16ToUtf8Path(std::u16string_view FileName);

// Opens an existing file; kInvalidFileHandle on failure.
TPlatformFileHandle PlatformOpenFile(std::u16string_view FileName, TFileAccess Access, TFileShare Share);
// Creates the file or empties an existing one, for reading and writing (mode 0666 before the umask). The
// lock is taken before emptying, so a file that someone else holds keeps its contents.
TPlatformFileHandle PlatformCreateFile(std::u16string_view FileName, TFileShare Share);
void PlatformCloseFile(TPlatformFileHandle Handle);

// Bytes moved (fewer only at the end of the file or on an error after some were moved); 0 on failure.
int32_t PlatformReadFile(TPlatformFileHandle Handle, void* Buffer, int32_t Count);
int32_t PlatformWriteFile(TPlatformFileHandle Handle, const void* Buffer, int32_t Count);
// The new position, or -1 on failure.
int64_t PlatformSeekFile(TPlatformFileHandle Handle, int64_t Offset, TFileSeekOrigin Origin);
// Ends the file at Size; false with errno set on failure.
bool PlatformTruncateFile(TPlatformFileHandle Handle, int64_t Size);

// True when the name exists and is not a directory.
bool PlatformFileExists(std::u16string_view FileName);
// Removes the name (never a directory); true on success.
bool PlatformDeleteFile(std::u16string_view FileName);

// A write over a file in place failed and its old bytes could not be put back: the file may be damaged.
// The message names the file.
class EFileDamagedError : public EWriteError {
public:
    using EWriteError::EWriteError;
};

// Replaces a file whole or not at all, for saving over a file that may be the very one just read. Write
// gets the descriptor of a new temporary file in the target's folder (so that the rename stays within one
// file system) and returns whether it wrote everything; the temporary file is then flushed to disk, renamed
// over the target, and the folder flushed so that the new name survives a crash. A symbolic link is
// followed: the file it names is replaced. The new file takes an old target's permission bits, else 0666
// less the umask. An old target must be a regular file this process may write, and is locked as a create
// locks it (sharing nothing) while the new one is written, so a file another open holds is refused.
// False when the temporary file cannot be made (a missing folder, no descriptor or space left, a name too
// long), when Write returns false, or when flushing or renaming fails: the temporary file is removed and
// the target stays as it was. An exception from Write passes through after the same clean-up.
// Only where a rename cannot serve, an old target is written in place: when it has other hard links, or
// when its folder takes no new names from this process (EACCES, EPERM, EROFS on making the temporary file).
// Its old bytes are read first (a file over 2 GiB or one this process may not read is refused untouched),
// then it is emptied and handed to Write, so every name of it sees the new content. When that fails the old
// bytes are written back and the result is false (or Write's exception); when they cannot be written back,
// EFileDamagedError is raised instead.
bool PlatformReplaceFile(std::u16string_view FileName, const std::function<bool(TPlatformFileHandle)>& Write);

// The text of an errno value for an error message.
std::string PlatformErrorText(int ErrorCode);

}  // namespace brinvale
