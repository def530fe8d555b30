// Finishing one PDF that the printer wrote: Creator and Producer, viewer settings, page numbers, document
// properties and encryption from the stored settings, then saving it in place.
//
// The steps are written against IPdfEditor, the commands of the engine's interface object that they use.
// The batch plugs the engine's object in behind it (DravikPdfEditor.h); TStubPdfEditor is a minimal editor
// that changes nothing and cannot encrypt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brinvale {

class TDravik;

inline constexpr std::u16string_view kCreatorProducer = u"Brinvale Larkspan 1.0.1.3";

// The commands of the interface object the post-processing uses, with its results: 1 for success, 0 for
// failure. One object per workbook, created, used and released on the batch's worker thread.
class IPdfEditor {
public:
    virtual ~IPdfEditor() = default;

    virtual int LoadFromFile(std::u16string_view FileName, std::u16string_view Password) = 0;
    // Index 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer.
    virtual int SetInfoField(int Index, std::u16string_view Text) = 0;
    // 0 UseNone, 2 UseThumbs.
    virtual int SetViewerPageMode(int Mode) = 0;
    // Zoom -1 fits the page, -2 the width at the page's top, otherwise a percentage.
    virtual int SetOpeningView(int Page, int Zoom) = 0;
    // Each argument is 1 (allowed) or 0.
    virtual int32_t PackPermissions(int Print, int Copy, int Change, int Annotate, int FillForms, int Accessibility,
                                    int Assemble, int HighQualityPrint) = 0;
    // Level 0 RC4 40-bit, 1 RC4 128-bit, 2 AES 128-bit, 3 AES 256-bit.
    virtual int ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword, int Level,
                                int32_t Permissions) = 0;
    virtual int SaveToFile(std::u16string_view FileName) = 0;
    // After a SaveToFile that failed and may have left the file damaged (its old bytes could not be put
    // back): the engine's message saying so, naming the file. Empty otherwise, and for an editor that
    // never writes in place.
    virtual std::u16string SaveErrorText() { return {}; }
    // After a SaveToFile that failed: the system's error number of what failed (ENOSPC for a full disk); 0
    // when it is not known.
    virtual int SaveErrorCode() { return 0; }
    // The engine's interface object behind the editor, which the page numbers draw through; null for an
    // editor without one.
    virtual TDravik* Engine() { return nullptr; }
};

using TPdfEditorFactory = std::function<std::unique_ptr<IPdfEditor>()>;

// The page-number stamping of the batch (mode 0) on the loaded document; true when the numbers were
// stamped. The batch's own is MakePageNumberStep (PageNumbering.h).
using TPageNumberStep = std::function<bool(IPdfEditor& Pdf, int32_t StartPage, int32_t EndPage, int32_t StartNumber)>;

// A minimal editor: it loads only what starts as a PDF file does, leaves the file as it is (the harmless
// edits succeed without changing anything) and refuses to encrypt, so that no PDF is ever reported
// protected while it is not.
class TStubPdfEditor : public IPdfEditor {
public:
    int LoadFromFile(std::u16string_view FileName, std::u16string_view Password) override;
    int SetInfoField(int Index, std::u16string_view Text) override;
    int SetViewerPageMode(int Mode) override;
    int SetOpeningView(int Page, int Zoom) override;
    int32_t PackPermissions(int Print, int Copy, int Change, int Annotate, int FillForms, int Accessibility,
                            int Assemble, int HighQualityPrint) override;
    int ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword, int Level,
                        int32_t Permissions) override;
    int SaveToFile(std::u16string_view FileName) override;

private:
    bool loaded_ = false;
};

std::unique_ptr<IPdfEditor> MakeStubPdfEditor();

enum class TPostProcessOutcome {
    Done,
    NotLoaded,         // not a PDF the editor can load; nothing was edited or written
    EditFailed,        // a step the settings switched on failed; the rest ran and the file was saved
    EncryptionFailed,  // "Security" is on and encryption failed; nothing was saved
    SaveFailed,
};

struct TPostProcessResult {
    TPostProcessOutcome Outcome = TPostProcessOutcome::NotLoaded;
    // "Security" read as true: a PDF that did not end Done must not be left behind unencrypted.
    bool SecurityRequested = false;
    // For SaveFailed: the editor's SaveErrorText, when the file may be damaged; empty otherwise.
    std::u16string SaveDamage;
    // For SaveFailed: the editor's SaveErrorCode.
    int SaveError = 0;
};

// The whole post-processing of one PDF with the settings as stored now. The viewer, page-number,
// properties and security steps each run in their own guard: a failing step ends only itself. A step whose
// switch ("PageNumber", "Properties", "Security") does not read as true is not asked for and does not run.
TPostProcessResult PostProcessPdf(IPdfEditor& Pdf, std::u16string_view FileName, const TPageNumberStep& PageNumber);

// The single steps, on an editor that holds the loaded document. Each raises EConvertError or
// ERegistryException for a stored value it cannot read, EProtectedDataError for a password that does not
// check out; otherwise it returns false when the editor refused a command.
bool Viewer(IPdfEditor& Pdf);
bool Properties(IPdfEditor& Pdf);
bool Security(IPdfEditor& Pdf);

// The zoom of a stored "Magnification" index; nullopt for an index that sets no open action.
std::optional<int> ZoomOfMagnification(int32_t Magnification);

}  // namespace brinvale
