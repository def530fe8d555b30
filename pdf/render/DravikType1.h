// Embedded Type 1 and CFF font programs: the Type 1 program (eexec decryption, the private part with its
// subroutines and charstrings), the CFF loader (INDEXes, DICTs, charsets, FDSelect) and the Type 1 and
// Type 2 charstring interpreters, which write one glyph command list; the command list is then read into
// an outline in program units. The glyph drawer of the font collection wraps this decoder and adds the
// outline, scaled by GetGlyphScale and mapped by its matrix, to the canvas's path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/render/DravikFunctions.h"

namespace brinvale {

class TPDFObject;
class TPDFStream;
class TPDFStructure;

// Where a glyph outline goes: path segments in the order the program draws them.
class TPDFGlyphOutlineSink {
public:
    virtual ~TPDFGlyphOutlineSink() = default;
    virtual void MoveTo(double X, double Y) = 0;
    virtual void LineTo(double X, double Y) = 0;
    virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
    virtual void ClosePath() = 0;
};

// A recorded outline: the kinds use the canvas's shape numbering (1 MoveTo, 2 LineTo, 3 CurveTo,
// 5 ClosePath), so a drawer can copy the commands into a shape as they stand.
struct TPDFGlyphOutlineCommand {
    uint8_t Kind = 0;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

class TPDFGlyphOutline final : public TPDFGlyphOutlineSink {
public:
    static constexpr uint8_t KindMoveTo = 1, KindLineTo = 2, KindCurveTo = 3, KindClosePath = 5;

    void MoveTo(double X, double Y) override;
    void LineTo(double X, double Y) override;
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
    void ClosePath() override;
    // Plays the commands into Sink.
    void Replay(TPDFGlyphOutlineSink& Sink) const;

    const std::vector<TPDFGlyphOutlineCommand>& Commands() const { return Commands_; }
    // True when the glyph program ended with endchar.
    bool Complete = false;
    // The Font DICT of a CID-keyed font's glyph, whose matrix places the outline; -1 for none.
    int32_t FontDict = -1;

private:
    std::vector<TPDFGlyphOutlineCommand> Commands_;
};

// Limits on font programs read from a file; the fuzzers use tighter ones.
struct TPDFFontProgramLimits {
    // Type 1 subroutine nesting, the charstring itself counting as level 1: the format's own limit.
    int32_t MaxType1CallDepth = 19;
    // Type 2 subroutine nesting below the charstring: the limit Technical Note 5177 gives.
    int32_t MaxType2CallDepth = 10;
    // Bytes of charstring interpreted for one glyph, subroutines and accents included. The largest real
    // glyphs (CJK ideographs with many hints) take a few thousand; a charstring that calls the same
    // subroutines ten times at each of ten levels would otherwise take billions of steps.
    int32_t MaxGlyphOperations = 200000;
    // Operands on the Type 2 stack: the limit of the CFF2 format, ten times that of CFF; pushes beyond
    // it are dropped.
    int32_t MaxType2Stack = 513;
    // Glyph keys kept in the command and outline caches before they start again: a content stream that
    // names a million different glyph indexes must not keep a million empty outlines.
    int32_t MaxCachedGlyphs = 65536;

    static TPDFFontProgramLimits ForFuzzing() {
        TPDFFontProgramLimits limits;
        limits.MaxGlyphOperations = 20000;
        limits.MaxCachedGlyphs = 256;
        return limits;
    }
};

class TPDFType1Decoder {
public:
    using TStreamEvent = std::function<void(TPDFStream* Stream, TPDFObject* Ref)>;

    explicit TPDFType1Decoder(const TPDFFontProgramLimits& Limits = TPDFFontProgramLimits());
    ~TPDFType1Decoder();
    TPDFType1Decoder(const TPDFType1Decoder&) = delete;
    TPDFType1Decoder& operator=(const TPDFType1Decoder&) = delete;

    // ---- Type 1 programs ----

    // The three parts of a /FontFile stream by /Length1, /Length2 and /Length3 (references resolved).
    // True when Length1 and Length2 are positive and all three parts have exactly their lengths.
    bool LoadFromFontFile(TPDFStream* Stream);
    // The same over a program's decoded bytes and its stream's lengths: PFB segments when it is stored as
    // such, the text around "eexec" when the lengths do not meet it.
    bool LoadFromFontFileData(std::string_view Data, int64_t Length1, int64_t Length2, int64_t Length3);
    // A PFB file: false for empty data, else ReadPFBSegments.
    bool LoadFromPFB(std::string_view Data);
    // Segments 0x80 type [length] data until the end segment; the first three segments become the
    // clear-text, encrypted and trailer parts. False when a marker is missing or a segment is cut short.
    bool ReadPFBSegments(std::string_view Data);
    // Decrypts and tokenizes the encrypted part: lenIV, subroutines, glyph names and charstrings.
    bool ReadPrivatePart();

