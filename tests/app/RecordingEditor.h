// An IPdfEditor that writes down every command it gets and answers as told, for checking the order and
// the arguments of the post-processing without the engine.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/PdfPostProcess.h"
#include "platform/PlatformRegistry.h"

namespace brinvale::testing {

// Shared by the editors of one batch; the batch uses them on its worker thread.
struct TEditorJournal {
    std::mutex Lock;
    std::vector<std::string> Calls;
    std::set<std::string> Refused;  // command names that answer 0
    int Created = 0;

    void Add(const std::string& call) {
        std::lock_guard guard(Lock);
        Calls.push_back(call);
    }
    std::vector<std::string> Snapshot() {
        std::lock_guard guard(Lock);
        return Calls;
    }
    bool Refuses(const std::string& name) {
        std::lock_guard guard(Lock);
        return Refused.count(name) != 0;
    }
};

class TRecordingEditor : public IPdfEditor {
public:
    explicit TRecordingEditor(std::shared_ptr<TEditorJournal> journal) : journal_(std::move(journal)) {}

    int LoadFromFile(std::u16string_view FileName, std::u16string_view Password) override {
        return Answer("Load", "Load(" + Utf16ToUtf8(FileName) + "," + Utf16ToUtf8(Password) + ")");
    }
    int SetInfoField(int Index, std::u16string_view Text) override {
        return Answer("Info" + std::to_string(Index), "Info(" + std::to_string(Index) + "," + Utf16ToUtf8(Text) + ")");
    }
    int SetViewerPageMode(int Mode) override { return Answer("PageMode", "PageMode(" + std::to_string(Mode) + ")"); }
    int SetOpeningView(int Page, int Zoom) override {
        return Answer("OpenView", "OpenView(" + std::to_string(Page) + "," + std::to_string(Zoom) + ")");
    }
    int32_t PackPermissions(int Print, int Copy, int Change, int Annotate, int FillForms, int Accessibility,
                            int Assemble, int HighQualityPrint) override {
        std::string call = "Pack(";
        for (const int flag : {Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble, HighQualityPrint})
            call += std::to_string(flag);
        journal_->Add(call + ")");
        return 0x1234;
    }
    int ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword, int Level,
                        int32_t Permissions) override {
        return Answer("Encrypt", "Encrypt(" + Utf16ToUtf8(OwnerPassword) + "," + Utf16ToUtf8(UserPassword) + "," +
                                     std::to_string(Level) + "," + std::to_string(Permissions) + ")");
    }
    int SaveToFile(std::u16string_view FileName) override {
        return Answer("Save", "Save(" + Utf16ToUtf8(FileName) + ")");
    }

private:
    int Answer(const std::string& name, const std::string& call) {
        journal_->Add(call);
        return journal_->Refuses(name) ? 0 : 1;
    }

    std::shared_ptr<TEditorJournal> journal_;
};

inline TPdfEditorFactory RecordingFactory(const std::shared_ptr<TEditorJournal>& journal) {
    return [journal] {
        {
            std::lock_guard guard(journal->Lock);
            ++journal->Created;
        }
        return std::make_unique<TRecordingEditor>(journal);
    };
}

}  // namespace brinvale::testing
