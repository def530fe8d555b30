// The document's catalog, Info and XMP metadata, version, viewer settings, optional-content states and file
// identifier, checked on the object model: new documents, fixture files made by outside tools, documents
// damaged in code, and every corpus file that loads. XMP packets are read back with libxml2 directly.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

using namespace std::string_literals;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::TCommandResult;

constexpr const char* kDC = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXMP = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kPDF = "http://ns.adobe.com/pdf/1.3/";

// Fixtures live in a catalog subdirectory under the directory that the build's BRINVALE_FIXTURES
// macro names. The file is returned as raw bytes, ready for LoadFromString.
std::string Fixture(const std::string& Name) {
    return ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/catalog/" + Name);
}

// LoadFromString gets an empty password. Because ASSERT_EQ sits in a void helper, a failed load
// returns only from this helper. The calling test goes on, and its own ASSERTs on the objects it
// expected are what stop it.
void LoadFixture(TPDFDocument& Doc, const std::string& Name) {
    ASSERT_EQ(Doc.LoadFromString(Fixture(Name), u""), TPDFDocument::LoadOK) << Name;
}

// Returns null when the document has no indirect object with that number. Text(nullptr) then
// prints "(none)" and PDFCast checks fail, so no test dereferences a missing object.
TPDFObject* Body(TPDFDocument& Doc, int32_t ObjNum) {
    TPDFIndObj* ind = Doc.FindIndirectObject(ObjNum);
    return ind ? ind->GetObject() : nullptr;
}

// "(none)" makes a missing object show up as a readable mismatch in the failure message.
std::string Text(const TPDFObject* Obj) { return Obj ? Obj->SaveToString() : "(none)"; }

// Value() gives the name without its slash. The expectations below compare NameOf against
// "Metadata", while Text of the same kind of value reads "/Pages".
std::string NameOf(const TPDFObject* Obj) {
    const auto* name = PDFCast<TPDFName>(Obj);
    return name ? name->Value() : "(no name)";
}

// The object number a dictionary entry refers to; 0 when it is no reference.
int32_t RefNum(const TPDFDictionary* Dict, std::string_view Key) {
    const auto* ref = PDFCast<TPDFIndRef>(Dict->GetValue(Key));
    return ref ? ref->GetObjNum() : 0;
}

// Null when the catalog has no /Metadata entry or the entry is not a stream. Tests use this both
// as an assertion target and as the guard at 607.
TPDFStream* MetadataStream(TPDFDocument& Doc) {
    return PDFCast<TPDFStream>(Doc.GetCatalog()->GetValue("Metadata", true));
}

