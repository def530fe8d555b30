// The page list of one document: finds the n-th page of a flat or nested page tree, keeps one page selected
// and gives that page a content stream of the engine's own, which the page's painter writes into. Page
// numbers are 1-based everywhere.
//
// The engine's own content streams carry /LC /vKTN in their dictionary. Only such a stream is ever
// written into; content made by others stays byte for byte as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/DravikAnnots.h"
#include "pdf/core/DravikPainter.h"

namespace brinvale {

class TPDFStructure;
class TPDFObject;
class TStream;
struct TGDIPlusSettings;
struct TDVKOCGState;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;
class TPDFGlyphMaskCache;
class TPDFFontStreamCache;

// A page box (/MediaBox, /CropBox, ...) in points, its corners ordered.
struct TPDFPageBox {
    double Left = 0, Bottom = 0, Right = 0, Top = 0;
};

// A page box as readers take it: an array whose first four items are finite numbers (references resolved,
// through Resolve when given) spanning an area, corners in any order. Anything else (too few items, a
// non-number, no width or no height) is no box: false, Box unchanged.
bool ReadPageBox(TPDFObject* Value, TPDFPageBox& Box,
                 const std::function<TPDFObject*(TPDFObject*)>& Resolve = nullptr);

class TPDFPageTree {
public:
    // Called at the end of every SelectPage with the selected page, or null when it was not found.
    using TPageSelectedEvent = std::function<void(TPDFDictionary* Page)>;

    // Root is the catalog's /Pages dictionary (borrowed; its arena becomes the tree's structure), or null
    // for a tree without pages. With a root, page 1 is selected at once.
    explicit TPDFPageTree(TPDFDictionary* Root);
    ~TPDFPageTree();
    TPDFPageTree(const TPDFPageTree&) = delete;
    TPDFPageTree& operator=(const TPDFPageTree&) = delete;

    // The root's /Count, when the tree holds that many pages; 0 without a root. A /Count the tree cannot
    // hold (negative, past 32 bits, more than the pages a walk of the tree finds) is not believed: the
    // pages that are there are the pages, and they are looked up in walk order. A root that is itself a
    // page (/Type /Page) is a tree of that one page.
    //
    // A /Kids entry is a page or a node by its /Type; without one, a dictionary with /Kids is a node and
    // one without is a page. Entries written directly in /Kids count as well as references; a direct page
    // is given an indirect object of its own (the entry then refers to it) when the arena can register one.
    int32_t GetPageCount();
    // The dictionary of page Page, or null when out of range or not found. Moves the parent node (null for
    // a root that is itself the page). When a node's /Count sends the walk past the page, the page the full
    // walk found at that place is taken.
    TPDFDictionary* GetPageDict(int32_t Page);
    // Selects a page and prepares its writable content stream. A page outside 1..count re-selects the
    // current page. When the page cannot be found no page stays selected: the page dictionary is null,
    // the stream list empty and the painter detached, so nothing written later lands on the old page.
    void SelectPage(int32_t Page);

    // The selected page's size in points, from the nearest /MediaBox of the page or up its /Parent chain.
    // A page without one anywhere answers the default size and gets /MediaBox [0 0 W H] written into its
    // dictionary; one whose nearest /MediaBox is no usable box (see ReadPageBox) answers and gets 612 x 792,
    // the size readers draw it at. Without a selected page the default size is answered and nothing is
    // written.
    double GetPageWidth();
    double GetPageHeight();
    // 612 x 792, or the size of the root's own /MediaBox when that is a usable box.
    void LoadDefaultPageSize();

