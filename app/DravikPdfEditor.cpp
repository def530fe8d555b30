#include "app/DravikPdfEditor.h"

#include <cerrno>

#include "pdf/core/Dravik0816.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

class TDravikPdfEditor final : public IPdfEditor {
public:
    int LoadFromFile(std::u16string_view FileName, std::u16string_view Password) override {
        return Pdf_.LoadFromFile(FileName, Password);
    }
    int SetInfoField(int Index, std::u16string_view Text) override { return Pdf_.SetInfoField(Index, Text); }
    int SetViewerPageMode(int Mode) override { return Pdf_.SetViewerPageMode(Mode); }
    int SetOpeningView(int Page, int Zoom) override { return Pdf_.SetOpeningView(Page, Zoom); }
    int32_t PackPermissions(int Print, int Copy, int Change, int Annotate, int FillForms, int Accessibility,
                            int Assemble, int HighQualityPrint) override {
        return Pdf_.PackPermissions(Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble,
                                    HighQualityPrint);
    }
    int ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword, int Level,
                        int32_t Permissions) override {
        return Pdf_.ApplyEncryption(OwnerPassword, UserPassword, Level, Permissions);
    }
    int SaveToFile(std::u16string_view FileName) override {
        errno = 0;
        const int saved = Pdf_.SaveToFile(FileName);
        // The engine's save keeps the error number of the write that failed.
        saveError_ = saved == 1 ? 0 : errno;
        return saved;
    }
    std::u16string SaveErrorText() override { return Utf8ToUtf16(Pdf_.SaveErrorText()); }
    int SaveErrorCode() override { return saveError_; }
    TDravik* Engine() override { return &Pdf_; }

private:
    TDravik0816 Pdf_;
    int saveError_ = 0;
};

}  // namespace

std::unique_ptr<IPdfEditor> MakeDravikPdfEditor() { return std::make_unique<TDravikPdfEditor>(); }

}  // namespace brinvale
