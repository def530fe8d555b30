// The interface object: the one door through which the program drives the PDF engine. It owns a list of
// documents with one current document, selects pages of it, and hands documents and fonts out as 32-bit
// object IDs (0x58000000 + their 0-based place in the registration list).
//
// Commands return 1 for success and 0 for failure (those that add or select an object return its ID, 0
// meaning failure) and leave a last-error code; queries return their value. Lengths and coordinates cross
// this interface in the current document's units and origin corner and become PDF points here.
//
// Linux has no COM: there is nothing to initialise for the XML layer, so COMInitialised() stays false and
// the destructor has nothing to balance.
//
// One object belongs to the thread that created it; there are no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf/render/DravikGDIPlus.h"
#include "platform/PlatformStream.h"

namespace brinvale {

class TPDFDocument;
class TPDFFont;

// A registered object: a document, a font, or nil (std::monostate).
using TDravikObject = std::variant<std::monostate, TPDFDocument*, TPDFFont*>;

// Last-error codes.
inline constexpr int32_t DravikErrorNone = 0;
inline constexpr int32_t DravikErrorEncryptionLevel = 101;     // level outside 0..3
inline constexpr int32_t DravikErrorPermissionCheck = 102;     // check byte does not match the low byte
inline constexpr int32_t DravikErrorAlreadyEncrypted = 103;    // the current document is encrypted already
inline constexpr int32_t DravikErrorEncryptionSetup = 104;     // the document refused the set-up
inline constexpr int32_t DravikErrorNumber = 201;              // a coordinate, length or size that is not
                                                               // finite or beyond MaxContentNumber
inline constexpr int32_t DravikErrorInfoIndex = 202;           // information index outside 0..6
inline constexpr int32_t DravikErrorNotPDF = 401;              // the data is not a readable PDF file
inline constexpr int32_t DravikErrorPassword = 404;            // encrypted; password missing or wrong

// What a last-error code means, for messages; empty for 0 and for any other code.
std::string_view DravikErrorText(int32_t Code);

// Written as Producer and Creator into every new document.
inline constexpr std::u16string_view DravikDefaultProducer = u"Brinvale Dravik PDF engine 1.0";

class TDravik {
public:
    static constexpr int32_t ObjectIDBase = 0x58000000;
    static constexpr int32_t ObjectIDIndexMask = 0x07FFFFFF;

    // Units of SetLengthUnits as user units per point.
    static constexpr double PointsFactor = 1.0;
    static constexpr double MillimetresFactor = 25.4 / 72;
    static constexpr double InchesFactor = 1.0 / 72;

    // Builds the default blank document and makes it current with page 1 selected; raises when even that
    // cannot be built, so that a constructed object always has a current document.
    TDravik();
    virtual ~TDravik();
    TDravik(const TDravik&) = delete;
    TDravik& operator=(const TDravik&) = delete;

    // ---- Object IDs ----

    // 0 for a null pointer; otherwise the ID of the object's first registration, registering it when new.
    int32_t ObjectToID(TPDFDocument* Obj);
    int32_t ObjectToID(TPDFFont* Obj);
    // The object of a valid ID, else nil.
    TDravikObject ObjectFromID(int32_t ID) const;
    TPDFDocument* DocumentFromID(int32_t ID) const;
    TPDFFont* FontFromID(int32_t ID) const;

    // ---- Documents and pages ----

    // A new one-page document (612 x 792) that becomes current with page 1 selected; its ID, or 0 (the
    // previous document staying current) when it cannot be built. Clears the last error.
    int32_t AddBlankDocument();
    // LoadFromStream on the file's bytes; on success the new current document remembers FileName. A file
    // that does not exist or cannot be opened gives 0 with 401.
    int32_t LoadFromFile(std::u16string_view FileName, std::u16string_view Password);
    // Clears the last error, loads a PDF from Stream's position and makes it current (1). An encrypted file
    // whose password is missing or wrong gives 0 with 404, anything unreadable 0 with 401; the previous
    // current document stays current then.
    int32_t LoadFromStream(TStream& Stream, std::u16string_view Password);
    // Clears the last error, sets the current document's ModDate to now and writes it as a complete new
    // file; 0 when the file cannot be created or written. A failed save that may have left the file damaged
    // (its old bytes could not be put back) says so in SaveErrorText, naming the file; it is empty otherwise.
    int32_t SaveToFile(std::u16string_view FileName);
    const std::string& SaveErrorText() const { return SaveErrorText_; }
    // 0 when the ID names no document of this object; otherwise that document becomes current and its
    // first font, if any, the current font.
    int32_t SetCurrentDocument(int32_t DocumentID);
    int32_t GetPageCount();
    // The selected page's 1-based number; 0 when no page was ever selected.
    int32_t GetCurrentPage();
    // Selects a page; 1 when it is now the selected one. The current font moves along to the new page.
    int32_t SetCurrentPage(int32_t Page);
    // The selected page's size in the current document's units.
    double GetPageWidth();
    double GetPageHeight();

