// The engine's file stream over an operating-system handle opened by a UTF-16 name, through which every
// PDF file is read and written, and small file routines taking UTF-16 names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/PlatformFiles.h"
#include "platform/PlatformStream.h"

namespace brinvale {

// File-open modes: an access part (Mode and 3) or'ed with a sharing part (Mode and $F0), or fmCreate.
inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TDravikWideFileStream : public TStream {
public:
    // fmCreate creates or empties the file for reading and writing, shared with nobody; any other Mode
    // opens an existing file (see WideFileOpen). Raises EFCreateError "Error" when that fails.
    TDravikWideFileStream(std::u16string_view FileName, uint16_t Mode);
    ~TDravikWideFileStream() override;
    TDravikWideFileStream(const TDravikWideFileStream&) = delete;
    TDravikWideFileStream& operator=(const TDravikWideFileStream&) = delete;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // The new position, or -1 when the move fails.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    // Moves to NewSize and ends the file there; raises EOSError when that fails.
    void SetSize(int64_t NewSize) override;

    TPlatformFileHandle Handle() const { return handle_; }

private:
    TPlatformFileHandle handle_ = kInvalidFileHandle;
};

// The way the engine opens PDF files; raises EFCreateError "Error" when the file cannot be opened.
std::unique_ptr<TDravikWideFileStream> OpenWideFileStream(std::u16string_view FileName, uint16_t Mode);

// Opens an existing file. Access (Mode and 3): 0 read, 1 write, 2 both; above 2 is refused. Sharing
// ((Mode and $F0) shr 4): 0 and 1 share nothing, 2 share reading, 3 share writing, 4 share both; above 4
// is refused. How sharing is kept on Linux is told in platform/PlatformFiles.h. The caller closes the
// handle with PlatformCloseFile; kInvalidFileHandle on failure.
TPlatformFileHandle WideFileOpen(std::u16string_view FileName, uint32_t Mode);
// Creates or empties the file for reading and writing, shared with nobody.
TPlatformFileHandle WideFileCreate(std::u16string_view FileName);
TPlatformFileHandle WideFileCreateDefault(std::u16string_view FileName);

// True when the name exists and is not a directory. The name is taken literally: "*" and "?" are ordinary
// characters of a Linux file name, not a search pattern.
bool FindWideFile(std::u16string_view FileName);
bool WideFileExists(std::u16string_view FileName);
bool WideDeleteFile(std::u16string_view FileName);

// The separators are "\" and ":" as on Windows and, on Linux, "/" as well.
// The part after the last separator; the whole Path when it holds none.
std::u16string WideExtractFileName(std::u16string_view Path);
// The part up to and including the last separator; empty when it holds none.
std::u16string WideExtractFilePath(std::u16string_view Path);

}  // namespace brinvale
