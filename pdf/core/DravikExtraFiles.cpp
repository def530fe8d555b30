#include "pdf/core/DravikExtraFiles.h"

#include <cerrno>

#include "platform/PlatformErrors.h"

namespace brinvale {

namespace {

TFileShare ShareFromMode(uint32_t sharing) {
    switch (sharing) {
        case 2: return TFileShare::Read;
        case 3: return TFileShare::Write;
        case 4: return TFileShare::ReadWrite;
        default: return TFileShare::None;
    }
}

size_t LastSeparator(std::u16string_view path) { return path.find_last_of(u"\\:/"); }

}  // namespace

// ---- TDravikWideFileStream ----

TDravikWideFileStream::TDravikWideFileStream(std::u16string_view FileName, uint16_t Mode) {
    handle_ = Mode == fmCreate ? WideFileCreate(FileName) : WideFileOpen(FileName, Mode);
    if (handle_ == kInvalidFileHandle) throw EFCreateError("Error");
}

TDravikWideFileStream::~TDravikWideFileStream() { PlatformCloseFile(handle_); }

int32_t TDravikWideFileStream::Read(void* Buffer, int32_t Count) { return PlatformReadFile(handle_, Buffer, Count); }

int32_t TDravikWideFileStream::Write(const void* Buffer, int32_t Count) {
    return PlatformWriteFile(handle_, Buffer, Count);
}

int64_t TDravikWideFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    TFileSeekOrigin origin = TFileSeekOrigin::Beginning;
    if (Origin == TSeekOrigin::soCurrent) origin = TFileSeekOrigin::Current;
    if (Origin == TSeekOrigin::soEnd) origin = TFileSeekOrigin::End;
    return PlatformSeekFile(handle_, Offset, origin);
}

void TDravikWideFileStream::SetSize(int64_t NewSize) {
    if (Seek(NewSize, TSeekOrigin::soBeginning) < 0 || !PlatformTruncateFile(handle_, NewSize)) {
        const int code = errno;
        throw EOSError("System Error.  Code: " + std::to_string(code) + ".\n" + PlatformErrorText(code));
    }
}

// ---- file routines ----

std::unique_ptr<TDravikWideFileStream> OpenWideFileStream(std::u16string_view FileName, uint16_t Mode) {
    return std::make_unique<TDravikWideFileStream>(FileName, Mode);
}

TPlatformFileHandle WideFileOpen(std::u16string_view FileName, uint32_t Mode) {
    const uint32_t access = Mode & 3;
    const uint32_t sharing = Mode & 0xF0;
    if (access > 2 || sharing > 0x40) return kInvalidFileHandle;
    static constexpr TFileAccess kAccess[] = {TFileAccess::Read, TFileAccess::Write, TFileAccess::ReadWrite};
    return PlatformOpenFile(FileName, kAccess[access], ShareFromMode(sharing >> 4));
}

TPlatformFileHandle WideFileCreate(std::u16string_view FileName) {
    return PlatformCreateFile(FileName, TFileShare::None);
}

TPlatformFileHandle WideFileCreateDefault(std::u16string_view FileName) { return WideFileCreate(FileName); }

bool FindWideFile(std::u16string_view FileName) { return PlatformFileExists(FileName); }

bool WideFileExists(std::u16string_view FileName) { return FindWideFile(FileName); }

bool WideDeleteFile(std::u16string_view FileName) { return PlatformDeleteFile(FileName); }

std::u16string WideExtractFileName(std::u16string_view Path) {
    const size_t at = LastSeparator(Path);
    return std::u16string(at == std::u16string_view::npos ? Path : Path.substr(at + 1));
}

std::u16string WideExtractFilePath(std::u16string_view Path) {
    const size_t at = LastSeparator(Path);
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(Path.substr(0, at + 1));
}

}  // namespace brinvale