    // ---- Information and viewer ----

    // Index 0: the PDF version; 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer,
    // 7 CreationDate, 8 ModDate; any other index gives empty text. Clears the last error.
    std::u16string GetInfoField(int32_t Index);
    // Index 0 takes only "1.0" to "1.7"; 1..6 set that entry (and its XMP counterpart). 1 when the field
    // reads back exactly as Text; an index outside 0..6 gives 0 with 202.
    int32_t SetInfoField(int32_t Index, std::u16string_view Text);
    // 0 UseNone, 1 UseOutlines, 2 UseThumbs, 3 FullScreen, 4 UseOC, 5 UseAttachments; others count as 0.
    int32_t SetViewerPageMode(int32_t Mode);
    // The document opens at Page: Zoom -1 fits the page, -2 the width, 0..1600 is a zoom in percent.
    // A zoom below -2 or above 6400 gives 0 and changes nothing; so does a page that does not exist.
    int32_t SetOpeningView(int32_t Page, int32_t Zoom);

    // ---- Units and origin ----

    // 0 points, 1 millimetres, 2 inches; other values count as 0. Always 1.
    int32_t SetLengthUnits(int32_t Units);
    // 0 bottom left, 1 top left, 2 top right, 3 bottom right; other values count as 0. Always 1.
    int32_t SetCoordinateOrigin(int32_t Origin);
    double LengthToPoints(double Value);
    double UserXToPoints(double X);
    double UserYToPoints(double Y);

    // ---- Fonts and text (Dravik0816Text.cpp) ----
    // Text goes onto the selected page of the current document in the current font, size and colour,
    // which live in that page's painter: select the page first, then set them. Text commands first make
    // sure there is a current font (Helvetica when the document has none) and that the page uses it.
    // Characters the current font cannot encode are dropped.

    // Index 0..13: Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica,
    // Helvetica-Bold, Helvetica-BoldOblique, Helvetica-Oblique, Times-Roman, Times-Bold, Times-Italic,
    // Times-BoldItalic, Symbol, ZapfDingbats. Adds the font to the current document and makes it current;
    // its ID, or 0 for another Index.
    int32_t AddBuiltInFont(int32_t Index);
    // An installed TrueType font: Name is a family with an optional " [Bold]", " [Italic]" or
    // " [BoldItalic]" and an optional code page in braces, such as "Liberation Sans [Bold] {1250}".
    // Options 1 embeds the font file, 2 embeds it even when the font does not permit embedding; 0 embeds
    // nothing. Made current; its ID, or 0 when the font cannot be added (embedding not permitted).
    int32_t AddInstalledFont(std::u16string_view Name, int32_t Options);
    // Makes a font of the current document current, enters it into the selected page's resources and
    // sets it on the page with size 12. 0 for an ID of no font of the current document.
    int32_t SetCurrentFont(int32_t FontID);
    // 0 when there is no current font.
    int32_t GetCurrentFontID();
    void EnsureCurrentFont();
    // Text size in points; 1 (0 when no font can be had). A size that is not finite or beyond
    // MaxContentNumber gives 0 with 201 and changes nothing; one not above 0 becomes 1.
    int32_t SetTextSize(double Size);
    // The text size in points (not converted to the document's units).
    double GetTextSize();
    // Text colour, components 0..1. Always 1.
    int32_t SetTextColor(double Red, double Green, double Blue);
    // Text with its baseline starting at (X, Y) in the current units and origin; 1, also for empty text.
    // A position that is not finite or, in points, beyond MaxContentNumber gives 0 with 201 and draws
    // nothing.
    int32_t DrawTextAt(double X, double Y, std::u16string_view Text);
    // Text turned by Angle degrees (0..360) counter-clockwise about its start; 0 for empty text or an
    // angle outside that range, 0 with 201 for a position as DrawTextAt refuses it.
    int32_t DrawTextAtAngle(double X, double Y, double Angle, std::u16string_view Text);
    // Width of the encodable part of Text, and the font's ascent, at the current size in the current
    // units. Both clear the last error.
    double GetTextWidth(std::u16string_view Text);
    double GetTextHeight();
    // ---- end of fonts and text ----