    // The selected page's resource dictionary: its own, else the nearest ancestor's (shared with that
    // ancestor's other pages), else a new empty one stored in the page. Null without a selected page.
    TPDFDictionary* GetResources();
    // Enters a font under ResourceName in the selected page's /Font resources as Reference (a reference
    // to the font dictionary). An entry of that name pointing elsewhere is replaced; one pointing at the
    // same object is kept. Nothing happens without a selected page or without a reference.
    void AddFontResource(std::string_view ResourceName, TPDFIndRef* Reference);
    // The same for a font of the document, under its resource name.
    void AddFontResource(TPDFFont* Font);
    // The lower-left corner of the selected page's /MediaBox in points (0, 0 without a usable one); page coordinates
    // that count from a corner of the page start there.
    void GetPageOrigin(double& Left, double& Bottom);
    // The painter's content-changed notification: the painter's whole content becomes the uncompressed
    // data of the selected page's last content stream.
    void StorePainterContent();
    // Appends a link annotation that opens URL to the selected page. The rectangle runs from Left to
    // Left + Width and from Top down to Top - Height, in points; bit 0 of Options draws a border of width 1.
    // Nothing happens without a selected page or when the arena cannot register new objects. Lives with
    // the annotations, in DravikAnnots.cpp.
    void AddWebLink(std::string_view URL, uint8_t Options, double Left, double Top, double Width,
                    double Height);

    // ---- Rendering (DravikPageTreeRender.cpp) ----
    // Renders page Page into Stream in the output Format: 0 a BMP image whose resolution fields hold
    // Resolution in pixels per metre, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 8 a GDI+
    // metafile, 9 an HTML page with a canvas script, 10 a bilevel TIFF (drawn without anti-aliasing, no
    // stroke thinner than a pixel lost). Rendering problems arrive in ErrorText (empty on success); false,
    // with its text and nothing written, for another Format, a Resolution not above 0 (or not a number), a
    // page that does not exist ("Page 5 does not exist") and a page that cannot be drawn at all (too
    // large), and false when the image cannot be written to Stream. Warnings, when given, receives what
    // the render skipped or read in part, each with its object first when it has one ("object 7: ...").
    bool RenderPage(int32_t Page, int32_t Format, const std::vector<TDVKOCGState>& OCGStates, int32_t PageBoxIndex,
                    std::string& ErrorText, TStream& Stream, const TGDIPlusSettings& Settings, int32_t JPEGQuality,
                    double Resolution, std::vector<std::string>* Warnings = nullptr);
    // The glyph masks of this document's fonts, kept from one page's render to the next (they go with the
    // tree, that is with the document's reset or reload).
    TPDFGlyphMaskCache& GlyphMasks();
    // ---- end of rendering ----

    TPDFStructure* Structure() const { return Structure_; }
    TPDFDictionary* Root() const { return Root_; }
    // The selected page number, 0 when none was ever selected. Kept when a later selection fails.
    int32_t PageNumber() const { return PageNumber_; }
    // The selected page dictionary; null when the last selection failed.
    TPDFDictionary* Page() const { return Page_; }
    // The /Pages node whose /Kids held the page last looked up.
    TPDFDictionary* ParentNode() const { return ParentNode_; }
    // The selected page's content streams in /Contents order; the painter writes into the last one.
    const std::vector<TPDFStream*>& ContentStreams() const { return ContentStreams_; }
    int32_t StreamCount() const { return StreamCount_; }
    TPDFPainter* Painter() const { return Painter_.get(); }
    TPDFAnnots* Annots() const { return Annots_.get(); }
    double DefaultWidth() const { return DefaultWidth_; }
    double DefaultHeight() const { return DefaultHeight_; }

    TPageSelectedEvent OnPageSelected;
    // Both off in the whole system. ReuseAnyStream reuses the last content stream without looking for
    // the engine's mark; UnlimitedStream reuses it whatever its size.
    bool ReuseAnyStream = false;
    bool UnlimitedStream = false;

    // A marked last stream is written into while it stores at most this many bytes.
    static constexpr size_t MaxReusedStreamBytes = 500000;

private:
    struct TWalk;
    struct TNewStream {
        TPDFStream* Stream = nullptr;
        TPDFIndRef* Ref = nullptr;
    };

    // The size of a page without a usable MediaBox.
    static constexpr double kLetterWidth = 612;
    static constexpr double kLetterHeight = 792;
    // FindInherited's kind for a value of any kind but null.
    static constexpr char kAnyKind = 0;

    enum class TKidKind { None, Page, Node };