    // ---- CFF programs ----

    // The decoded data of a /FontFile3 stream, through LoadCFF.
    bool LoadFromCFFStream(TPDFStream* Stream);
    // A bare CFF program or an OpenType file with a "CFF " table. False only for OpenType data without
    // usable CFF data.
    bool LoadCFF(std::string_view Data);

    // ---- Glyphs ----

    // The charstring of a glyph name, or of "GID:n" / "CID:n" (a CID first, then the glyph index n); empty
    // when there is none. Sets the current font dictionary of a CID-keyed font. Type 1 charstrings come
    // back still encrypted.
    std::string GetCharString(std::string_view GlyphKey);
    // Type 1 subroutine by its number, decrypted; empty when there is none.
    std::string GetSubr(int32_t Number) const;
    // CFF subroutines by list position (bias already applied): local ones of the current font
    // dictionary (or the top-level list) and global ones; empty outside the lists.
    std::string GetLocalSubr(int32_t Index) const;
    std::string GetGlobalSubr(int32_t Index) const;

    // Interprets the glyph's charstring into GlyphCommands (cached per key). False when the glyph has no
    // charstring.
    bool BuildGlyphCommands(std::string_view GlyphKey);
    // The command list of the last glyph built: "name(n1,n2,...)" texts, possibly with a tag after ")".
    const std::vector<std::string>& GlyphCommands() const { return GlyphCommands_; }

    // The glyph's outline in program units (before GetGlyphScale), built once per key and cached; never
    // null. Its Complete flag tells whether the glyph was drawn (the program reached endchar).
    const TPDFGlyphOutline& GetGlyphOutline(std::string_view GlyphKey);
    // Plays the outline into Sink; the result is the outline's Complete flag.
    bool DrawGlyphOutline(std::string_view GlyphKey, TPDFGlyphOutlineSink& Sink);
    // The units in which widths and glyph offsets reach the drawer: FontMatrix[0] × 1000 of the program's
    // matrix (1 for the usual 1/1000 em), 1 when that entry is 0.
    double GetGlyphScale() const { return GlyphScale_; }
    // The whole matrix from program units to glyph units (1/1000 em: FontMatrix × 1000) for the glyphs of a
    // Font DICT of a CID-keyed font (its own matrix combined with the Top DICT's), or, for -1 and for other
    // fonts, the program's own. [1 0 0 1 0 0] when the program gives none that draws.
    const std::array<double, 6>& GetFontMatrix(int32_t FontDict = -1) const;
    // The Font DICT of the glyph a key names; -1 when the font has none or the key names no glyph.
    int32_t FontDictOf(std::string_view GlyphKey) const;

    // ---- State, for the font collection and the tests ----

    const std::string& ClearTextPart() const { return ClearText_; }
    const std::string& EncryptedPart() const { return Encrypted_; }
    const std::string& TrailerPart() const { return Trailer_; }
    int32_t GlyphCount() const { return static_cast<int32_t>(CharStringEnds_.size()); }
    // 0-based; empty outside the list.
    std::string GlyphName(int32_t Index) const;
    // A CFF font's own encoding (glyph names by code, empty where none); false when it uses a predefined one.
    bool GetCFFEncoding(std::array<std::string, 256>& Names) const {
        if (HasBuiltInEncoding_) Names = BuiltInEncoding_;
        return HasBuiltInEncoding_;
    }
    // The index of the first glyph of a name; -1 when the program has none of that name.
    int32_t FindGlyphIndex(std::string_view Name) const {
        const auto it = GlyphIndex_.find(std::string(Name));
        return it == GlyphIndex_.end() ? -1 : it->second;
    }
    // Type 1: subroutines read; CFF: local subroutines of the top-level Private DICT.
    int32_t SubrCount() const;
    int32_t GlobalSubrCount() const { return static_cast<int32_t>(GlobalSubrs_.size()); }
    // 1 Type 1 charstrings, 2 Type 2 charstrings.
    int32_t CharstringKind() const { return CharstringKind_; }
    bool IsCIDKeyed() const { return IsCIDKeyed_; }
    int32_t LenIV() const { return LenIV_; }
    // The current font dictionary of a CID-keyed font, -1 when none.
    int32_t CurrentFontDict() const { return CurrentFontDict_; }
    // The names the program gave its readstring, def and put procedures.
    const std::string& RDAlias() const { return RD_; }
    const std::string& NDAlias() const { return ND_; }
    const std::string& NPAlias() const { return NP_; }