    // ---- Links and encryption ----

    // A link annotation opening URL on the selected page; the rectangle is in the current units and
    // origin, Top being its upper edge. Bit 0 of Options draws a border. 1; a corner that is not finite or,
    // in points, beyond MaxContentNumber gives 0 with 201 and adds nothing.
    int32_t AddWebLink(double Left, double Top, double Width, double Height, std::u16string_view URL,
                       int32_t Options);
    // Bit i is set when the i-th argument equals 1; bits 16..23 carry the check byte.
    int32_t PackPermissions(int32_t Print, int32_t Copy, int32_t Change, int32_t Annotate, int32_t FillForms,
                            int32_t Accessibility, int32_t Assemble, int32_t HighQualityPrint);
    // Sets up encryption of the current document for its next save: Level 0 RC4 40-bit, 1 RC4 128-bit,
    // 2 AES-128 (version raised to 1.6), 3 AES-256 (version raised to 1.7). Clears the last error; gives 0
    // with 103 when the document is already encrypted, 101 for a level outside 0..3, 102 for a permission
    // value whose check byte does not match, 104 when the document refuses.
    int32_t ApplyEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword, int32_t Level,
                            int32_t Permissions);
    // 0 not encrypted, 1 encrypted in a way the engine opens, 2 encrypted otherwise.
    int32_t GetEncryptionState();

    // ---- State ----

    int32_t LastError() const { return LastError_; }
    TPDFDocument* CurrentDocument() const { return CurrentDocument_; }
    TPDFFont* CurrentFont() const { return CurrentFont_; }
    int32_t DocumentCount() const { return static_cast<int32_t>(Documents_.size()); }
    // The number of registered objects, of every kind.
    int32_t ObjectCount() const { return static_cast<int32_t>(ObjectIDs_.size()); }
    bool COMInitialised() const { return COMInitialised_; }
    const std::string& RenderErrorText() const { return RenderErrorText_; }
    // What the last render skipped or read in part, each with its object first when it has one.
    const std::vector<std::string>& RenderWarnings() const { return RenderWarnings_; }

    // ---- Rendering (Dravik0816Render.cpp) ----

    // Renders page Page (1..page count) of the current document at DPI x RenderScale into Stream: Format 0
    // is a BMP image, 9 an HTML page with a canvas script (see TPDFPageTree::RenderPage). Rendering
    // problems leave their text in RenderErrorText; 0, with its text and nothing written, when nothing
    // could be drawn (a page that does not exist, an unknown Format, a resolution not above 0, a page too
    // large) or the image could not be written. The page selected before is selected again afterwards,
    // whatever happened.
    int32_t RenderPageImage(double DPI, int32_t Page, int32_t Format, TStream& Stream);
    // Handed to the renderer: GDI+ (anti-aliased) with clipping.
    TGDIPlusSettings GDIPlusSettings = DefaultGDIPlusSettings();
    static TGDIPlusSettings DefaultGDIPlusSettings();

    // ---- end of rendering ----

    // Settings handed to the renderer.
    int32_t JPEGQuality = 75;
    double RenderScale = 1.0;  // multiplies the resolution asked for
    int32_t RenderPageBox = 2;  // 1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox

private:
    // Builds a blank document, makes it current and returns its ID; raises on failure, leaving the
    // previous document current.
    int32_t AddBlankDocumentOrRaise();
    // Appends Doc to the documents, registers it and makes it current; returns its ID.
    int32_t AdoptDocument(std::unique_ptr<TPDFDocument> Doc);
    // Takes back a document that AdoptDocument took: its registration becomes nil (the list keeps its
    // places) and the previous current document and font come back.
    void DropDocument(TPDFDocument* Doc, TPDFDocument* PreviousDocument, TPDFFont* PreviousFont);
    int32_t Register(TDravikObject Obj);
    // Page size of the selected page, in points.
    double PageWidthPoints();
    double PageHeightPoints();

    std::vector<std::unique_ptr<TPDFDocument>> Documents_;
    TPDFDocument* CurrentDocument_ = nullptr;
    TPDFFont* CurrentFont_ = nullptr;
    int32_t LastError_ = DravikErrorNone;
    std::string RenderErrorText_;
    std::vector<std::string> RenderWarnings_;
    std::string SaveErrorText_;
    // Not owning; grows only. An entry whose document was taken back is nil.
    std::vector<TDravikObject> ObjectIDs_;
    bool COMInitialised_ = false;
};

// The class the program creates; it adds nothing.
class TDravik0816 : public TDravik {
public:
    using TDravik::TDravik;
};

}  // namespace brinvale
