// Private to the renderer's units: one run of the content-stream interpreter. The operator groups live in
// their own files: DravikRendererContent.cpp (tokens, paths, state, XObjects, marked content),
// DravikRendererColor.cpp (colours, ExtGState, shadings and the canvas set-up), DravikRendererText.cpp
// (text operators) and DravikRendererImage.cpp (images).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/image/DravikInlineImage.h"
#include "pdf/render/DravikGenericCanvas.h"
#include "pdf/render/DravikRenderer.h"

namespace brinvale {

class TPDFPicasso;
class TPDFType3Rasterizer;

class TPDFContentRun {
public:
    TPDFContentRun(TPDFRenderer& Renderer, TPDFPicasso& Canvas, TPDFObject* ContentObject, std::string ContentText,
                   TPDFIndRef* Reference);
    // Interprets the content; an engine exception ends the run and becomes the renderer's error text.
    void Run();

    // ---- tokens and operands ----
    // The next token, empty at the end of the text. A name comes with its #hh escapes resolved; the view
    // then lasts until the next call.
    std::string_view NextToken();
    void PushOperand(std::string_view Token);
    double PopNumber();
    std::string PopString();
    // Removes the top N operands (fewer when the stack holds fewer).
    void DropOperands(int32_t N);
    // The numbers on top of the stack pushed since the last operator ran: what the next operator is given.
    int32_t NumbersGiven() const;

    // ---- graphics state ----
    void SaveGraphicsState();
    void RestoreGraphicsState(bool SelectFont);
    // The dash pattern of d and of an ExtGState's /D: lengths in user units, an odd count repeated.
    void SetDashPattern(std::vector<double> Dashes, double Phase);

    // ---- colour and graphics-state operators (DravikRendererColor.cpp) ----
    // The colour-space text of a cs/CS operand. AsPatternBase: Name is the base of a Pattern space.
    std::string ResolveColorSpace(std::string_view Name, bool AsPatternBase = false);
    void SetFillColour();
    void SetStrokeColour();
    void ApplyExtGState(std::string_view Name);
    void ApplyStrokeState();
    void ApplyFillState(uint8_t Rule);
    void ShadingOperator(std::string_view Name);
    bool DispatchColour(std::string_view Op);

    // ---- text (DravikRendererText.cpp) ----
    bool DispatchText(std::string_view Op);
    void SelectGraphicsFont();
    // Shows the ArrayCount operands on top of the stack, then removes them.
    void ShowText();
    // Clips to the glyphs that the clipping render modes collected since the text object began.
    void ApplyTextClip();

    // ---- images (DravikRendererImage.cpp) ----
    void DrawImageXObject(TPDFStream* Image, TPDFIndRef* Reference);
    void InlineImage();

    TPDFRenderer& Renderer;
    TPDFPicasso& Canvas;
    TPDFObject* ContentObject;
    TPDFIndRef* Reference;
    std::string Text;
    int32_t Position = 1;  // 1-based
    int32_t Length = 0;
    std::vector<std::string> Operands;
    int32_t ArrayCount = 0;
    std::vector<TPDFGraphicsState> StateStack;
    int32_t Depth = 0;
    TPDFGraphicsState State;
    TPDFDictionary* Resources = nullptr;
    bool PathOpen = false;
    bool Visible = true;
    bool UncolouredGlyph = false;
    // One entry per open BMC/BDC: the visibility before it.
    std::vector<bool> MarkedContent;
    // Pattern space is the default space of the content it is used in: the matrix at the run's start.
    TPDFMatrix PatternBase;
    // Set while sh sets up its fill: the shading lies in the current user space.
    bool ShadingInProgress = false;
    // Glyph outlines (device pixels) of the clipping render modes, clipped to at the end of the text object.
    TPDFGenericShape TextClip;
    bool TextClipPending = false;
    // What reading the inline images of Text has learnt of it, kept from one image to the next.
    std::unique_ptr<TInlineImageScan> InlineScan;

private:
    void DrawType3Glyph(TPDFFontCollection& Fonts, TPDFType3Rasterizer& Drawer, double X, double Y,
                        const std::string& Key);
    std::string GetContentText();
    void FindResources();
    void Dispatch(std::string_view Token);
    // Runs Token when it is an operator; false when it is an operand.
    bool RunOperator(std::string_view Token);
    bool DispatchPath(std::string_view Op);
    bool DispatchState(std::string_view Op);
    bool DispatchMarkedContent(std::string_view Op);
    void Paint(std::string_view Op);
    void ReadArray();
    void DoXObject(std::string_view Name);
    void DrawForm(TPDFStream* Form, TPDFIndRef* Reference);
    bool OptionalContentVisible(TPDFObject* OC);
    bool MembershipVisible(TPDFDictionary* OCMD);
    // A visibility expression (/VE) of a membership dictionary: 1 visible, 0 hidden, -1 not a usable one.
    int32_t ExpressionVisible(TPDFObject* Expression, int32_t Depth);
    // The state's visibility entry for a group, by the text of its reference; -1 when not listed.
    int32_t GroupState(TPDFIndRef* Group) const;
    void BeginMarkedContent(std::string_view Tag, std::string_view Properties);

    // q levels beyond the depth limit, which share the deepest saved state.
    int32_t StateOverflow_ = 0;
    // The bytes of the last name token that held escapes.
    std::string NameToken_;
    // Operands below this index were there when the last operator ran.
    size_t OperandMark_ = 0;
};

// The PDF text of a reference as the object writer writes it ("12 0 R").
std::string ReferenceText(const TPDFIndRef* Ref);

}  // namespace brinvale