// Every value of one XMP property, matched by namespace URI wherever it stands: an element's text, the
// items of its array or alternative, or an attribute.
std::vector<std::string> XMPValues(const std::string& Packet, const std::string& Namespace, const std::string& Name) {
    std::vector<std::string> values;
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network. The two
    // NOERROR/NOWARNING flags keep parser messages out of the test output. The encoding is forced
    // to UTF-8 whatever the packet declares.
    xmlDocPtr doc = xmlReadMemory(Packet.data(), static_cast<int>(Packet.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A single "(not XML)" item cannot equal any expected list. An unparsable packet therefore
    // fails visibly. An empty result means the packet parsed but holds no such property.
    if (!doc) return {"(not XML)"};
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    // Only the rdf prefix is bound, for the rdf:li step. The property itself is matched by
    // namespace-uri() and local-name(), so the packet may bind any prefix to the namespace.
    xmlXPathRegisterNs(ctx, BAD_CAST "rdf", BAD_CAST "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    const std::string match = "[namespace-uri()='" + Namespace + "' and local-name()='" + Name + "']";
    // The XPath context is shared, so each call resets ctx->node: to the given node, or to the
    // root element when Context is null. The node pointers are copied out before the result is
    // freed. They stay owned by doc and are valid until xmlFreeDoc at 97.
    const auto collect = [&](const std::string& Expr, xmlNodePtr Context) {
        std::vector<xmlNodePtr> nodes;
        ctx->node = Context ? Context : xmlDocGetRootElement(doc);
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST Expr.c_str(), ctx);
        if (result && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
        xmlXPathFreeObject(result);
        return nodes;
    };
    // xmlNodeGetContent joins the text of all descendants into a fresh buffer, which must be
    // released with xmlFree. A null result becomes an empty string.
    const auto textOf = [](xmlNodePtr Node) {
        xmlChar* content = xmlNodeGetContent(Node);
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return text;
    };
    // For an array or alternative, each rdf:li counts as one value. Two creators in an rdf:Seq
    // give two entries, in document order, as at 438. A simple property contributes its whole text
    // once.
    for (xmlNodePtr element : collect("//*" + match, nullptr)) {
        const std::vector<xmlNodePtr> items = collect(".//rdf:li", element);
        if (items.empty()) values.push_back(textOf(element));
        for (xmlNodePtr item : items) values.push_back(textOf(item));
    }
    // The second query covers the RDF shorthand in which a property is written as an attribute of
    // its rdf:Description. Element values come first in the result, then attribute values.
    for (xmlNodePtr attr : collect("//@*" + match, nullptr)) values.push_back(textOf(attr));
    // The context is freed before the document it points into. The collected nodes are not used
    // after this point.
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
    return values;
}

using TStrings = std::vector<std::string>;

// A document whose encryption the security handler would handle; nothing else of encryption is needed here.
class TEncryptedDocument : public TPDFDocument {
public:
    // A constant nonzero state makes every object of this type report encryption, whether it was
    // built blank or loaded from a plain fixture. The corpus test treats only 0 as unencrypted.
    int32_t GetEncryptionState() override { return 1; }
};

// ---- the new one-page document

TEST(CatalogBlankDocument, HoldsPagesPageCatalogAndInfoWithATrailerThatNamesThem) {
    // A freshly constructed document is expected to build successfully, start at version 1.4 and
    // carry no version-change mark.
    TPDFDocument doc;
    ASSERT_TRUE(doc.BuildBlankDocument());
    EXPECT_EQ(doc.Version(), "1.4");
    EXPECT_FALSE(doc.VersionChanged());

    // The blank layout fixes object numbers in this order: 1 is Pages, 2 is the Page, 3 is the
    // Catalog and 4 is Info. Later tests rely on these numbers, for example "5 0 R" and "4 0 R" in
    // parsed trailer values.
    auto* pages = PDFCast<TPDFDictionary>(Body(doc, 1));
    auto* page = PDFCast<TPDFDictionary>(Body(doc, 2));
    auto* catalog = PDFCast<TPDFDictionary>(Body(doc, 3));
    auto* info = PDFCast<TPDFDictionary>(Body(doc, 4));
    ASSERT_TRUE(pages && page && catalog && info);
    EXPECT_EQ(Text(pages->GetValue("Type")), "/Pages");
    EXPECT_EQ(Text(pages->GetValue("Count")), "1");
    EXPECT_EQ(Text(pages->GetValue("Kids")), "[ 2 0 R ]");
    EXPECT_EQ(Text(page->GetValue("Type")), "/Page");
    EXPECT_EQ(Text(page->GetValue("Parent")), "1 0 R");
    // MediaBox and CropBox are both 612 by 792 points. The 792 reappears as the top coordinate in
    // the OpenAction destinations further down.
    EXPECT_EQ(Text(page->GetValue("MediaBox")), "[ 0 0 612 792 ]");
    EXPECT_EQ(Text(page->GetValue("CropBox")), "[ 0 0 612 792 ]");
    auto* resources = PDFCast<TPDFDictionary>(page->GetValue("Resources"));
    ASSERT_TRUE(resources);
    // Resources are expected inline in the page rather than as an indirect object of their own.
    EXPECT_FALSE(resources->IsIndirect());
    EXPECT_EQ(Text(resources->GetValue("ProcSet")), "[ /PDF /Text /ImageB /ImageC /ImageI ]");
    // The catalog holds exactly /Type and /Pages, and Info starts empty. Any later entry therefore
    // comes from a setter under test.
    EXPECT_EQ(catalog->Count(), 2);
    EXPECT_EQ(Text(catalog->GetValue("Type")), "/Catalog");
    EXPECT_EQ(Text(catalog->GetValue("Pages")), "1 0 R");
    EXPECT_EQ(info->Count(), 0);

    // Selecting page 1 gives the page its own content stream, object 5.
    TPDFDictionary* trailer = doc.Trailer();
    // The trailer's keys must come in exactly this order. GetEntry(i) reads them by position, not
    // by lookup.
    ASSERT_EQ(trailer->Count(), 4);
    const char* keys[] = {"Size", "Root", "Info", "ID"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(trailer->GetEntry(i).Key->Value(), keys[i]);
    // /Size is one more than the highest object number. Five objects, numbered 1 to 5, give 6.
    EXPECT_EQ(Text(trailer->GetValue("Size")), "6");
    EXPECT_EQ(Text(trailer->GetValue("Root")), "3 0 R");
    EXPECT_EQ(Text(trailer->GetValue("Info")), "4 0 R");
    EXPECT_EQ(Text(page->GetValue("Contents")), "[ 5 0 R ]");
    // Five objects: the four above plus the content stream that selecting page 1 creates.
    EXPECT_EQ(doc.IndirectCount(), 5);

    // The accessors return the very objects found by number, not copies. Writes through them
    // change the document.
    EXPECT_EQ(doc.GetCatalog(), catalog);
    EXPECT_EQ(doc.GetInfoDict(), info);
    EXPECT_EQ(doc.GetPagesRoot(), pages);
    EXPECT_EQ(doc.GetPageCount(), 1);
    EXPECT_EQ(doc.PageTree()->PageNumber(), 1);
    EXPECT_EQ(doc.PageTree()->Page(), page);
}

TEST(CatalogBlankDocument, IdentifierIsTwoEqualHexStringsOfSixteenRandomBytes) {
    // A deterministic source fills byte i with 0xA0 + i. Sixteen bytes therefore run A0, A1, up to
    // AF, and both identifier strings show that sequence.
    SetRandomSourceForTesting([](std::span<uint8_t> Out) {
        for (size_t i = 0; i < Out.size(); ++i) Out[i] = static_cast<uint8_t>(0xA0 + i);
    });
    TPDFDocument doc;
    doc.BuildBlankDocument();
    // Resetting with an empty function returns to the system source. It must happen before the two
    // documents below are built, or they would share the fixed bytes and the inequality check
    // would fail.
    SetRandomSourceForTesting({});
    auto* id = PDFCast<TPDFArray>(doc.Trailer()->GetValue("ID"));
    ASSERT_TRUE(id);
    EXPECT_EQ(Text(id), "[ <A0A1A2A3A4A5A6A7A8A9AAABACADAEAF> <A0A1A2A3A4A5A6A7A8A9AAABACADAEAF> ]");

    // From the system's source two documents never share an identifier.
    TPDFDocument first, second;
    first.BuildBlankDocument();
    second.BuildBlankDocument();
    // With the system source, sixteen random bytes make equal identifiers practically impossible.
    // Equality here points to a source that was not reset or not used.
    EXPECT_NE(Text(first.Trailer()->GetValue("ID")), Text(second.Trailer()->GetValue("ID")));
}

TEST(CatalogBlankDocument, IdentifierWithoutARandomSourceIsStillSixteenBytes) {
    // A source that always throws must not make BuildBlankDocument fail. The identifier is still
    // expected to be sixteen bytes, the same in both slots.
    SetRandomSourceForTesting([](std::span<uint8_t>) { throw EOSError("no random source"); });
    TPDFDocument doc;
    EXPECT_TRUE(doc.BuildBlankDocument());
    SetRandomSourceForTesting({});
    auto* id = PDFCast<TPDFArray>(doc.Trailer()->GetValue("ID"));
    ASSERT_TRUE(id && id->Count() == 2);
    auto* first = PDFCast<TPDFString>(id->GetItem(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetValue().size(), 16u);
    EXPECT_EQ(Text(id->GetItem(0)), Text(id->GetItem(1)));
}

// Building over a loaded document discards the loaded state. The version returns to 1.4, the
// change mark clears, the loaded file text is dropped, and the object count falls back to the
// blank layout's five.
TEST(CatalogBlankDocument, ReplacesALoadedDocumentAndItsVersionState) {
    TPDFDocument doc;
    LoadFixture(doc, "two-pages.pdf");
    doc.SetVersion("1.7");
    ASSERT_TRUE(doc.VersionChanged());
    doc.BuildBlankDocument();
    EXPECT_EQ(doc.Version(), "1.4");
    EXPECT_FALSE(doc.VersionChanged());
    EXPECT_TRUE(doc.FileText().empty());
    EXPECT_EQ(doc.IndirectCount(), 5);
    EXPECT_EQ(doc.GetPageCount(), 1);
}

// ---- catalog and Info of damaged files

TEST(CatalogDamage, MissingOrBrokenRootAndInfoAreCreatedOnceAsNewIndirectDictionaries) {
    // Each case leaves the trailer key in a form that cannot serve as a dictionary.
    struct Case {
        const char* What;
        const char* Value;  // the trailer's new value as PDF text; null removes the key
    };
    // In the blank layout "5 0 R" is the page's content stream. "[ 3 0 R ]" wraps the real catalog
    // reference in an array, and "3" is a bare number. None of these is accepted as the
    // dictionary.
    const std::vector<Case> cases = {
        {"missing", nullptr},       {"null", "null"},        {"reference to nothing", "99 0 R"},
        {"reference to a stream", "5 0 R"}, {"array", "[ 3 0 R ]"}, {"number", "3"},
    };
    for (const char* key : {"Root", "Info"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + ": " + c.What);
            TPDFDocument doc;
            doc.BuildBlankDocument();
            // ParseObject builds the object from PDF text inside the document's own structure, so
            // it can be stored in the trailer directly.
            if (c.Value)
                doc.Trailer()->SetValue(key, doc.Structure().ParseObject(c.Value));
            else
                doc.Trailer()->RemoveKey(key);
            const int32_t before = doc.IndirectCount();
            // The first call must create the dictionary. Even the array case, which wraps the old
            // catalog's reference, yields a new empty dictionary rather than the old catalog.
            TPDFDictionary* dict = std::string_view(key) == "Root" ? doc.GetCatalog() : doc.GetInfoDict();
            ASSERT_TRUE(dict);
            EXPECT_EQ(dict->Count(), 0);
            EXPECT_TRUE(dict->IsIndirect());
            // Exactly one object was added, and the trailer key now refers to it, replacing the
            // damaged value.
            EXPECT_EQ(doc.IndirectCount(), before + 1);
            EXPECT_EQ(RefNum(doc.Trailer(), key), dict->ObjNum());
            // A second call returns the same dictionary and adds nothing. This is what "created
            // once" means, and it keeps repeated getters from piling up objects.
            EXPECT_EQ(std::string_view(key) == "Root" ? doc.GetCatalog() : doc.GetInfoDict(), dict);
            EXPECT_EQ(doc.IndirectCount(), before + 1);
        }
    }
}

TEST(CatalogDamage, ADirectInfoDictionaryIsUsedWhereItIs) {
    TPDFDocument doc;
    doc.BuildBlankDocument();
    // Info is now a dictionary held directly in the trailer, not a reference.
    doc.Trailer()->SetValue("Info", doc.Structure().ParseObject("<< /Title (Direct) >>"));
    const int32_t before = doc.IndirectCount();
    EXPECT_EQ(doc.GetInfo("Title"), u"Direct");
    doc.SetInfo("Title", u"Changed");
    // The trailer still holds the direct dictionary with the changed title. Writing did not move
    // Info into a new indirect object.
    EXPECT_EQ(Text(doc.Trailer()->GetValue("Info")), "<<\n/Title (Changed)\n>>\n");
    // Only the new metadata stream was added.
    EXPECT_EQ(doc.IndirectCount(), before + 1);
}

TEST(CatalogDamage, ACatalogWithoutPagesHasNoPagesRootAndSettersStillWork) {
    TPDFDocument doc;
    doc.BuildBlankDocument();
    // With /Root gone, GetCatalog creates an empty catalog that has no /Pages. That is why
    // GetPagesRoot is null and the OCG count is 0.
    doc.Trailer()->RemoveKey("Root");
    TPDFDictionary* catalog = doc.GetCatalog();
    EXPECT_EQ(doc.GetPagesRoot(), nullptr);
    // Mode 1 is UseOutlines, as the table at 653 shows. Setting it needs only a catalog, not
    // pages.
    EXPECT_TRUE(doc.SetPageMode(1));
    EXPECT_EQ(doc.GetOCGCount(), 0);
    doc.SetInfo("Title", u"Still there");
    EXPECT_EQ(doc.GetInfo("Title"), u"Still there");
    EXPECT_EQ(NameOf(catalog->GetValue("PageMode")), "UseOutlines");
    // SetInfo still creates a metadata stream even though the catalog was created from nothing.
    EXPECT_TRUE(MetadataStream(doc));
}

TEST(CatalogDamage, AnEmptyDocumentTakesEveryCallWithoutPages) {
    TPDFDocument doc;  // neither loaded nor built
    EXPECT_EQ(doc.GetPageCount(), 0);
    // With no pages there is no page object to point a destination at, so the call fails.
    EXPECT_FALSE(doc.SetOpenAction(1, 100));
    EXPECT_EQ(doc.GetInfo("Title"), u"");
    // GetInfo only reads; it does not create Info. GetInfoDict, at 222, does create the dictionary
    // when it is missing.
    EXPECT_EQ(doc.Trailer()->IndexOfKey("Info"), -1);  // reading adds no Info dictionary
    EXPECT_TRUE(doc.GetOCGStates().empty());
    // A null group is reported invisible, not visible.
    EXPECT_FALSE(doc.IsOCGVisible(nullptr));
    EXPECT_EQ(doc.GetMetadata(), "");
    doc.SetInfo("Author", u"Nobody");
    EXPECT_EQ(doc.GetInfo("Author"), u"Nobody");
    // Even a never-built document gets an identifier array on request.
    EXPECT_TRUE(doc.EnsureFileID());
}

// ---- reading Info

TEST(CatalogInfo, ReadsEveryKindOfValue) {
    TPDFDocument doc;
    LoadFixture(doc, "info-kinds.pdf");
    const std::vector<std::pair<const char*, std::u16string>> cases = {
        {"Title", u"Sales (Q4) \\ costs"},  // literal with escapes
        {"Subject", u"Hello"},              // hexadecimal
        {"Author", u"Anna Müller"},         // an indirect string in PDFDocEncoding
        {"Keywords", u"alpha, beta"},       // a compressed stream
        {"Producer", u"Отчёт 報告"},        // UTF-16BE
        {"Creator", u""},                   // a number
        {"Missing", u""},
    };
    // Creator, a number, reads as empty, just as a missing key does. An empty result therefore
    // cannot tell "absent" from "not a string".
    for (const auto& [key, expected] : cases) EXPECT_EQ(doc.GetInfo(key), expected) << key;
    // GetInfoBytes returns the stored PDFDocEncoding bytes undecoded, while GetInfo converts them
    // to UTF-16.
    EXPECT_EQ(doc.GetInfoBytes("Author"), "Anna M\xFCller");
}

TEST(CatalogInfo, SetInfoBytesKeepsAStringsFormAndReplacesEverythingElse) {
    TPDFDocument doc;
    LoadFixture(doc, "info-kinds.pdf");
    TPDFDictionary* info = doc.GetInfoDict();
    // Subject was written in hexadecimal form, so the new value stays hexadecimal. <427965> holds
    // the three ASCII bytes of "Bye".
    doc.SetInfoBytes("Subject", "Bye");
    EXPECT_EQ(Text(info->GetValue("Subject")), "<427965>");
    // An indirect string changes where it is.
    doc.SetInfoBytes("Author", "Ivan");
    // Info still refers to object 7, and only that string object's text changed.
    EXPECT_EQ(Text(info->GetValue("Author")), "7 0 R");
    EXPECT_EQ(Text(Body(doc, 7)), "(Ivan)");
    // A stream gives up its data to a literal string.
    doc.SetInfoBytes("Keywords", "gamma");
    EXPECT_EQ(Text(info->GetValue("Keywords")), "(gamma)");
    // Object 8, the old compressed stream, still exists, but its data is emptied once Info no
    // longer points at it.
    auto* old = PDFCast<TPDFStream>(Body(doc, 8));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Data(), "");
    doc.SetInfoBytes("Creator", "Calc");
    EXPECT_EQ(Text(info->GetValue("Creator")), "(Calc)");
    doc.SetInfoBytes("New", "x");
    EXPECT_EQ(Text(info->GetValue("New")), "(x)");
}

TEST(CatalogInfo, SetInfoBytesLeavesATypedStreamAlone) {
    // An Info value that points at an object stream must not empty it: the objects inside still need it.
    TPDFDocument doc;
    LoadFixture(doc, "exiftool-info-xmp.pdf");
    // Object 1 of this fixture is its object stream, marked /Type /ObjStm. Pointing Keywords at it
    // below stands in for an Info value that resolves to a typed stream.
    auto* objects = PDFCast<TPDFStream>(Body(doc, 1));
    ASSERT_TRUE(objects);
    ASSERT_EQ(NameOf(objects->Dictionary()->GetValue("Type")), "ObjStm");
    const std::string data = objects->Data();
    doc.GetInfoDict()->SetValue("Keywords", doc.Structure().NewIndRef(1, 0));
    doc.SetInfoBytes("Keywords", "k");
    // The object stream's data is byte for byte unchanged, unlike the untyped stream at 307. Info
    // gets a literal string instead.
    EXPECT_EQ(objects->Data(), data);
    EXPECT_EQ(Text(doc.GetInfoDict()->GetValue("Keywords")), "(k)");
}

TEST(CatalogInfo, SetInfoWritesPDFTextStringsAndReadsThemBack) {
    struct Case {
        std::u16string Text;
        std::string Written;  // the string's text form in the Info dictionary
    };
    // The last case's expected bytes contain zero bytes, so it needs the std::string "s" literal.
    // A plain const char* would end at the first zero byte.
    const std::vector<Case> cases = {
        {u"Report", "(Report)"},
        {u"Q4 (draft) \\ final", "(Q4 \\(draft\\) \\\\ final)"},
        // Every character has a PDFDocEncoding code: one byte each.
        {u"Müller – “€” ™", "(M\xFCller \x85 \x8D\xA0\x8E \x92)"},
        // Chinese: FE FF and UTF-16BE, whose bytes 0A, 28 and 5C are escaped.
        {u"季度报告", "(\xFE\xFF\x5B\x63\x5E\xA6\x62\xA5\x54\x4A)"},
        {u"上尨", "(\xFE\xFF\x4E\\n\\\\\\()"},
        {u"Отчёт", "(\xFE\xFF\x04\x1E\x04\x42\x04\x47\x04\x51\x04\x42)"},
        // A character beyond the basic plane travels as a surrogate pair.
        {u"𝄞 clef", "(\xFE\xFF\xD8\x34\xDD\x1E\x00\x20\x00\x63\x00\x6C\x00\x65\x00\x66)"s},
    };
    // Each case starts from a fresh blank document, so no earlier Title or packet can affect the
    // written form.
    for (const Case& c : cases) {
        TPDFDocument doc;
        doc.BuildBlankDocument();
        doc.SetInfo("Title", c.Text);
        EXPECT_EQ(Text(doc.GetInfoDict()->GetValue("Title")), c.Written);
        EXPECT_EQ(doc.GetInfo("Title"), c.Text);
    }
}

// ---- Info and XMP in step

TEST(CatalogXMP, EachInfoKeyWritesItsPropertyIntoAnUncompressedMetadataStream) {
    struct Case {
        const char* Key;
        std::u16string Text;
        const char* Namespace;
        const char* Property;
        std::string Expected;  // UTF-8
    };
    // Dates are converted from PDF form to XMP form. D:20241202143005+01'00' splits into
    // 2024-12-02, time 14:30:05, and offset +01'00', which becomes +01:00. A trailing Z stays Z.
    // The Subject case checks that & and < survive XML escaping and read back as plain text.
    const std::vector<Case> cases = {
        {"Title", u"Quarterly report", kDC, "title", "Quarterly report"},
        {"Author", u"Ivan Petrov", kDC, "creator", "Ivan Petrov"},
        {"Subject", u"Sales & costs <2024>", kDC, "description", "Sales & costs <2024>"},
        {"Keywords", u"sales; 2024", kPDF, "Keywords", "sales; 2024"},
        {"Creator", u"Calc", kXMP, "CreatorTool", "Calc"},
        {"Producer", u"Brinvale Larkspan 1.0.1.3", kPDF, "Producer", "Brinvale Larkspan 1.0.1.3"},
        {"CreationDate", u"D:20241202143005+01'00'", kXMP, "CreateDate", "2024-12-02T14:30:05+01:00"},
        {"ModDate", u"D:20241202150000Z", kXMP, "ModifyDate", "2024-12-02T15:00:00Z"},
        {"Title", u"季度报告 Отчёт", kDC, "title", "季度报告 Отчёт"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        TPDFDocument doc;
        doc.BuildBlankDocument();
        doc.SetInfo(c.Key, c.Text);
        EXPECT_EQ(doc.GetInfo(c.Key), c.Text);
        TPDFStream* stream = MetadataStream(doc);
        ASSERT_TRUE(stream);
        // The packet must be an indirect stream with no /Filter. Its /Length must equal the data's
        // byte count, since the data is stored uncompressed.
        EXPECT_TRUE(stream->IsIndirect());
        const TPDFDictionary* dict = stream->Dictionary();
        EXPECT_EQ(NameOf(dict->GetValue("Type")), "Metadata");
        EXPECT_EQ(NameOf(dict->GetValue("Subtype")), "XML");
        EXPECT_EQ(dict->IndexOfKey("Filter"), -1);
        EXPECT_EQ(Text(dict->GetValue("Length")), std::to_string(stream->Data().size()));
        EXPECT_EQ(doc.GetMetadata(), stream->Data());
        // Exactly one value is expected, so a duplicate property or a stray attribute copy would
        // fail here.
        EXPECT_EQ(XMPValues(stream->Data(), c.Namespace, c.Property), TStrings{c.Expected});
        // rfind with start position 0 acts as a "starts with" test: the packet must open with the
        // xpacket processing instruction.
        EXPECT_EQ(stream->Data().rfind("<?xpacket begin=", 0), 0u);
    }
}

TEST(CatalogXMP, SettersAccumulateInOneStreamAndEmptyTextRemovesBothSides) {
    TPDFDocument doc;
    doc.BuildBlankDocument();
    doc.SetInfo("Title", u"Report");
    // The stream's object number is recorded after the first setter. Later setters must reuse that
    // same stream.
    const int32_t stream = RefNum(doc.GetCatalog(), "Metadata");
    doc.SetInfo("Author", u"Anna");
    doc.SetInfo("Keywords", u"a, b");
    EXPECT_EQ(RefNum(doc.GetCatalog(), "Metadata"), stream);
    std::string packet = doc.GetMetadata();
    EXPECT_EQ(XMPValues(packet, kDC, "title"), TStrings{"Report"});
    EXPECT_EQ(XMPValues(packet, kDC, "creator"), TStrings{"Anna"});
    EXPECT_EQ(XMPValues(packet, kPDF, "Keywords"), TStrings{"a, b"});

    // Empty text removes the Info key and the XMP property together, while other properties such
    // as dc:creator stay.
    doc.SetInfo("Title", u"");
    EXPECT_EQ(doc.GetInfoDict()->IndexOfKey("Title"), -1);
    packet = doc.GetMetadata();
    EXPECT_TRUE(XMPValues(packet, kDC, "title").empty());
    EXPECT_EQ(XMPValues(packet, kDC, "creator"), TStrings{"Anna"});
}

TEST(CatalogXMP, AKeyWithoutPropertySetsInfoAndKeepsThePacketsValues) {
    TPDFDocument doc;
    LoadFixture(doc, "info-kinds.pdf");
    const std::string before = doc.GetMetadata();
    // "Foo" has no XMP property. The packet is compared property by property rather than byte for
    // byte, so only the mapped values must be unchanged.
    doc.SetInfo("Foo", u"x");
    EXPECT_EQ(Text(doc.GetInfoDict()->GetValue("Foo")), "(x)");
    const std::string after = doc.GetMetadata();
    for (auto [ns, name] : {std::pair{kDC, "title"}, {kDC, "creator"}, {kDC, "description"}, {kPDF, "Keywords"},
                            {kPDF, "Producer"}, {kXMP, "CreatorTool"}, {kXMP, "CreateDate"}, {kXMP, "ModifyDate"}})
        EXPECT_EQ(XMPValues(after, ns, name), XMPValues(before, ns, name)) << name;
}

TEST(CatalogXMP, ALoadedCompressedPacketIsUpdatedInItsStreamAndKeepsOtherProperties) {
    TPDFDocument doc;
    LoadFixture(doc, "info-kinds.pdf");
    // GetMetadata decodes the compressed packet before the change, so its title can be read.
    EXPECT_EQ(XMPValues(doc.GetMetadata(), kDC, "title"), TStrings{"Quarterly Report"});
    doc.SetInfo("Title", u"New title");
    TPDFStream* stream = MetadataStream(doc);
    ASSERT_TRUE(stream);
    // The update stays in object 5 but drops /Filter, so the rewritten packet is stored
    // uncompressed.
    EXPECT_EQ(stream->ObjNum(), 5);
    EXPECT_EQ(stream->Dictionary()->IndexOfKey("Filter"), -1);
    const std::string packet = stream->Data();
    EXPECT_EQ(XMPValues(packet, kDC, "title"), TStrings{"New title"});
    // Properties that were not set keep their values, including both items of the creator array,
    // in order.
    EXPECT_EQ(XMPValues(packet, kDC, "creator"), (TStrings{"Anna Müller", "Ivan Petrov"}));
    EXPECT_EQ(XMPValues(packet, kPDF, "Keywords"), TStrings{"sales; 2024"});
    EXPECT_EQ(XMPValues(packet, kXMP, "CreatorTool"), TStrings{"LibreOffice Calc"});
}

TEST(CatalogXMP, InfoAndPacketInsideObjectStreamsFromExiftoolAndQpdf) {
    TPDFDocument doc;
    LoadFixture(doc, "exiftool-info-xmp.pdf");
    EXPECT_EQ(doc.GetInfo("Title"), u"Old title");
    doc.SetInfo("Title", u"New title");
    doc.SetInfo("Author", u"New author");
    // Info keeps its object number 5 even though the fixture stored it inside an object stream.
    EXPECT_EQ(doc.GetInfoDict()->ObjNum(), 5);  // the compressed Info object itself
    EXPECT_EQ(Text(doc.GetInfoDict()->GetValue("Title")), "(New title)");
    TPDFStream* stream = MetadataStream(doc);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->ObjNum(), 6);
    const std::string packet = stream->Data();
    EXPECT_EQ(XMPValues(packet, kDC, "title"), TStrings{"New title"});
    EXPECT_EQ(XMPValues(packet, kDC, "creator"), TStrings{"New author"});
    // dc:rights and xmp:Rating have no Info counterpart. They must survive the rewrite of the
    // loaded packet.
    EXPECT_EQ(XMPValues(packet, kDC, "rights"), TStrings{"All rights kept"});
    EXPECT_EQ(XMPValues(packet, kXMP, "Rating"), TStrings{"3"});
}

TEST(CatalogXMP, AMetadataEntryThatIsNoMetadataStreamGetsANewStream) {
    struct Case {
        const char* What;
        const char* Value;  // the catalog's /Metadata as PDF text
    };
    // Object 1 of the fixture is its object stream, 5 its Info dictionary, 6 its packet.
    const std::vector<Case> cases = {
        {"a dictionary", "5 0 R"}, {"a number", "12"}, {"nothing", "99 0 R"}, {"an object stream", "1 0 R"},
    };
    // Per the note above, "5 0 R" points at a dictionary, "99 0 R" at nothing, and "1 0 R" at the
    // object stream. None of them is a metadata stream.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPDFDocument doc;
        LoadFixture(doc, "exiftool-info-xmp.pdf");
        auto* objects = PDFCast<TPDFStream>(Body(doc, 1));
        ASSERT_TRUE(objects);
        const std::string objectData = objects->Data();
        const std::string infoText = Text(Body(doc, 5));
        doc.GetCatalog()->SetValue("Metadata", doc.Structure().ParseObject(c.Value));
        // None of these entries is read as a packet.
        EXPECT_EQ(doc.GetMetadata(), "");
        const int32_t before = doc.IndirectCount();
        doc.SetInfo("Subject", u"About");
        TPDFStream* stream = MetadataStream(doc);
        ASSERT_TRUE(stream);
        // IndirectObject(before) is the object at index before. The check expects the new stream
        // to be that first object appended after the count was taken.
        EXPECT_EQ(stream->ObjNum(), doc.IndirectObject(before)->ObjNum());
        EXPECT_EQ(XMPValues(stream->Data(), kDC, "description"), TStrings{"About"});
        // A fresh packet: the old one was not readable here.
        EXPECT_TRUE(XMPValues(stream->Data(), kDC, "rights").empty());
        // The object stream keeps its data even in the case where /Metadata pointed straight at
        // it.
        EXPECT_EQ(objects->Data(), objectData);
    }
}

TEST(CatalogXMP, AnUntypedStreamIsNotReadButIsReusedAndTyped) {
    TPDFDocument doc;
    doc.BuildBlankDocument();
    // The stream has neither /Type nor a subtype, so GetMetadata ignores it.
    TPDFStream* old = doc.Structure().NewStream("<x/>", false);
    doc.GetCatalog()->SetValue("Metadata", doc.GetIndirectReference(old));
    EXPECT_EQ(doc.GetMetadata(), "");
    // The odd spelling /SubType is read too.
    old->Dictionary()->SetValue("Type", doc.Structure().NewName("Metadata"));
    old->Dictionary()->SetValue("SubType", doc.Structure().NewName("XML"));
    EXPECT_EQ(doc.GetMetadata(), "<x/>");
    // Without /Type the stream is unreadable again. SetInfo still reuses it rather than adding a
    // stream, gives it /Type /Metadata, and writes a fresh packet holding only the new title.
    old->Dictionary()->RemoveKey("Type");
    doc.SetInfo("Title", u"T");
    EXPECT_EQ(MetadataStream(doc), old);
    EXPECT_EQ(NameOf(old->Dictionary()->GetValue("Type")), "Metadata");
    EXPECT_EQ(XMPValues(old->Data(), kDC, "title"), TStrings{"T"});
}

TEST(CatalogXMP, AnEncryptedDocumentChangesInfoButNotItsPacket) {
    TEncryptedDocument doc;
    doc.BuildBlankDocument();
    // For an encrypted blank document, Info changes but no /Metadata entry is created.
    doc.SetInfo("Title", u"Secret");
    EXPECT_EQ(doc.GetInfo("Title"), u"Secret");
    EXPECT_EQ(doc.GetCatalog()->IndexOfKey("Metadata"), -1);

    TEncryptedDocument loaded;
    LoadFixture(loaded, "info-kinds.pdf");
    // The loaded packet's bytes are kept. Neither SetInfo nor SetMetadata may change them while
    // the document reports encryption.
    const std::string packet = MetadataStream(loaded)->Data();
    loaded.SetInfo("Title", u"Secret");
    loaded.SetMetadata("<changed/>");
    EXPECT_EQ(loaded.GetInfo("Title"), u"Secret");
    EXPECT_EQ(MetadataStream(loaded)->Data(), packet);
}

// Setting several entries at once must leave exactly what setting them one by one leaves: the same packet
// bytes, Info entries and objects. Each case starts two equal documents and gives one the entries in one
// call, the other one SetInfo each.
TEST(CatalogXMP, SetInfoEntriesLeavesWhatSettingEachInTurnLeaves) {
    using TEntries = std::vector<TPDFDocument::TInfoEntry>;
    const std::u16string producer = u"Brinvale Dravik PDF engine 1.0";
    // XML text must escape each & as &amp;, five bytes apiece. The 600 ampersands alone give 3000
    // bytes of packet text against the 4096-byte reading limit set at 534.
    const std::u16string ampersands(600, u'&');
    const std::u16string tagged = u"\xE705\xF800Title and more";
    TPDFLimits small;
    small.MaxXMPPacketBytes = 4096;
    struct Case {
        const char* What;
        // Start is called twice per case, so both documents begin equal. Returning a TPDFDocument
        // pointer lets one case supply a TEncryptedDocument.
        std::function<std::unique_ptr<TPDFDocument>()> Start;
        TEntries Entries;
    };
    // blank captures its limits by value and returns a factory, so each case's Start builds a new
    // blank document with those limits.
    const auto blank = [](TPDFLimits Limits = TPDFLimits()) {
        return [Limits] {
            auto doc = std::make_unique<TPDFDocument>(Limits);
            doc->BuildBlankDocument();
            return doc;
        };
    };
    // A stamp sets the same producer text as Producer and Creator, and the same date as both
    // CreationDate and ModDate.
    const auto stamp = [&](std::u16string_view Date) {
        return TEntries{{"Producer", producer}, {"Creator", producer}, {"CreationDate", Date}, {"ModDate", Date}};
    };
    // The escaping case mixes characters XML must escape with others XML 1.0 cannot hold: U+0001
    // and a lone high surrogate. Both paths must treat them the same way.
    const std::vector<Case> cases = {
        {"a new document's stamp, east of UTC", blank(), stamp(u"D:20261215073508+01'00'")},
        {"a new document's stamp, UTC", blank(), stamp(u"D:20261215073508Z")},
        {"a new document's stamp, west of UTC", blank(), stamp(u"D:20280229235959-09'30'")},
        {"a date that is none", blank(), stamp(u"yesterday")},
        {"empty texts remove what the new packet holds empty", blank(),
         {{"Creator", u""}, {"Title", u""}, {"Producer", u"P"}, {"Keywords", u""}}},
        {"the first entry empty", blank(), {{"Author", u""}, {"Subject", u"S"}}},
        {"a key twice and a key without property", blank(),
         {{"Title", u"One"}, {"Foo", u"x"}, {"Title", u"Two"}, {"Title", u"Two"}, {"Author", u"A"}}},
        {"text XML must escape or cannot hold", blank(),
         {{"Title", u"a & b < c > d \r\x01 \xD800 \U0001F600"}, {"Subject", u"  "}, {"Keywords", u"\t"}}},
        {"tagged text", blank(), {{"Title", tagged}, {"Author", u"Anna"}}},
        {"a packet filled from Info that was there", [] {
             // Info values already exist as raw bytes before any entries are set, so the packet
             // has existing Info to start from.
             auto doc = std::make_unique<TPDFDocument>();
             doc->BuildBlankDocument();
             doc->SetInfoBytes("Author", "Old author");
             doc->SetInfoBytes("Keywords", "old; words");
             doc->SetInfoBytes("CreationDate", "D:20200101120000Z");
             return doc;
         },
         {{"Title", u"New"}, {"Author", u""}, {"Author", u"Newer"}}},
        {"a /Metadata stream that is not read", [] {
             auto doc = std::make_unique<TPDFDocument>();
             doc->BuildBlankDocument();
             TPDFStream* old = doc->Structure().NewStream("<x/>", false);
             doc->GetCatalog()->SetValue("Metadata", doc->GetIndirectReference(old));
             return doc;
         },
         {{"Subject", u"S"}, {"Author", u"A"}}},
        {"a loaded packet", [] {
             auto doc = std::make_unique<TPDFDocument>();
             EXPECT_EQ(doc->LoadFromString(Fixture("info-kinds.pdf"), u""), TPDFDocument::LoadOK);
             return doc;
         },
         {{"Title", u"T"}, {"Author", u""}, {"ModDate", u"D:20261215073508Z"}}},
        {"an encrypted document", [] {
             auto doc = std::make_unique<TEncryptedDocument>();
             doc->BuildBlankDocument();
             return std::unique_ptr<TPDFDocument>(std::move(doc));
         },
         {{"Title", u"Secret"}, {"Author", u"A"}}},
        // The first packet in between is too long to read back, so the next entry starts a new one.
        {"a packet past the reading limit", blank(small),
         {{"Author", ampersands}, {"Title", u"T"}, {"Creator", u"C"}}},
        {"no entries", blank(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<TPDFDocument> each = c.Start(), once = c.Start();
        // The reference path: one SetInfo per entry, in list order, duplicates included.
        for (const auto& entry : c.Entries) each->SetInfo(entry.Key, entry.Text);
        once->SetInfoEntries(c.Entries);
        // Packet bytes, the /Metadata reference, Info, catalog text and object count must all
        // match. Equal values reached through extra or different objects would still fail.
        EXPECT_EQ(once->GetMetadata(), each->GetMetadata());
        EXPECT_EQ(RefNum(once->GetCatalog(), "Metadata"), RefNum(each->GetCatalog(), "Metadata"));
        EXPECT_EQ(Text(once->GetInfoDict()), Text(each->GetInfoDict()));
        EXPECT_EQ(Text(once->GetCatalog()), Text(each->GetCatalog()));
        EXPECT_EQ(once->IndirectCount(), each->IndirectCount());
        // Guarded because a case can end with no metadata stream; the encrypted blank document at
        // 514 gets none.
        if (const TPDFStream* stream = MetadataStream(*once)) {
            EXPECT_EQ(Text(stream->Dictionary()), Text(MetadataStream(*each)->Dictionary()));
        }
    }
}

// ---- version

TEST(CatalogVersion, SetVersionMayLowerAndMarksTheChange) {
    TPDFDocument doc;
    LoadFixture(doc, "two-pages.pdf");
    // The fixture declares 1.5, and loading leaves the version unmarked.
    EXPECT_EQ(doc.Version(), "1.5");
    EXPECT_FALSE(doc.VersionChanged());
    // SetVersion may lower the version, unlike RaiseVersion.
    doc.SetVersion("1.3");
    EXPECT_EQ(doc.Version(), "1.3");
    EXPECT_TRUE(doc.VersionChanged());
    // Loading again clears the change mark.
    LoadFixture(doc, "two-pages.pdf");
    EXPECT_FALSE(doc.VersionChanged());
}

TEST(CatalogVersion, RaiseVersionOnlyRaises) {
    struct Case {
        const char* Current;
        const char* Raise;
        const char* Result;
    };
    // Only well-formed versions take effect. "1.10", "16", "1,6" and the other malformed or lower
    // values leave 1.4 as it was. "2.0" raises from 1.7. An unreadable current version, "" or
    // "junk", gives way to any valid one, even 1.3.
    const std::vector<Case> cases = {
        {"1.4", "1.6", "1.6"}, {"1.7", "1.6", "1.7"}, {"1.6", "1.6", "1.6"}, {"1.4", "1.10", "1.4"},
        {"1.4", "16", "1.4"},  {"1.4", "1,6", "1.4"}, {"1.4", "$.F", "1.4"}, {"1.4", "x.5", "1.4"},
        {"1.4", "0.0", "1.4"}, {"1.7", "2.0", "2.0"}, {"", "1.3", "1.3"},    {"junk", "1.5", "1.5"},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        doc.BuildBlankDocument();
        // SetVersion is skipped for 1.4 so that those cases start unmarked. The mark check below
        // then shows whether RaiseVersion itself set it.
        if (std::string_view(c.Current) != "1.4") doc.SetVersion(c.Current);
        const bool changedBefore = doc.VersionChanged();
        doc.RaiseVersion(c.Raise);
        EXPECT_EQ(doc.Version(), c.Result) << c.Current << " raised to " << c.Raise;
        // Raising marks the change; no change leaves the mark as it was.
        EXPECT_EQ(doc.VersionChanged(), std::string_view(c.Current) != c.Result || changedBefore);
    }
}

// ---- viewer settings

TEST(CatalogViewer, PageModeByNumberReplacesAnEarlierOne) {
    // The index into this table is the number passed to SetPageMode.
    const char* modes[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen", "UseOC", "UseAttachments"};
    TPDFDocument doc;
    doc.BuildBlankDocument();
    TPDFDictionary* catalog = doc.GetCatalog();
    for (uint8_t mode = 0; mode < 6; ++mode) {
        EXPECT_TRUE(doc.SetPageMode(mode));
        EXPECT_EQ(NameOf(catalog->GetValue("PageMode")), modes[mode]);
        // After each call, PageMode is the catalog's last key, and the count at 662 shows it was
        // replaced, not duplicated: Type, Pages and PageMode make three.
        EXPECT_EQ(catalog->GetEntry(catalog->Count() - 1).Key->Value(), "PageMode");
    }
    EXPECT_EQ(catalog->Count(), 3);
    // Numbers past the table are refused and leave the last valid mode in place.
    for (uint8_t mode : {6, 255}) EXPECT_FALSE(doc.SetPageMode(mode));
    EXPECT_EQ(NameOf(catalog->GetValue("PageMode")), "UseAttachments");
}

TEST(CatalogViewer, OpenActionGoesToThePageWithTheZoomsDestination) {
    struct Case {
        int32_t Zoom;
        const char* Destination;
    };
    // The zoom is a percentage divided by 100: 150 gives 1.5 and 33 gives 0.33. The top coordinate
    // 792 is the page's MediaBox height, with left at 0. -1 selects Fit and -2 FitH at the top.
    const std::vector<Case> cases = {
        {150, "[ 2 0 R /XYZ 0 792 1.5 ]"}, {100, "[ 2 0 R /XYZ 0 792 1 ]"},   {0, "[ 2 0 R /XYZ 0 792 0 ]"},
        {33, "[ 2 0 R /XYZ 0 792 0.33 ]"}, {1600, "[ 2 0 R /XYZ 0 792 16 ]"}, {6400, "[ 2 0 R /XYZ 0 792 64 ]"},
        {-1, "[ 2 0 R /Fit ]"},            {-2, "[ 2 0 R /FitH 792 ]"},
        // Out of range: the viewer keeps its zoom.
        {6401, "[ 2 0 R /XYZ 0 792 0 ]"},  {-3, "[ 2 0 R /XYZ 0 792 0 ]"},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        doc.BuildBlankDocument();
        ASSERT_TRUE(doc.SetOpenAction(1, c.Zoom));
        auto* action = PDFCast<TPDFDictionary>(doc.GetCatalog()->GetValue("OpenAction"));
        ASSERT_TRUE(action) << c.Zoom;
        // The action is stored inline in the catalog, not as a separate object.
        EXPECT_FALSE(action->IsIndirect());
        EXPECT_EQ(NameOf(action->GetValue("Type")), "Action");
        EXPECT_EQ(NameOf(action->GetValue("S")), "GoTo");
        EXPECT_EQ(Text(action->GetValue("D")), c.Destination) << c.Zoom;
    }
}

TEST(CatalogViewer, OpenActionRefusesPagesOutsideTheTreeAndLeavesTheCatalog) {
    TPDFDocument doc;
    doc.BuildBlankDocument();
    // A valid action is set first, so the catalog text below includes it and any refused call that
    // touched it would show.
    ASSERT_TRUE(doc.SetOpenAction(1, -1));
    const std::string before = Text(doc.GetCatalog());
    for (int32_t page : {0, 2, -1, INT32_MIN, INT32_MAX}) EXPECT_FALSE(doc.SetOpenAction(page, 100)) << page;
    EXPECT_EQ(Text(doc.GetCatalog()), before);

    // A /Count that claims more pages than /Kids holds: the missing page has no object to point at.
    TPDFDocument loaded;
    LoadFixture(loaded, "two-pages.pdf");
    // /Count now claims three pages while /Kids still lists two.
    loaded.GetPagesRoot()->SetValue("Count", loaded.Structure().NewNumeric(3));
    EXPECT_FALSE(loaded.SetOpenAction(3, 100));
    // The fixture had no OpenAction, and the refused call added none.
    EXPECT_EQ(loaded.GetCatalog()->IndexOfKey("OpenAction"), -1);
}

TEST(CatalogViewer, OpenActionOnALaterPageUsesItsHeightAndKeepsItSelected) {
    TPDFDocument doc;
    LoadFixture(doc, "two-pages.pdf");
    // Page 2 is object 5 and is 595 high. FitH uses that page's height, not page 1's 842, which
    // appears at 717.
    ASSERT_TRUE(doc.SetOpenAction(2, -2));
    EXPECT_EQ(doc.PageTree()->PageNumber(), 2);
    EXPECT_EQ(Text(doc.GetCatalog()->GetValue("OpenAction")),
              "<<\n/Type /Action\n/S /GoTo\n/D [ 5 0 R /FitH 595 ]\n>>\n");
    ASSERT_TRUE(doc.SetOpenAction(1, 200));
    EXPECT_EQ(Text(PDFCast<TPDFDictionary>(doc.GetCatalog()->GetValue("OpenAction"))->GetValue("D")),
              "[ 3 0 R /XYZ 0 842 2 ]");
    // Three entries, the third being OpenAction, so setting it again replaced the earlier action.
    EXPECT_EQ(doc.GetCatalog()->Count(), 3);
}

// ---- optional content

TEST(CatalogOCG, DefaultConfigurationDecidesWhichGroupsStartVisible) {
    struct Case {
        const char* File;
        int32_t Count;
        std::vector<int32_t> Refs;  // object number of each item, 0 when it is no reference
        std::vector<bool> Visible;
    };
    // In the second fixture, item 2 is no reference and item 4 refers to object 99, which the file
    // does not hold. Both still take a slot in the state list.
    const std::vector<Case> cases = {
        {"ocg-off-second.pdf", 3, {5, 6, 7}, {true, false, true}},
        {"ocg-base-off.pdf", 4, {5, 0, 7, 99}, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TPDFDocument doc;
        LoadFixture(doc, c.File);
        EXPECT_EQ(doc.GetOCGCount(), c.Count);
        const TDVKOCGStateList states = doc.GetOCGStates();
        ASSERT_EQ(states.size(), c.Refs.size());
        for (size_t i = 0; i < states.size(); ++i) {
            // States are listed from 0, but GetOCG counts from 1.
            const int32_t index = static_cast<int32_t>(i) + 1;
            EXPECT_EQ(states[i].OCG ? states[i].OCG->GetObjNum() : 0, c.Refs[i]) << index;
            EXPECT_EQ(states[i].Visible, c.Visible[i]) << index;
            EXPECT_EQ(doc.GetOCG(index), states[i].OCG) << index;
            EXPECT_EQ(doc.IsOCGVisible(states[i].OCG), c.Visible[i]) << index;
        }
        // Index 0, one past the count and negative indexes return null.
        EXPECT_EQ(doc.GetOCG(0), nullptr);
        EXPECT_EQ(doc.GetOCG(c.Count + 1), nullptr);
        EXPECT_EQ(doc.GetOCG(INT32_MIN), nullptr);
    }
}

TEST(CatalogOCG, WithoutADefaultConfigurationNoGroupIsVisible) {
    TPDFDocument doc;
    LoadFixture(doc, "ocg-off-second.pdf");
    auto* properties = PDFCast<TPDFDictionary>(doc.GetCatalog()->GetValue("OCProperties"));
    ASSERT_TRUE(properties);
    // Replacing /D with a number removes the default configuration, and every group reads as not
    // visible.
    properties->SetValue("D", doc.Structure().NewNumeric(1));
    for (const TDVKOCGState& state : doc.GetOCGStates()) EXPECT_FALSE(state.Visible);
    // Once /OCGs is a name, not an array, there are no groups.
    properties->SetValue("OCGs", doc.Structure().NewName("OCGs"));
    EXPECT_EQ(doc.GetOCGCount(), 0);
    EXPECT_TRUE(doc.GetOCGStates().empty());
}

TEST(CatalogOCG, ALongGroupListWithALongOffListIsAnsweredInOnePass) {
    // 60,000 groups all listed OFF: comparing each group with the whole list would take minutes.
    constexpr int32_t kGroups = 60000;
    TPDFDocument doc;
    doc.BuildBlankDocument();
    TPDFStructure& arena = doc.Structure();
    TPDFArray* groups = arena.NewArray();
    TPDFArray* off = arena.NewArray();
    // OCGs runs from 100 upward, while OFF lists the same groups in reverse. Each group's match
    // therefore sits far down the list, so finding it by scanning would be slow.
    for (int32_t i = 0; i < kGroups; ++i) {
        groups->Add(arena.NewIndRef(100 + i, 0));
        off->Add(arena.NewIndRef(100 + kGroups - 1 - i, 0));
    }
    // Object 100 in generation 1 is a different group from 100 in generation 0, so adding it hides
    // nothing extra.
    off->Add(arena.NewIndRef(100, 1));  // another generation is another group
    TPDFDictionary* config = arena.NewDictionary();
    config->SetValue("OFF", off);
    TPDFDictionary* properties = arena.NewDictionary();
    properties->SetValue("OCGs", groups);
    properties->SetValue("D", config);
    doc.GetCatalog()->SetValue("OCProperties", properties);
    const TDVKOCGStateList states = doc.GetOCGStates();
    ASSERT_EQ(states.size(), static_cast<size_t>(kGroups));
    for (const TDVKOCGState& state : states) ASSERT_FALSE(state.Visible);
    // Object 100 in generation 2 is in neither list and reads as visible. Matching therefore
    // compares the generation as well as the number.
    TPDFIndRef* other = arena.NewIndRef(100, 2);
    EXPECT_TRUE(doc.IsOCGVisible(other));
}

// ---- file identifier

TEST(CatalogFileID, AnArrayStoredDirectlyIsKeptAnythingElseIsReplaced) {
    struct Case {
        const char* What;
        const char* Value;  // null: no /ID
        bool Kept;
    };
    // A direct array is kept as is, even an empty one. A reference is replaced whatever it points
    // at.
    const std::vector<Case> cases = {
        {"direct array", "[ <01> <02> ]", true},  {"empty array", "[ ]", true},
        {"reference to an array", "4 0 R", false}, {"string", "<0102>", false},
        {"missing", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPDFDocument doc;
        doc.BuildBlankDocument();
        // The blank document's own identifier is removed first, so only the case's value decides
        // the outcome.
        doc.Trailer()->RemoveKey("ID");
        TPDFObject* old = c.Value ? doc.Structure().ParseObject(c.Value) : nullptr;
        if (old) doc.Trailer()->SetValue("ID", old);
        TPDFArray* id = doc.EnsureFileID();
        ASSERT_TRUE(id);
        EXPECT_EQ(doc.Trailer()->GetValue("ID"), id);
        // A second call returns the same array, so identifiers are not regenerated.
        EXPECT_EQ(doc.EnsureFileID(), id);
        if (c.Kept) {
            EXPECT_EQ(id, old);
            continue;
        }
        ASSERT_EQ(id->Count(), 2);
        auto* first = PDFCast<TPDFString>(id->GetItem(0));
        auto* second = PDFCast<TPDFString>(id->GetItem(1));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->GetValue().size(), 16u);
        EXPECT_EQ(first->GetValue(), second->GetValue());
        EXPECT_EQ(first->Mode(), TPDFString::ModeHex);
        // A newly made /ID is appended as the trailer's last key.
        EXPECT_EQ(doc.Trailer()->GetEntry(doc.Trailer()->Count() - 1).Key->Value(), "ID");
    }
}

// ---- every corpus file

TEST(CatalogCorpus, EveryLoadableFileTakesInfoViewerSettingsAndAnIdentifier) {
    namespace fs = std::filesystem;
    int32_t loaded = 0;
    for (const auto& entry : fs::directory_iterator(std::string(BRINVALE_FIXTURES) + "/qpdf-corpus")) {
        if (entry.path().extension() != ".pdf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TPDFDocument doc;
        // Files that do not load are skipped without failing. The count at 856 catches a corpus
        // where too few load.
        if (doc.LoadFromString(ReadFileBytes(entry.path().string()), u"") != TPDFDocument::LoadOK) continue;
        ++loaded;
        const TDVKOCGStateList states = doc.GetOCGStates();
        // The state list and the group count must agree for every file, including odd ones.
        EXPECT_EQ(static_cast<int32_t>(states.size()), doc.GetOCGCount());
        doc.SetInfo("Title", u"季度报告 (Q4)");
        doc.SetInfo("Producer", u"Brinvale Larkspan 1.0.1.3");
        EXPECT_EQ(doc.GetInfo("Title"), u"季度报告 (Q4)");
        // An encrypted document's packet is left as it is; only the Info entry changes.
        if (doc.GetEncryptionState() == 0) {
            EXPECT_EQ(XMPValues(doc.GetMetadata(), kDC, "title"), TStrings{"季度报告 (Q4)"});
        }
        EXPECT_TRUE(doc.SetPageMode(1));
        // Only that the call completes on the last page is tested. Its result is not checked.
        if (doc.GetPageCount() > 0) doc.SetOpenAction(doc.GetPageCount(), 100);
        EXPECT_TRUE(doc.EnsureFileID());
        doc.RaiseVersion("1.6");
    }
    // More than 40 loaded files guards against an empty or missing corpus directory letting the
    // test pass without checking anything.
    EXPECT_GT(loaded, 40);
}

// ---- outside checks on saved files

// The value a tool prints after "Field:" on its own line; "(absent)" when there is no such line.
std::string FieldValue(const std::string& Output, const std::string& Field) {
    // Lines are scanned from the start, and the first line beginning with "Field:" wins. Only
    // leading spaces are trimmed from the value. For example, "Title:   Report" gives "Report".
    size_t start = 0;
    while (start < Output.size()) {
        size_t end = Output.find('\n', start);
        if (end == std::string::npos) end = Output.size();
        const std::string_view line(Output.data() + start, end - start);
        // substr clamps to the line's length, so lines shorter than the prefix simply fail to
        // match.
        if (line.substr(0, Field.size() + 1) == Field + ":") {
            std::string_view value = line.substr(Field.size() + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        start = end + 1;
    }
    return "(absent)";
}

// Saves the document and checks the file with qpdf; the path is empty when saving failed.
std::string SaveChecked(TPDFDocument& Doc, const testsupport::TTempDir& Dir, const std::string& Leaf) {
    const std::string path = Dir.File(Leaf);
    // The document saves through the wide-character name, while qpdf gets the narrow path.
    if (!Doc.SaveToFile(Dir.WideName(Leaf))) {
        ADD_FAILURE() << "saving " << Leaf << " failed";
        return {};
    }
    // stderr is merged into the output so that qpdf's complaints appear in the failure message.
    // The path is returned even when the check fails, so callers still run their own checks.
    const TCommandResult check = RunCommand("qpdf --check " + testsupport::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    return path;
}

// The Info fields as the converter sets them, with text from several scripts, and what pdfinfo shows.
struct TInfoField {
    const char* Key;
    std::u16string Text;
    const char* PdfInfoName;  // pdfinfo's name of the field (dates raw)
    std::string Shown;        // UTF-8
    const char* ExifToolTag;  // the XMP tag exiftool reads
    std::string XMPShown;     // UTF-8, as exiftool prints it
};

// pdfinfo shows dates raw, and exiftool prints them with colons. For example,
// D:20241202143005+01'00' is shown by exiftool as 2024:12:02 14:30:05+01:00.
const std::vector<TInfoField> kInfoFields = {
    {"Title", u"季度报告 Отчёт (Q4)", "Title", "季度报告 Отчёт (Q4)", "XMP-dc:Title", "季度报告 Отчёт (Q4)"},
    {"Author", u"Anna Müller", "Author", "Anna Müller", "XMP-dc:Creator", "Anna Müller"},
    {"Subject", u"Sales \\ costs – “2024” €", "Subject", "Sales \\ costs – “2024” €", "XMP-dc:Description",
     "Sales \\ costs – “2024” €"},
    {"Keywords", u"sales; 2024; Ελλάδα", "Keywords", "sales; 2024; Ελλάδα", "XMP-pdf:Keywords", "sales; 2024; Ελλάδα"},
    {"Creator", u"Brinvale Larkspan 1.0.1.3", "Creator", "Brinvale Larkspan 1.0.1.3", "XMP-xmp:CreatorTool",
     "Brinvale Larkspan 1.0.1.3"},
    {"Producer", u"Brinvale Larkspan 1.0.1.3", "Producer", "Brinvale Larkspan 1.0.1.3", "XMP-pdf:Producer",
     "Brinvale Larkspan 1.0.1.3"},
    {"CreationDate", u"D:20241202143005+01'00'", "CreationDate", "D:20241202143005+01'00'", "XMP-xmp:CreateDate",
     "2024:12:02 14:30:05+01:00"},
    {"ModDate", u"D:20241203090000Z", "ModDate", "D:20241203090000Z", "XMP-xmp:ModifyDate", "2024:12:03 09:00:00Z"},
};

bool HaveOutsideTools() {
    return testsupport::HaveTool("qpdf --version") && testsupport::HaveTool("pdfinfo -v");
}

void ExpectToolsReadEveryField(const std::string& Path) {
    const std::string quoted = testsupport::ShellQuote(Path);
    // -rawdates keeps the D: form compared in Shown, and -enc UTF-8 matches the UTF-8
    // expectations. stderr is discarded so it cannot be mistaken for a field line.
    const TCommandResult info = RunCommand("pdfinfo -enc UTF-8 -rawdates " + quoted + " 2>/dev/null");
    ASSERT_EQ(info.ExitCode, 0);
    for (const TInfoField& field : kInfoFields) EXPECT_EQ(FieldValue(info.Output, field.PdfInfoName), field.Shown);
    // exiftool is optional: without it, only the pdfinfo half of the checks runs.
    if (!testsupport::HaveTool("exiftool -ver")) return;
    std::string tags;
    for (const TInfoField& field : kInfoFields) tags += std::string(" -") + field.ExifToolTag;
    const TCommandResult xmp = RunCommand("exiftool -s -s -G1 -charset UTF8" + tags + " " + quoted);
    ASSERT_EQ(xmp.ExitCode, 0);
    for (const TInfoField& field : kInfoFields) {
        const std::string tag = field.ExifToolTag;
        // -G1 prints "[XMP-dc] Title: value".
        const std::string group = "[" + tag.substr(0, tag.find(':')) + "] " + tag.substr(tag.find(':') + 1);
        EXPECT_EQ(FieldValue(xmp.Output, group), field.XMPShown) << tag << "\n" << xmp.Output;
    }
}

std::string Quote(const std::string& Path) { return testsupport::ShellQuote(Path); }

// One object of a saved file as qpdf reads it: its text, or with Data its decoded stream data.
std::string ShowObject(const std::string& Path, int32_t ObjNum, bool Data = false) {
    // --filtered-stream-data prints the decoded stream rather than the object's text. With stderr
    // discarded, a failure shows as empty output.
    return RunCommand("qpdf --show-object=" + std::to_string(ObjNum) + (Data ? " --filtered-stream-data " : " ") +
                      Quote(Path) + " 2>/dev/null")
        .Output;
}

void ExpectXmllintAccepts(const testsupport::TTempDir& Dir, const std::string& Packet) {
    // xmllint is optional. --noout checks only that the packet is well-formed XML, without
    // printing it.
    if (!testsupport::HaveTool("xmllint --version")) return;
    const std::string path = Dir.Write("packet.xmp", Packet);
    const TCommandResult lint = RunCommand("xmllint --noout " + Quote(path) + " 2>&1");
    EXPECT_EQ(lint.ExitCode, 0) << lint.Output;
}

void SetEveryField(TPDFDocument& Doc) {
    for (const TInfoField& field : kInfoFields) Doc.SetInfo(field.Key, field.Text);
}

TEST(CatalogSaved, ANewDocumentsInfoXMPAndViewerSettingsReadBackInOutsideTools) {
    if (!HaveOutsideTools()) GTEST_SKIP() << "qpdf and pdfinfo are needed";
    TPDFDocument doc;
    doc.BuildBlankDocument();
    SetEveryField(doc);
    // Mode 3 is FullScreen, and zoom 150 gives the XYZ zoom 1.5.
    ASSERT_TRUE(doc.SetPageMode(3));
    ASSERT_TRUE(doc.SetOpenAction(1, 150));
    testsupport::TTempDir dir("brinvale-catalog");
    const std::string path = SaveChecked(doc, dir, "new.pdf");
    ASSERT_FALSE(path.empty());
    ExpectToolsReadEveryField(path);

    // In a saved blank document the catalog stays object 3.
    const std::string catalog = ShowObject(path, 3);
    EXPECT_NE(catalog.find("/PageMode /FullScreen"), std::string::npos) << catalog;
    // qpdf prints the action's keys in its own order, which differs from the in-memory text at
    // 713, so the expected text follows qpdf.
    EXPECT_NE(catalog.find("/OpenAction << /D [ 2 0 R /XYZ 0 792 1.5 ] /S /GoTo /Type /Action >>"), std::string::npos)
        << catalog;
    const std::string packet = ShowObject(path, RefNum(doc.GetCatalog(), "Metadata"), true);
    // The decoded packet read from the saved file must equal the in-memory one byte for byte.
    EXPECT_EQ(packet, doc.GetMetadata());
    ExpectXmllintAccepts(dir, packet);
}

TEST(CatalogSaved, LoadedFilesTakeEveryFieldAndKeepTheirOtherMetadata) {
    if (!HaveOutsideTools()) GTEST_SKIP() << "qpdf and pdfinfo are needed";
    for (const char* name : {"info-kinds.pdf", "exiftool-info-xmp.pdf", "two-pages.pdf", "ocg-base-off.pdf"}) {
        SCOPED_TRACE(name);
        TPDFDocument doc;
        LoadFixture(doc, name);
        SetEveryField(doc);
        ASSERT_TRUE(doc.SetPageMode(1));
        // Each fixture gets a FitH destination on its last page.
        ASSERT_TRUE(doc.SetOpenAction(doc.GetPageCount(), -2));
        testsupport::TTempDir dir("brinvale-catalog");
        const std::string path = SaveChecked(doc, dir, name);
        ASSERT_FALSE(path.empty());
        ExpectToolsReadEveryField(path);
        const std::string packet = ShowObject(path, RefNum(doc.GetCatalog(), "Metadata"), true);
        ExpectXmllintAccepts(dir, packet);
        const std::string catalog = ShowObject(path, doc.GetCatalog()->ObjNum());
        EXPECT_NE(catalog.find("/PageMode /UseOutlines"), std::string::npos) << catalog;
        EXPECT_NE(catalog.find("/FitH "), std::string::npos) << catalog;
        if (std::string_view(name) == "exiftool-info-xmp.pdf" && testsupport::HaveTool("exiftool -ver")) {
            const std::string rights =
                RunCommand("exiftool -s -s -s -XMP-dc:Rights -XMP-xmp:Rating " + Quote(path)).Output;
            EXPECT_EQ(rights, "All rights kept\n3\n");
        }
    }
}

TEST(CatalogSaved, EmptiedFieldsAreGoneFromInfoAndXMPAlike) {
    if (!HaveOutsideTools() || !testsupport::HaveTool("exiftool -ver")) GTEST_SKIP() << "qpdf, pdfinfo, exiftool";
    TPDFDocument doc;
    LoadFixture(doc, "exiftool-info-xmp.pdf");
    SetEveryField(doc);
    // Title and Author are set and then emptied, so both must be gone after saving, not just
    // blank.
    doc.SetInfo("Title", u"");
    doc.SetInfo("Author", u"");
    testsupport::TTempDir dir("brinvale-catalog");
    const std::string path = SaveChecked(doc, dir, "emptied.pdf");
    ASSERT_FALSE(path.empty());
    const std::string info = RunCommand("pdfinfo " + Quote(path)).Output;
    EXPECT_EQ(FieldValue(info, "Title"), "(absent)");
    EXPECT_EQ(FieldValue(info, "Author"), "(absent)");
    EXPECT_EQ(FieldValue(info, "Keywords"), "sales; 2024; Ελλάδα");
    const std::string xmp =
        RunCommand("exiftool -s -s -G1 -XMP-dc:Title -XMP-dc:Creator -XMP-pdf:Keywords " + Quote(path)).Output;
    // exiftool prints nothing for absent tags, so Keywords is the only line.
    EXPECT_EQ(xmp, "[XMP-pdf] Keywords: sales; 2024; Ελλάδα\n");
}

TEST(CatalogSaved, EveryLoadableCorpusFileSavesWithItsNewTitleAndViewerSettings) {
    if (!HaveOutsideTools()) GTEST_SKIP() << "qpdf and pdfinfo are needed";
    namespace fs = std::filesystem;
    testsupport::TTempDir dir("brinvale-catalog");
    int32_t saved = 0;
    for (const auto& entry : fs::directory_iterator(std::string(BRINVALE_FIXTURES) + "/qpdf-corpus")) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TPDFDocument doc;
        if (doc.LoadFromString(ReadFileBytes(entry.path().string()), u"") != TPDFDocument::LoadOK) continue;
        doc.SetInfo("Title", u"季度报告 (Q4) Müller");
        // Mode 2 is UseThumbs, and -1 asks for a Fit destination on page 1.
        doc.SetPageMode(2);
        if (doc.GetPageCount() > 0) doc.SetOpenAction(1, -1);
        doc.EnsureFileID();
        const std::string path = dir.File(name);
        // A save failure ends the whole test at the first failing file.
        ASSERT_TRUE(doc.SaveToFile(dir.WideName(name)));
        ++saved;
        const std::string info = RunCommand("pdfinfo -enc UTF-8 " + Quote(path) + " 2>/dev/null").Output;
        EXPECT_EQ(FieldValue(info, "Title"), "季度报告 (Q4) Müller");
        const std::string catalog = ShowObject(path, doc.GetCatalog()->ObjNum());
        EXPECT_NE(catalog.find("/PageMode /UseThumbs"), std::string::npos) << catalog;
    }
    // As at 856, the count guards against a corpus where too few files load and save.
    EXPECT_GT(saved, 40);
}

}  // namespace
}  // namespace brinvale