    // A reference replaced by what it resolves to; anything else (null too) as it is.
    static TPDFObject* Resolved(TPDFObject* Obj);
    static TKidKind KindOfKid(const TPDFDictionary* Dict);
    // The dictionary of /Kids entry Index (a reference resolved) and what it is.
    TPDFDictionary* KidAt(TPDFArray* Kids, int32_t Index, TKidKind& Kind);
    void ConnectPainter();

    // ---- finding pages ----
    TPDFDictionary* FindPageInKids(TWalk& Walk, TPDFArray* Kids, int32_t Depth);
    // Every page a full walk of the tree reaches, in order (the same rules as the lookup, without
    // trusting any /Count); walked again only when the root's /Count or /Kids changes.
    void CheckCount();
    void CollectPages(TWalk& Walk, TPDFDictionary* Parent, TPDFArray* Kids, int32_t Depth);
    // The first value of the given kind (kAnyKind: any but null) under Key (references resolved) in the
    // selected page or, up its /Parent chain, an ancestor; then in each of Fallbacks. Loops and over-long
    // chains end the climb.
    TPDFObject* FindInherited(std::string_view Key, char KindTag,
                              std::initializer_list<TPDFDictionary*> Fallbacks) const;
    TPDFObject* NearestMediaBox() const;
    double PageExtent(bool Width);

    // ---- the selected page's content streams ----
    // No page selected: nothing bound, the painter reset and writing nowhere.
    void DetachPage();
    void DetachStreams();
    // The page's /Contents as an array, made one when needed; null when the page has no usable contents.
    TPDFArray* PrepareContentsArray();
    bool NeedsNewStream(TPDFArray* Contents) const;
    // Fills the stream list; false when a stream was needed but could not be registered.
    bool CollectContentStreams(TPDFArray* Contents);
    void LoadPainter();
    // A new empty stream registered as an indirect object, with the engine's mark when Marked; both
    // null when the arena has no way to register objects.
    TNewStream NewRegisteredStream(bool Marked);
    // When the engine's stream follows other content, that content goes between a "q" stream in front and
    // a "Q" stream just before ours, so that a matrix or colour it leaves set cannot move or colour what the
    // engine draws. Done once: content already between such streams is left alone.
    void IsolateExistingContent();
    bool IsExistingContentIsolated(TPDFArray* Contents) const;
    // Registers Obj as a new indirect object and returns a new reference to it; null when the arena has
    // no add-indirect event.
    TPDFIndRef* RegisterIndirect(TPDFObject* Obj);

    double DefaultWidth_ = kLetterWidth;
    double DefaultHeight_ = kLetterHeight;
    int32_t StreamCount_ = 0;
    TPDFStructure* Structure_ = nullptr;
    TPDFDictionary* Root_ = nullptr;
    int32_t PageNumber_ = 0;
    TPDFDictionary* ParentNode_ = nullptr;
    TPDFDictionary* Page_ = nullptr;
    std::vector<TPDFStream*> ContentStreams_;
    std::unique_ptr<TPDFPainter> Painter_;
    std::unique_ptr<TPDFAnnots> Annots_;
    std::unique_ptr<TPDFGlyphMaskCache> GlyphMasks_;
    std::unique_ptr<TPDFFontStreamCache> FontStreams_;
    double CachedWidth_ = 0;
    double CachedHeight_ = 0;
    bool WidthKnown_ = false;
    bool HeightKnown_ = false;
    // Page number -> dictionary, filled as pages are looked up. Sparse, so that a /Count of two billion
    // costs nothing until pages are actually found.
    std::map<int32_t, TPDFDictionary*> PageCache_;
    // What the last count check saw and found.
    struct TCountCheck {
        bool Done = false;
        double RawCount = 0;  // the root's /Count as it stood (NaN when absent)
        const TPDFArray* Kids = nullptr;
        int32_t KidsCount = 0;
        bool Believed = true;
        // The pages a full walk found, each with the node whose /Kids holds it.
        std::vector<std::pair<TPDFDictionary*, TPDFDictionary*>> Pages;
        int32_t Count = 0;
    } CountCheck_;
};

}  // namespace brinvale
