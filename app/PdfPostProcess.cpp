/*
 * Runs the post-processing of one printed PDF against IPdfEditor, taking each choice from the
 * stored settings at the moment it is needed. PostProcessPdf loads the file and writes Creator and
 * Producer. It then runs the viewer, page-number, properties and security steps, each inside
 * Guarded so that an exception ends only that step. It saves in place unless encryption was asked
 * for and failed. The step functions turn stored indices into editor arguments. TStubPdfEditor
 * accepts only files that begin with the PDF signature, reports the harmless edits as done, writes
 * nothing and refuses to encrypt.
 */
#include "app/PdfPostProcess.h"

#include <array>
#include <exception>
#include <fstream>

#include "app/SettingsStore.h"
#include "platform/PlatformFiles.h"

namespace brinvale {
namespace {

// Conversion errors are not caught here; they reach SwitchedOn's catch or the Guarded around a
// step.
int32_t ReadInteger(std::u16string_view Name) { return SettingToInteger(ReadSetting(Name)); }
bool ReadBoolean(std::u16string_view Name) { return SettingToBoolean(ReadSetting(Name)); }

// A switch that cannot be read (missing, empty, not a Boolean) counts as off, so a fresh user's batch adds
// only Creator and Producer.
bool SwitchedOn(std::u16string_view Name) {
    try {
        return ReadBoolean(Name);
    } catch (const std::exception&) {
        return false;
    }
}

// Runs one step in its own guard; any exception ends that step only.
template <typename Step>
bool Guarded(Step step) {
    try {
        return step();
    } catch (const std::exception&) {
        return false;
    }
}

struct TChangingFlags {
    int Change, Annotate, FillForms, Assemble;
};

// Turns the stored "Changing" choice into the four change permissions, each 1 for allowed. For
// example, choice 2 allows changing and form filling but not annotating or assembly.
TChangingFlags ChangingFlagsOf(int32_t Changing) {
    switch (Changing) {
        case 0: return {0, 0, 0, 0};  // "None"
        case 1: return {0, 0, 0, 1};  // "Document Assembly"
        case 2: return {1, 0, 1, 0};  // "Form Filling & Signing"
        case 3: return {1, 1, 1, 0};  // "Commenting, Form Filling & Signing"
        default: return {1, 1, 1, 1};  // "All above except page extraction", and anything unknown
    }
}

// All three values are read before the step is checked, so an unreadable one raises and Guarded
// counts it as a failed step. With no step given, the result is false.
bool PageNumbers(IPdfEditor& Pdf, const TPageNumberStep& PageNumber) {
    const int32_t startPage = ReadInteger(u"StartPage");
    const int32_t endPage = ReadInteger(u"EndPage");
    const int32_t startNumber = ReadInteger(u"Offset");
    return PageNumber && PageNumber(Pdf, startPage, endPage, startNumber);
}

bool IsPdfFile(std::u16string_view FileName) {
    const auto path = Utf16ToUtf8Path(FileName);
    if (!path) return false;
    std::ifstream in(*path, std::ios::binary);
    std::array<char, 5> head{};
    // A file shorter than five bytes fails the read and counts as no PDF; only the first five
    // bytes are compared.
    return in.read(head.data(), head.size()) && std::string_view(head.data(), head.size()) == "%PDF-";
}

}  // namespace

std::optional<int> ZoomOfMagnification(int32_t Magnification) {
    // "Default" and "Fit in width" both fit the width at the page's top.
    constexpr std::array<int, 13> kZooms = {-2, -1, -2, 1600, 800, 400, 200, 150, 100, 75, 50, 25, 10};
    // An index outside the table sets no open action, so Viewer leaves the opening view alone. For
    // example, index 8 gives zoom 100.
    if (Magnification < 0 || static_cast<size_t>(Magnification) >= kZooms.size()) return std::nullopt;
    return kZooms[static_cast<size_t>(Magnification)];
}

bool Viewer(IPdfEditor& Pdf) {
    bool ok = true;
    const int32_t view = ReadInteger(u"View");
    // View 0 picks page mode 0 and view 1 picks mode 2; any other value leaves the page mode
    // unchanged.
    if (view == 0) ok = Pdf.SetViewerPageMode(0) == 1;
    if (view == 1) ok = Pdf.SetViewerPageMode(2) == 1;
    const int32_t magnification = ReadInteger(u"Magnification");
    const int32_t page = ReadInteger(u"OpentoPage");
    // The call sits to the left of && ok, so the opening view is still set after the page mode
    // failed.
    if (const auto zoom = ZoomOfMagnification(magnification)) ok = Pdf.SetOpeningView(page, *zoom) == 1 && ok;
    return ok;
}

bool Properties(IPdfEditor& Pdf) {
    // Each later field is still written after a refusal, because the && ok follows the call.
    bool ok = Pdf.SetInfoField(2, ReadSetting(u"Title")) == 1;
    ok = Pdf.SetInfoField(3, ReadSetting(u"Subject")) == 1 && ok;
    ok = Pdf.SetInfoField(1, ReadSetting(u"Author")) == 1 && ok;
    return Pdf.SetInfoField(4, ReadSetting(u"Keywords")) == 1 && ok;
}

bool Security(IPdfEditor& Pdf) {
    int print = 1, highQualityPrint = 1;
    const int32_t printing = ReadInteger(u"Printing");
    if (printing == 0) print = 0;             // "None": the high-quality bit stays, granting nothing without print
    if (printing == 1) highQualityPrint = 0;  // "Low resolution (150 dpi)"
    const int copy = ReadBoolean(u"Copy") ? 1 : 0;
    const int accessibility = ReadBoolean(u"CopyAccess") ? 1 : 0;
    const TChangingFlags changing = ChangingFlagsOf(ReadInteger(u"Changing"));
    // A password is used only when its switch reads true; otherwise empty text goes to
    // ApplyEncryption.
    const std::u16string userPassword = ReadBoolean(u"UserPass") ? ReadSetting(u"OpenPassword") : u"";
    const std::u16string ownerPassword = ReadBoolean(u"OwnerPass") ? ReadSetting(u"OwnerPassword") : u"";
    const int32_t permissions = Pdf.PackPermissions(print, copy, changing.Change, changing.Annotate,
                                                    changing.FillForms, accessibility, changing.Assemble,
                                                    highQualityPrint);
    const int32_t level = ReadInteger(u"Level");
    return Pdf.ApplyEncryption(ownerPassword, userPassword, level, permissions) == 1;
}

TPostProcessResult PostProcessPdf(IPdfEditor& Pdf, std::u16string_view FileName, const TPageNumberStep& PageNumber) {
    TPostProcessResult result;
    // This is read before loading, so even a result for a file that failed to load tells whether
    // protection was asked for.
    result.SecurityRequested = SwitchedOn(u"Security");
    if (Pdf.LoadFromFile(FileName, u"") != 1) return result;

    // Creator and Producer are written whatever the switches say; edited stays true only while
    // every counted edit succeeds.
    bool edited = Pdf.SetInfoField(5, kCreatorProducer) == 1;
    edited = Pdf.SetInfoField(6, kCreatorProducer) == 1 && edited;
    // The viewer values apply where they fit; missing ones leave the viewer as the printer made it.
    Guarded([&] { return Viewer(Pdf); });
    // Guarded is called before && edited, so later steps still run after a failure; the failure
    // only turns the outcome into EditFailed.
    if (SwitchedOn(u"PageNumber")) edited = Guarded([&] { return PageNumbers(Pdf, PageNumber); }) && edited;
    if (SwitchedOn(u"Properties")) edited = Guarded([&] { return Properties(Pdf); }) && edited;
    if (result.SecurityRequested && !Guarded([&] { return Security(Pdf); })) {
        // Saving now would write the document unencrypted while the user asked for it protected.
        result.Outcome = TPostProcessOutcome::EncryptionFailed;
        return result;
    }
    // A failed save reports the editor's damage text and error number in place of an edit outcome.
    if (Pdf.SaveToFile(FileName) != 1) {
        result.Outcome = TPostProcessOutcome::SaveFailed;
        result.SaveDamage = Pdf.SaveErrorText();
        result.SaveError = Pdf.SaveErrorCode();
        return result;
    }
    result.Outcome = edited ? TPostProcessOutcome::Done : TPostProcessOutcome::EditFailed;
    return result;
}

// Only the PDF signature is checked; the password is ignored.
int TStubPdfEditor::LoadFromFile(std::u16string_view FileName, std::u16string_view) {
    loaded_ = IsPdfFile(FileName);
    return loaded_ ? 1 : 0;
}

// Succeeds for indices 0 to 6 once a file is loaded, and keeps no text.
int TStubPdfEditor::SetInfoField(int Index, std::u16string_view) { return loaded_ && Index >= 0 && Index <= 6; }
int TStubPdfEditor::SetViewerPageMode(int) { return loaded_; }
int TStubPdfEditor::SetOpeningView(int, int) { return loaded_; }

// Sets bit i for each flag equal to 1, in argument order. Print 1, copy 0, change 1 and the rest 0
// pack to 5.
int32_t TStubPdfEditor::PackPermissions(int Print, int Copy, int Change, int Annotate, int FillForms,
                                        int Accessibility, int Assemble, int HighQualityPrint) {
    const std::array<int, 8> flags = {Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble, HighQualityPrint};
    int32_t packed = 0;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] == 1) packed |= int32_t{1} << i;
    return packed;
}

// Always 0, so with Security on, a batch using this editor ends EncryptionFailed and saves
// nothing.
int TStubPdfEditor::ApplyEncryption(std::u16string_view, std::u16string_view, int, int32_t) { return 0; }
// Writes nothing; it reports success whenever a file was loaded.
int TStubPdfEditor::SaveToFile(std::u16string_view) { return loaded_; }

std::unique_ptr<IPdfEditor> MakeStubPdfEditor() { return std::make_unique<TStubPdfEditor>(); }

}  // namespace brinvale
