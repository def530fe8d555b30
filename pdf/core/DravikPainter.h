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

    // Font and size for the next text; a size not above 0 becomes 1. A null font, and a size that is not
    // finite or above MaxContentNumber, change nothing and give false. The font line and the colour line
    // are written before the next text.
    bool SetFont(TPDFFont* Font, double Size);
    // The text colour, each component clamped to 0..1 (not a number: 0); written before the next text.
    void SetFillColor(double Red, double Green, double Blue);
    // Draws Text with its baseline starting at (X, Y) in points, then notifies. Without a font, or with a
    // coordinate that is not finite or beyond MaxContentNumber, nothing is written and the result is false.
    // The text goes through the font's codes as it is: the caller drops what the font cannot encode.
    // Texts drawn one after another with no setting between share one text object.
    bool DrawText(std::u16string_view Text, double X, double Y);
    // Draws Text turned by Angle degrees counter-clockwise about its start point. The turn is written as a
    // "cm" before the text and undone by two more after it (also when drawing fails), without "q"/"Q".
    // A coordinate or angle that cannot be written (as for DrawText) writes nothing at all: false.
    bool DrawRotatedText(std::u16string_view Text, double X, double Y, double Angle);
    // Width of Text in the current font and size, in points; 0 without a font.
    double GetTextWidth(std::u16string_view Text) const;
    // The current font's ascent at the current size, in points; 0 without a font.
    double GetTextHeight() const;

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
    // Puts Bytes at the write position (over what is there, the rest appended) and moves it past them.
    void Write(std::string_view Bytes);
    // Writes Line and a line feed; an empty line writes nothing.
    void WriteLine(std::string_view Line);
    // A number of an operator line, with its trailing space.
    std::string Number(double Value) const;
    // Continues the text object that ends the buffer ("ET" and a line feed), else opens one.
    void BeginText();
    void WritePendingLines();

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
