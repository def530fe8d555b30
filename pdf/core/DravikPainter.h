// The writer of page content: keeps the selected page's content text in a byte buffer and tells its page
// tree after every change, so that the page's writable content stream always holds the whole buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brinvale {

class TPDFPageTree;
class TPDFFont;

class TPDFPainter {
public:
    // Called with the painter after every change of the content buffer.
    using TContentChangedEvent = std::function<void(TPDFPainter* Painter)>;

    // An empty buffer in the reset state; PageTree is borrowed and may be null.
    explicit TPDFPainter(TPDFPageTree* PageTree);
    TPDFPainter(const TPDFPainter&) = delete;
    TPDFPainter& operator=(const TPDFPainter&) = delete;

    // Text state back to defaults (no font, size 0, black), every pending line marked for writing, the
    // buffer emptied; then notifies.
    void Reset();
    // Replaces the buffer by Text and moves the write position to its end. A space is appended when Text
    // does not end in one, so that what is written next cannot run into the last operator. Does not notify.
    void LoadContent(std::string_view Text);
    // The whole buffer, ending with a line feed (added to the result only, never to the buffer).
    std::string GetContent() const;

    TPDFPageTree* PageTree() const { return PageTree_; }
    TPDFFont* Font() const { return Font_; }
    double FontSize() const { return FontSize_; }

    // Set by the page tree; switched off while the page tree reloads the painter.
    TContentChangedEvent OnContentChanged;
    // Most fraction digits of every number written; the page tree hands over its arena's digits.
    int32_t NumberDigits = 4;

private:
    // Calls the content-changed notification, when set.
    void Notify();

    std::string Content_;
    // Where the next bytes go; normally the end, but a text object taken back up moves it onto its "ET".
    size_t WritePos_ = 0;

    TPDFPageTree* PageTree_;
    TPDFFont* Font_ = nullptr;
    double FontSize_ = 0;
    double WordSpacing_ = 0;
    double CharSpacing_ = 0;
    double HorizScaling_ = 100;  // percent
    int32_t TextRenderMode_ = 0;

    // Text state is not written when it is set but just before the next text: these are the pending lines
    // and whether each still has to be written.
    std::string FontLine_;
    std::string TextColorLine_;
    std::string ScalingLine_;
    std::string RiseLine_;
    std::string SpacingLine_;
    bool RenderModePending_ = true;
    bool FontPending_ = true;
    bool TextColorPending_ = true;
    bool ScalingPending_ = true;
    bool RisePending_ = true;
    bool SpacingPending_ = true;
};

}  // namespace brinvale
