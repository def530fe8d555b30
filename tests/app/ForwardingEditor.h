// The engine's own editor behind one that hands it every command, for test editors that change only one of
// them (the save, say).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/DravikPdfEditor.h"
#include "app/PdfPostProcess.h"

namespace brinvale::testing {

// Every IPdfEditor call goes unchanged to the editor that MakeDravikPdfEditor makes, arguments and
// return values included. A test editor derives from it and overrides only the call it changes,
// and the rest keep the engine's behaviour.
class TForwardingEditor : public IPdfEditor {
public:
    int LoadFromFile(std::u16string_view FileName, std::u16string_view Password) override {
        return pdf_->LoadFromFile(FileName, Password);
    }
    int SetInfoField(int Index, std::u16string_view Text) override { return pdf_->SetInfoField(Index, Text); }
    int SetViewerPageMode(int Mode) override { return pdf_->SetViewerPageMode(Mode); }
    int SetOpeningView(int Page, int Zoom) override { return pdf_->SetOpeningView(Page, Zoom); }
    int32_t PackPermissions(int Print, int Copy, int Change, int Annotate, int FillForms, int Accessibility,
                            int Assemble, int HighQualityPrint) override {
        return pdf_->PackPermissions(Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble,
                                     HighQualityPrint);
    }
    int ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword, int Level,
                        int32_t Permissions) override {
        return pdf_->ApplyEncryption(OwnerPassword, UserPassword, Level, Permissions);
    }
    int SaveToFile(std::u16string_view FileName) override { return pdf_->SaveToFile(FileName); }
    std::u16string SaveErrorText() override { return pdf_->SaveErrorText(); }
    int SaveErrorCode() override { return pdf_->SaveErrorCode(); }
    // Engine() hands out the wrapped editor's engine, so code that reaches the engine directly
    // sees the same document that LoadFromFile and the setters changed.
    TDravik* Engine() override { return pdf_->Engine(); }

private:
    // Made with each instance and owned by it, so it ends with the forwarding editor.
    std::unique_ptr<IPdfEditor> pdf_ = MakeDravikPdfEditor();
};

}  // namespace brinvale::testing