    TResolveObjectEvent OnResolveObject;
    // Called before and after a font stream is decoded, when set (the interpreter's stream hooks).
    TStreamEvent OnDecryptStream;
    TStreamEvent OnEncryptStream;

    // The Type 1 decryption: Key 55665 for eexec, 4330 for charstrings. Starts 6 bytes after "eexec" when
    // the data holds that word; the first Skip plain bytes are dropped; Skip -1 leaves the data as it is.
    static std::string Type1Decrypt(uint16_t Key, int32_t Skip, std::string_view Data);
    // The Adobe StandardEncoding glyph name of a code (seac and endchar accents); empty when it has none.
    static std::string StandardEncodingName(int32_t Code);
    // A CFF string by SID: the 391 standard strings, then the font's String INDEX; empty beyond both.
    std::string GetSIDString(int32_t SID) const;

private:
    struct TType1Run;
    struct TType2Run;
    struct TCFFReader;

    std::string DecodedStreamData(TPDFStream* Stream);
    void TokenizeFontProgram(std::string_view Text, std::vector<std::string>& Tokens);
    void RunType1Charstring(TType1Run& Run, const std::string& Charstring, int32_t Depth);
    void Type1Seac(TType1Run& Run, int32_t Depth);
    bool BuildType1(std::string_view GlyphKey);
    bool BuildType2(std::string_view GlyphKey);
    struct TType2Program;
    void RunType2Charstring(TType2Run& Run, TType2Program& Program, const std::string& Charstring, int32_t Depth);
    void Type2Endchar(TType2Run& Run, TType2Program& Program, int32_t Depth);
    void LoadCFFFont(TCFFReader& Reader, std::string_view TopDict);
    void ReadCommandsIntoOutline(TPDFGlyphOutline& Outline) const;
    void ClearGlyphs();
    // The program's own matrix from FontMatrix numbers (see type1::ProgramMatrixOf), and the glyph scale.
    void SetFontMatrix(const std::vector<double>& Numbers);
    // The 0-based index of the glyph a key names; -1 when none.
    int64_t GlyphIndexOf(std::string_view GlyphKey) const;
    void AddGlyph(std::string Name, std::string_view Charstring);

    TPDFFontProgramLimits Limits_;
    std::unique_ptr<TPDFStructure> Structure_;  // holds the CFF DICTs parsed as dictionaries
    std::unordered_map<int32_t, std::string> Subrs_;  // Type 1, by number
    std::vector<std::string> CFFLocalSubrs_;
    std::vector<std::string> CFFStrings_;  // the String INDEX
    std::vector<std::string> GlobalSubrs_;
    std::vector<std::vector<std::string>> FontDictSubrs_;
    std::vector<int32_t> FDSelect_;
    std::string ClearText_, Encrypted_, Trailer_;
    std::vector<std::string> GlyphCommands_;
    std::vector<std::string> GlyphNames_;
    // Every glyph's charstring, one after the other (one block rather than one allocation a glyph),
    // and where each one ends.
    std::string CharStringBytes_;
    std::vector<size_t> CharStringEnds_;
    std::unordered_map<std::string, int32_t> GlyphIndex_;  // name -> first glyph with it
    std::array<std::string, 256> BuiltInEncoding_;
    bool HasBuiltInEncoding_ = false;
    int32_t CurrentFontDict_ = -1;
    std::string RD_ = "RD", ND_ = "ND", NP_ = "NP";
    int32_t CharstringKind_ = 1;
    double GlyphScale_ = 1.0;
    std::array<double, 6> FontMatrix_ = {1, 0, 0, 1, 0, 0};
    std::vector<std::array<double, 6>> FontDictMatrices_;  // CID-keyed: one per Font DICT
    struct TCachedCommands {
        bool Built = false;
        std::vector<std::string> Commands;
    };
    std::unordered_map<std::string, TCachedCommands> CommandCache_;
    bool IsCIDKeyed_ = false;
    int32_t LenIV_ = 4;
    std::unordered_map<std::string, std::unique_ptr<TPDFGlyphOutline>> OutlineCache_;
};

}  // namespace brinvale
