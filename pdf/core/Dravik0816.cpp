#include "pdf/core/Dravik0816.h"

#include <array>
#include <cmath>
#include <exception>
#include <optional>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikExtraFiles.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/crypto/DravikPasswordText.h"
#include "pdf/crypto/DravikSecurity.h"

namespace brinvale {

namespace {

// The Info keys of the information fields 1..8 (field 0 is the version).
constexpr std::array<std::string_view, 9> kInfoKeys = {
    "", "Author", "Title", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate",
};
constexpr int32_t kLastWritableField = 6;
constexpr int32_t kLastReadableField = 8;

constexpr std::array<std::u16string_view, 8> kVersionTexts = {
    u"1.0", u"1.1", u"1.2", u"1.3", u"1.4", u"1.5", u"1.6", u"1.7",
};

// SetOpeningView refuses zooms outside this range before the document sees them.
constexpr int32_t kLowestZoom = -2;
constexpr int32_t kHighestZoom = 6400;

constexpr int32_t kLastPageMode = 5;
constexpr int32_t kLastEncryptionLevel = 3;

}  // namespace

std::string_view DravikErrorText(int32_t Code) {
    switch (Code) {
        case DravikErrorEncryptionLevel: return "the encryption level is outside 0..3";
        case DravikErrorPermissionCheck: return "the permission value's check byte does not match its low byte";
        case DravikErrorAlreadyEncrypted: return "the document is already encrypted";
        case DravikErrorEncryptionSetup: return "the document refused the encryption set-up";
        case DravikErrorNumber: return "a coordinate, length or size is not finite or too large";
        case DravikErrorInfoIndex: return "the information index is outside 0..6";
        case DravikErrorNotPDF: return "the data is not a readable PDF file";
        case DravikErrorPassword: return "the file is encrypted and the password is missing or wrong";
        default: return {};
    }
}

TDravik::TDravik() {
    // A constructed object always has a current document; nothing else can stand in for it.
    AddBlankDocumentOrRaise();
}

TDravik::~TDravik() = default;

// ---- Object IDs ----

int32_t TDravik::Register(TDravikObject Obj) {
    for (size_t i = 0; i < ObjectIDs_.size(); ++i)
        if (ObjectIDs_[i] == Obj) return ObjectIDBase + static_cast<int32_t>(i);
    ObjectIDs_.push_back(Obj);
    return ObjectIDBase + static_cast<int32_t>(ObjectIDs_.size() - 1);
}

int32_t TDravik::ObjectToID(TPDFDocument* Obj) { return Obj ? Register(Obj) : 0; }

int32_t TDravik::ObjectToID(TPDFFont* Obj) { return Obj ? Register(Obj) : 0; }

TDravikObject TDravik::ObjectFromID(int32_t ID) const {
    if ((ID & ObjectIDBase) != ObjectIDBase) return {};
    const auto index = static_cast<size_t>(ID & ObjectIDIndexMask);
    if (index >= ObjectIDs_.size()) return {};
    return ObjectIDs_[index];
}

TPDFDocument* TDravik::DocumentFromID(int32_t ID) const {
    const TDravikObject obj = ObjectFromID(ID);
    const auto* doc = std::get_if<TPDFDocument*>(&obj);
    return doc ? *doc : nullptr;
}

TPDFFont* TDravik::FontFromID(int32_t ID) const {
    const TDravikObject obj = ObjectFromID(ID);
    const auto* font = std::get_if<TPDFFont*>(&obj);
    return font ? *font : nullptr;
}

// ---- Documents ----

int32_t TDravik::AdoptDocument(std::unique_ptr<TPDFDocument> Doc) {
    TPDFDocument* doc = Doc.get();
    Documents_.push_back(std::move(Doc));
    const int32_t id = ObjectToID(doc);
    SetCurrentDocument(id);
    return id;
}

void TDravik::DropDocument(TPDFDocument* Doc, TPDFDocument* PreviousDocument, TPDFFont* PreviousFont) {
    // The registration must not outlive the document, or its ID would hand out a freed object.
    for (TDravikObject& entry : ObjectIDs_)
        if (entry == TDravikObject(Doc)) entry = std::monostate{};
    for (auto it = Documents_.begin(); it != Documents_.end(); ++it) {
        if (it->get() == Doc) {
            Documents_.erase(it);
            break;
        }
    }
    CurrentDocument_ = PreviousDocument;
    CurrentFont_ = PreviousFont;
}

int32_t TDravik::AddBlankDocumentOrRaise() {
    auto doc = std::make_unique<TPDFDocument>();
    doc->BuildBlankDocument();
    const std::u16string now = BytesToWide(PDFDateNow());
    // Every new object makes one of these, mostly to throw it away for a loaded file: the packet is made
    // once for the four entries.
    const TPDFDocument::TInfoEntry entries[] = {
        {"Producer", DravikDefaultProducer}, {"Creator", DravikDefaultProducer},
        {"CreationDate", now}, {"ModDate", now},
    };
    doc->SetInfoEntries(entries);

    TPDFDocument* previousDocument = CurrentDocument_;
    TPDFFont* previousFont = CurrentFont_;
    TPDFDocument* raw = doc.get();
    try {
        const int32_t id = AdoptDocument(std::move(doc));
        SetCurrentPage(1);
        return id;
    } catch (...) {
        DropDocument(raw, previousDocument, previousFont);
        throw;
    }
}

int32_t TDravik::AddBlankDocument() {
    LastError_ = DravikErrorNone;
    try {
        return AddBlankDocumentOrRaise();
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t TDravik::LoadFromFile(std::u16string_view FileName, std::u16string_view Password) {
    // A file that is missing or cannot be opened is no readable PDF file either: a caller that reads the
    // last error must not see the error of some earlier command, or none.
    LastError_ = DravikErrorNone;
    if (!FindWideFile(FileName)) {
        LastError_ = DravikErrorNotPDF;
        return 0;
    }
    try {
        int32_t result;
        {
            // Others may read the file meanwhile but not change it under the load.
            TDravikWideFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
            result = LoadFromStream(stream, Password);
        }
        if (result == 1) CurrentDocument_->FileName = std::u16string(FileName);
        return result;
    } catch (const std::exception&) {
        LastError_ = DravikErrorNotPDF;
        return 0;
    }
}

int32_t TDravik::LoadFromStream(TStream& Stream, std::u16string_view Password) {
    LastError_ = DravikErrorNone;
    TPDFDocument* previousDocument = CurrentDocument_;
    TPDFFont* previousFont = CurrentFont_;
    TPDFDocument* raw = nullptr;
    try {
        auto doc = std::make_unique<TPDFDocument>();
        const int32_t loaded = doc->LoadFromStream(Stream, Password);
        if (loaded != TPDFDocument::LoadOK) {
            LastError_ = loaded == TPDFDocument::LoadWrongPassword ? DravikErrorPassword : DravikErrorNotPDF;
            return 0;
        }
        raw = doc.get();
        AdoptDocument(std::move(doc));
        return 1;
    } catch (const std::exception&) {
        // A load that raised is unreadable data as far as the caller can tell.
        if (raw) DropDocument(raw, previousDocument, previousFont);
        LastError_ = DravikErrorNotPDF;
        return 0;
    }
}

int32_t TDravik::SaveToFile(std::u16string_view FileName) {
    LastError_ = DravikErrorNone;
    SaveErrorText_.clear();
    try {
        CurrentDocument_->SetInfo("ModDate", BytesToWide(PDFDateNow()), 0);
        const bool saved = CurrentDocument_->SaveToFile(FileName);
        SaveErrorText_ = CurrentDocument_->SaveDamage();
        return saved ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t TDravik::SetCurrentDocument(int32_t DocumentID) {
    TPDFDocument* doc = DocumentFromID(DocumentID);
    if (!doc) return 0;
    CurrentDocument_ = doc;
    CurrentFont_ = doc->GetFont(0);
    return 1;
}

// ---- Pages ----

int32_t TDravik::GetPageCount() { return CurrentDocument_->PageTree()->GetPageCount(); }

int32_t TDravik::GetCurrentPage() { return CurrentDocument_->PageTree()->PageNumber(); }

int32_t TDravik::SetCurrentPage(int32_t Page) {
    TPDFPageTree* tree = CurrentDocument_->PageTree();
    tree->SelectPage(Page);
    // A failed selection keeps the old number but leaves no page selected.
    const int32_t result = tree->Page() && tree->PageNumber() == Page ? 1 : 0;
    // A new page starts a new painter state: the current font moves along to it with size 12, and a size
    // the painter still holds after the selection is set again.
    const double size = tree->Painter()->FontSize();
    if (CurrentFont_) {
        SetCurrentFont(ObjectToID(CurrentFont_));
        if (size > 0) SetTextSize(size);
    }
    return result;
}

double TDravik::PageWidthPoints() { return CurrentDocument_->PageTree()->GetPageWidth(); }

double TDravik::PageHeightPoints() { return CurrentDocument_->PageTree()->GetPageHeight(); }

double TDravik::GetPageWidth() { return PageWidthPoints() * CurrentDocument_->UnitFactor; }

double TDravik::GetPageHeight() { return PageHeightPoints() * CurrentDocument_->UnitFactor; }

// ---- Information and viewer ----

std::u16string TDravik::GetInfoField(int32_t Index) {
    LastError_ = DravikErrorNone;
    if (Index == 0) return AsciiBytesToWide(CurrentDocument_->Version());
    if (Index < 1 || Index > kLastReadableField) return {};
    return CurrentDocument_->GetInfo(kInfoKeys[static_cast<size_t>(Index)]);
}

int32_t TDravik::SetInfoField(int32_t Index, std::u16string_view Text) {
    LastError_ = DravikErrorNone;
    if (Index < 0 || Index > kLastWritableField) {
        LastError_ = DravikErrorInfoIndex;
        return 0;
    }
    if (Index == 0) {
        for (std::u16string_view version : kVersionTexts) {
            if (Text == version) {
                CurrentDocument_->SetVersion(std::string(version.begin(), version.end()));
                break;
            }
        }
    } else {
        CurrentDocument_->SetInfo(kInfoKeys[static_cast<size_t>(Index)], Text, 0);
    }
    return GetInfoField(Index) == Text ? 1 : 0;
}

int32_t TDravik::SetViewerPageMode(int32_t Mode) {
    if (Mode < 0 || Mode > kLastPageMode) Mode = 0;
    return CurrentDocument_->SetPageMode(static_cast<uint8_t>(Mode)) ? 1 : 0;
}

int32_t TDravik::SetOpeningView(int32_t Page, int32_t Zoom) {
    if (Zoom < kLowestZoom || Zoom > kHighestZoom) return 0;
    return CurrentDocument_->SetOpenAction(Page, Zoom) ? 1 : 0;
}

// ---- Units and origin ----

int32_t TDravik::SetLengthUnits(int32_t Units) {
    static constexpr std::array<double, 3> kFactors = {PointsFactor, MillimetresFactor, InchesFactor};
    if (Units < 0 || Units > 2) Units = 0;
    CurrentDocument_->UnitFactor = kFactors[static_cast<size_t>(Units)];
    return 1;
}

int32_t TDravik::SetCoordinateOrigin(int32_t Origin) {
    if (Origin < 0 || Origin > 3) Origin = 0;
    CurrentDocument_->Origin = Origin;
    return 1;
}

double TDravik::LengthToPoints(double Value) { return Value / CurrentDocument_->UnitFactor; }

// Coordinates count from a corner of the page's box, which need not lie at 0, 0.
double TDravik::UserXToPoints(double X) {
    const double x = LengthToPoints(X);
    const int32_t origin = CurrentDocument_->Origin;
    double left = 0, bottom = 0;
    CurrentDocument_->PageTree()->GetPageOrigin(left, bottom);
    // The right-hand corners count x from the page's right edge.
    return origin == 2 || origin == 3 ? left + PageWidthPoints() - x : left + x;
}

double TDravik::UserYToPoints(double Y) {
    const double y = LengthToPoints(Y);
    const int32_t origin = CurrentDocument_->Origin;
    double left = 0, bottom = 0;
    CurrentDocument_->PageTree()->GetPageOrigin(left, bottom);
    // The top corners count y down from the page's top edge.
    return origin == 1 || origin == 2 ? bottom + PageHeightPoints() - y : bottom + y;
}

// ---- Links and encryption ----

int32_t TDravik::AddWebLink(double Left, double Top, double Width, double Height, std::u16string_view URL,
                            int32_t Options) {
    const double rect[4] = {UserXToPoints(Left), UserYToPoints(Top), LengthToPoints(Width), LengthToPoints(Height)};
    // The rectangle is written by its corners.
    for (double value : {rect[0], rect[1], rect[0] + rect[2], rect[1] - rect[3]}) {
        if (!std::isfinite(value) || std::fabs(value) > MaxContentNumber) {
            LastError_ = DravikErrorNumber;
            return 0;
        }
    }
    // Linux has no ANSI code page: Windows-1252 stands in for it, as for passwords.
    CurrentDocument_->PageTree()->AddWebLink(PasswordToWindows1252(URL), static_cast<uint8_t>(Options), rect[0],
                                             rect[1], rect[2], rect[3]);
    return 1;
}

int32_t TDravik::PackPermissions(int32_t Print, int32_t Copy, int32_t Change, int32_t Annotate,
                                 int32_t FillForms, int32_t Accessibility, int32_t Assemble,
                                 int32_t HighQualityPrint) {
    return brinvale::PackPermissions(Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble,
                                     HighQualityPrint);
}

int32_t TDravik::ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword,
                                 int32_t Level, int32_t Permissions) {
    LastError_ = DravikErrorNone;
    if (GetEncryptionState() != 0) {
        LastError_ = DravikErrorAlreadyEncrypted;
        return 0;
    }
    if (Level < 0 || Level > kLastEncryptionLevel) {
        LastError_ = DravikErrorEncryptionLevel;
        return 0;
    }
    const std::optional<TPDFPermissionSets> sets = UnpackPermissions(Permissions);
    if (!sets) {
        LastError_ = DravikErrorPermissionCheck;
        return 0;
    }
    const auto level = static_cast<uint8_t>(Level);
    if (level == 2) CurrentDocument_->RaiseVersion("1.6");
    if (level == 3) CurrentDocument_->RaiseVersion("1.7");
    // The document converts the passwords as the level needs: UTF-8 at level 3, the 8-bit code page below.
    if (!CurrentDocument_->SetupEncryption(OwnerPassword, UserPassword, level, sets->Basic, sets->Extended)) {
        LastError_ = DravikErrorEncryptionSetup;
        return 0;
    }
    return 1;
}

int32_t TDravik::GetEncryptionState() { return CurrentDocument_->GetEncryptionState() & 0x7F; }

}  // namespace brinvale
