// The XMP packet: its form, the eight properties, packets from other tools, hostile packets, and the date
// conversion. Packets are read back with libxml2 directly (not through the engine's XML layer), checked
// with xmllint, and read by exiftool where it is installed.
#include "pdf/core/DravikXMP.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "platform/PlatformXml.h"

namespace brinvale {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Namespace URIs of the properties under test; the reader below matches properties by these URIs,
// never by the prefix a packet happens to use.
constexpr const char* kRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kDC = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXMP = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kPDF = "http://ns.adobe.com/pdf/1.3/";
// 1023 spaces and a newline, so 1024 bytes that the tests expect just before the closing xpacket
// instruction of every wrapped packet.
const std::string kPadding = std::string(1023, ' ') + "\n";

// Reads a file under BRINVALE_FIXTURES/xmp in binary so the bytes reach the engine unchanged; a
// missing file fails the expectation and the test goes on with whatever was read, an empty string
// when nothing was.
std::string ReadFixture(const std::string& name) {
    std::ifstream file(std::string(BRINVALE_FIXTURES) + "/xmp/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream data;
    data << file.rdbuf();
    return data.str();
}

// The packets from other tools that the engine must read and keep.
const std::vector<std::string> kToolPackets = {
    "exiftool-elements.xmp", "exiftool-shorthand.xmp", "ghostscript.xmp",  "libreoffice-pdfa.xmp",
    "acrobat-qpdf-signed.xmp", "xapmeta-acrobat5.xmp", "bare-rdf.xmp",    "foreign-prefixes.xmp",
};

// ---- reading packets back

class TPacketReader {
public:
    // Parses with libxml2, forcing UTF-8 and forbidding network access; errors and warnings are
    // silenced, and a packet libxml2 cannot parse leaves Doc null, which Parsed() reports and
    // Select treats as having no nodes.
    explicit TPacketReader(const std::string& packet)
        : Doc(xmlReadMemory(packet.data(), static_cast<int>(packet.size()), nullptr, "UTF-8",
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
    ~TPacketReader() { xmlFreeDoc(Doc); }

    bool Parsed() const { return Doc != nullptr; }

    // Evaluates an XPath expression against the parsed packet, with the seven prefixes below bound
    // for the expression only; the packet's own prefixes play no part. The returned nodes belong
    // to Doc and stay valid only while this reader lives.
    std::vector<xmlNodePtr> Select(const std::string& expr, xmlNodePtr context = nullptr) const {
        std::vector<xmlNodePtr> nodes;
        if (!Doc) return nodes;
        xmlXPathContextPtr ctx = xmlXPathNewContext(Doc);
        for (auto [prefix, uri] : {std::pair{"rdf", kRDF}, {"dc", kDC}, {"xmp", kXMP}, {"pdf", kPDF},
                                   {"x", "adobe:ns:meta/"}, {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
                                   {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"}})
            xmlXPathRegisterNs(ctx, BAD_CAST prefix, BAD_CAST uri);
        // Setting the context node makes relative expressions such as ".//rdf:li" start from that
        // element instead of the document root.
        if (context) ctx->node = context;
        // An expression libxml2 cannot evaluate yields no result object, and the method then
        // returns an empty list.
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx);
        if (result && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
        // Frees the node set only; the nodes themselves stay in Doc.
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctx);
        return nodes;
    }

    size_t Count(const std::string& expr) const { return Select(expr).size(); }

    // Gives the concatenated text of a node and its descendants, or an attribute's value; a null
    // result from libxml2 becomes an empty string.
    static std::string TextOf(xmlNodePtr node) {
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return text;
    }

    // Every value of a property wherever it is, matched by namespace URI: attributes, simple elements and
    // the items of array and alternative elements.
    std::vector<std::string> Values(const std::string& ns, const std::string& name) const {
        // The predicate tests namespace URI and local name, so "p:Producer" under the PDF URI
        // matches while a "pdf:Producer" bound to another URI does not.
        const std::string match = "[namespace-uri()='" + ns + "' and local-name()='" + name + "']";
        std::vector<std::string> values;
        // An element with rdf:li items contributes one value per item; one without items
        // contributes its own text. For example, the new packet's dc:creator holds a Seq with one
        // empty li and so gives {""}, while an absent date gives {}.
        for (xmlNodePtr element : Select("//*" + match)) {
            const std::vector<xmlNodePtr> items = Select(".//rdf:li", element);
            if (items.empty()) values.push_back(TextOf(element));
            for (xmlNodePtr item : items) values.push_back(TextOf(item));
        }
        // Shorthand properties written as attributes on a Description are collected after all
        // element values.
        for (xmlNodePtr attr : Select("//@*" + match)) values.push_back(TextOf(attr));
        return values;
    }

private:
    // Null when the packet failed to parse.
    xmlDocPtr Doc;
};

using TStrings = std::vector<std::string>;

// ---- outside tools

bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// The process id and a per-process counter make each directory distinct across tests in one run
// and across parallel runs.
fs::path NewTempDir() {
    static int count = 0;
    const fs::path dir =
        fs::temp_directory_path() / ("dravik-xmp-" + std::to_string(getpid()) + "-" + std::to_string(count++));
    fs::create_directories(dir);
    return dir;
}

// Captures only what the command writes to standard output, so callers append "2>&1" to see errors
// too. A non-zero exit adds a marker, so a comparison with an expected output fails; if popen
// itself fails the result is empty.
std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        if (pclose(pipe) != 0) output += "\n(exit status not 0)";
    }
    return output;
}

// Writes packet i to packetN.xmp with N equal to i, so tool output comes in the same order as the
// input list.
std::vector<fs::path> WritePackets(const fs::path& dir, const TStrings& packets) {
    std::vector<fs::path> files;
    for (size_t i = 0; i < packets.size(); ++i) {
        files.push_back(dir / ("packet" + std::to_string(i) + ".xmp"));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any tool reads it.
        std::ofstream(files.back(), std::ios::binary) << packets[i];
    }
    return files;
}

// Every packet must be well-formed XML for xmllint.
void ExpectXmllintAccepts(const TStrings& packets) {
    // Returns early, with the skip recorded, when xmllint is absent.
    if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    const fs::path dir = NewTempDir();
    std::string command = "xmllint --noout";
    for (const fs::path& file : WritePackets(dir, packets)) command += " '" + file.string() + "'";
    // xmllint with --noout prints nothing for well-formed files, so any message, or the exit
    // marker added by Run, makes the comparison fail.
    EXPECT_EQ(Run(command + " 2>&1"), "");
    fs::remove_all(dir);
}

// exiftool's reading of the eight properties of each packet, in setter order, "-" where one is absent.
std::vector<TStrings> ExiftoolRead(const TStrings& packets) {
    // With -T exiftool prints one tab-separated row per file, its columns in the order of the tag
    // options, which is the order of kSetters; an absent tag shows as "-".
    const fs::path dir = NewTempDir();
    std::string command = "exiftool -T -charset UTF8 -XMP-dc:Title -XMP-dc:Creator -XMP-dc:Description "
                          "-XMP-pdf:Keywords -XMP-xmp:CreatorTool -XMP-pdf:Producer -XMP-xmp:CreateDate "
                          "-XMP-xmp:ModifyDate";
    for (const fs::path& file : WritePackets(dir, packets)) command += " '" + file.string() + "'";
    // Standard error is merged in, so any warning appears as an extra line and changes the number
    // of rows the callers check.
    std::istringstream lines(Run(command + " 2>&1"));
    std::vector<TStrings> rows;
    for (std::string line; std::getline(lines, line);) {
        // Split at every tab, keeping a last field that is empty.
        TStrings fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        rows.push_back(fields);
    }
    fs::remove_all(dir);
    return rows;
}

// exiftool's validation of a packet: "OK", else the count of warnings and each warning on its own line.
std::string ExiftoolValidation(const std::string& packet) {
    // Returns exiftool's raw validation output for one packet; the tests expect exactly "OK\n".
    const fs::path dir = NewTempDir();
    const fs::path file = WritePackets(dir, {packet}).front();
    const std::string output = Run("exiftool -validate -warning -a -s3 '" + file.string() + "' 2>&1");
    fs::remove_all(dir);
    return output;
}

// ---- the eight setters

using TSetter = void (TDravikXMP::*)(std::u16string_view);

// One row per setter, tying the Info key to the XMP property the setter writes, located by
// namespace URI and local name.
struct TSetterCase {
    const char* Key;  // the Info key the document maps to this setter
    TSetter Setter;
    const char* Namespace;
    const char* Name;
};

// The order is used by index elsewhere (0 Title through 7 ModDate) and matches the column order of
// ExiftoolRead, so reordering rows breaks both.
const TSetterCase kSetters[] = {
    {"Title", &TDravikXMP::SetTitle, kDC, "title"},
    {"Author", &TDravikXMP::SetCreator, kDC, "creator"},
    {"Subject", &TDravikXMP::SetDescription, kDC, "description"},
    {"Keywords", &TDravikXMP::SetKeywords, kPDF, "Keywords"},
    {"Creator", &TDravikXMP::SetCreatorTool, kXMP, "CreatorTool"},
    {"Producer", &TDravikXMP::SetProducer, kPDF, "Producer"},
    {"CreationDate", &TDravikXMP::SetCreateDate, kXMP, "CreateDate"},
    {"ModDate", &TDravikXMP::SetModifyDate, kXMP, "ModifyDate"},
};

// What the document does for one Info change: a fresh object, load, one setter, save.
std::string SetOne(const std::string& packet, TSetter setter, std::u16string_view text) {
    // A fresh object per change means no state carries from one change to the next; only the saved
    // bytes do. Loading an empty string yields the new packet.
    TDravikXMP xmp;
    xmp.LoadPacket(packet);
    (xmp.*setter)(text);
    return xmp.SavePacket();
}

// Load and save with no change, to check that saving reproduces the bytes it loaded.
std::string Resave(const std::string& packet) {
    TDravikXMP xmp;
    xmp.LoadPacket(packet);
    return xmp.SavePacket();
}

// ---- the packet's form

TEST(DravikXMP, NewPacketHasTheWrapperOneDescriptionPerSchemaAndTheFormat) {
    // A default-constructed object saves the new packet, with no load at all.
    const std::string packet = TDravikXMP().SavePacket();
    // The wrapper begins with the UTF-8 byte-order mark bytes in the begin attribute and the fixed
    // id, each followed by a newline.
    EXPECT_TRUE(packet.starts_with("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"));
    // The closing tag of the root, the 1024 padding bytes, then a writable end instruction with no
    // trailing newline.
    EXPECT_TRUE(packet.ends_with("</x:xmpmeta>\n" + kPadding + "<?xpacket end=\"w\"?>"));
    // No XML declaration is written, and no rdf:about attribute on any Description.
    EXPECT_EQ(packet.find("<?xml"), std::string::npos);
    EXPECT_EQ(packet.find("about"), std::string::npos);
    // Loading an empty string must give the very same bytes as a packet that was never loaded.
    EXPECT_EQ(Resave(""), packet);

    TPacketReader reader(packet);
    ASSERT_TRUE(reader.Parsed());
    // The new packet has three Descriptions: one each for the dc, xmp and pdf schemas.
    EXPECT_EQ(reader.Count("/x:xmpmeta/rdf:RDF/rdf:Description"), 3u);
    // Each Description holds its schema's properties, in this order, every one but the format empty; the
    // dates are left out, as an empty date is no XMP date.
    const std::vector<std::string> order = {
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">", "<dc:format>application/pdf</dc:format>",
        "<dc:creator>", "<rdf:Seq>", "<rdf:li/>", "<dc:description>", "<rdf:Alt>", "<rdf:li xml:lang=\"x-default\"/>",
        "<dc:title>", "<rdf:li xml:lang=\"x-default\"/>",
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">", "<xmp:CreatorTool/>",
        "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">", "<pdf:Keywords/>", "<pdf:Producer/>"};
    // Each part is searched for from where the previous one was found, so the parts must occur in
    // this order. The two identical x-default items are told apart by "<dc:title>" between them.
    size_t at = 0;
    for (const std::string& part : order) {
        at = packet.find(part, at);
        ASSERT_NE(at, std::string::npos) << part << "\n" << packet;
    }
    EXPECT_EQ(reader.Values(kDC, "format"), TStrings{"application/pdf"});
    for (const TSetterCase& c : kSetters) {
        // Dates are absent from a new packet and so give {}; every other property is present and
        // empty, giving {""}.
        const bool date = c.Name == "CreateDate"s || c.Name == "ModifyDate"s;
        EXPECT_EQ(reader.Values(c.Namespace, c.Name), date ? TStrings{} : TStrings{""}) << c.Key;
    }
    ExpectXmllintAccepts({packet});
}

// Each setter applied alone to a new packet, with the XPath of the one element that must hold its
// value.
TEST(DravikXMP, EachSetterWritesItsPropertyInItsForm) {
    struct TCase {
        TSetter Setter;
        std::u16string Text;
        const char* Path;  // the single value's element
        const char* Value;
    };
    // The PDF date with its apostrophe zone is expected in XMP form: "+01'00'" becomes "+01:00".
    const TCase cases[] = {
        {&TDravikXMP::SetTitle, u"Report", "//rdf:Description/dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']",
         "Report"},
        {&TDravikXMP::SetCreator, u"Anna", "//rdf:Description/dc:creator/rdf:Seq/rdf:li", "Anna"},
        {&TDravikXMP::SetDescription, u"Sales",
         "//rdf:Description/dc:description/rdf:Alt/rdf:li[@xml:lang='x-default']", "Sales"},
        {&TDravikXMP::SetKeywords, u"a; b", "//rdf:Description/pdf:Keywords", "a; b"},
        {&TDravikXMP::SetCreatorTool, u"Calc", "//rdf:Description/xmp:CreatorTool", "Calc"},
        {&TDravikXMP::SetProducer, u"Larkspan", "//rdf:Description/pdf:Producer", "Larkspan"},
        {&TDravikXMP::SetCreateDate, u"D:20241202143005+01'00'", "//rdf:Description/xmp:CreateDate",
         "2024-12-02T14:30:05+01:00"},
        {&TDravikXMP::SetModifyDate, u"D:20241202143005Z", "//rdf:Description/xmp:ModifyDate", "2024-12-02T14:30:05Z"},
    };
    for (const TCase& c : cases) {
        const bool date = c.Setter == &TDravikXMP::SetCreateDate || c.Setter == &TDravikXMP::SetModifyDate;
        // Every case starts from an empty string, that is, from the new packet.
        const std::string packet = SetOne("", c.Setter, c.Text);
        TPacketReader reader(packet);
        const auto nodes = reader.Select(c.Path);
        ASSERT_EQ(nodes.size(), 1u) << c.Path << "\n" << packet;
        EXPECT_EQ(TPacketReader::TextOf(nodes[0]), c.Value);
        EXPECT_EQ(reader.Values(kDC, "format"), TStrings{"application/pdf"});
        // The six text properties of the new packet stay there, empty where not set; no date is empty.
        size_t values = 0, empty = 0;
        // Counts all values of the eight properties. A text setter leaves six values, five of them
        // empty; a date setter adds a seventh. For example, SetCreateDate gives 7 values of which
        // 6 are empty, so empty is always values minus 1.
        for (const TSetterCase& s : kSetters)
            for (const std::string& value : reader.Values(s.Namespace, s.Name)) ++values, empty += value.empty();
        EXPECT_EQ(values, date ? 7u : 6u) << packet;
        EXPECT_EQ(empty, values - 1) << packet;
    }
}

// The document's road: the blank document's four entries, then the four properties the program sets,
// each through its own load and save.
TEST(DravikXMP, InfoChangesOfADocumentReadBackInExiftool) {
    // Mixed scripts, a non-BMP emoji, XML special characters and two PDF dates with zones, in
    // kSetters order.
    const std::u16string texts[] = {u"Годовой отчёт 季度报告 \U0001F4C8", u"Анна Müller",
                                    u"Sales & <costs> \"2024\"",         u"продажи; 销售",
                                    u"Brinvale Larkspan 1.0.1.3",       u"Brinvale Larkspan 1.0.1.3",
                                    u"D:20241202143005+01'00'",         u"D:20241203080000-05'30'"};
    // The dates are given as exiftool prints them, "YYYY:MM:DD hh:mm:ss" plus zone, not in XMP
    // form.
    const TStrings expected = {"Годовой отчёт 季度报告 \U0001F4C8", "Анна Müller", "Sales & <costs> \"2024\"",
                               "продажи; 销售", "Brinvale Larkspan 1.0.1.3", "Brinvale Larkspan 1.0.1.3",
                               "2024:12:02 14:30:05+01:00", "2024:12:03 08:00:00-05:30"};
    // Indexes into kSetters; each change starts from the bytes the previous one saved, the first
    // from an empty string.
    const size_t order[] = {5, 4, 6, 7, 0, 2, 1, 3};  // Producer, Creator, dates, Title, Subject, Author, Keywords
    std::string packet;
    for (size_t i : order) packet = SetOne(packet, kSetters[i].Setter, texts[i]);

    TPacketReader reader(packet);
    // Only the six text properties are compared here, because expected holds the dates in
    // exiftool's form; the exiftool check below covers them.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(reader.Values(kSetters[i].Namespace, kSetters[i].Name), TStrings{expected[i]}) << kSetters[i].Key;

    // The same changes again leave the bytes as they were.
    std::string again = packet;
    // Repeating every change on the saved packet must leave it byte for byte the same.
    for (size_t i : order) again = SetOne(again, kSetters[i].Setter, texts[i]);
    EXPECT_EQ(again, packet);

    ExpectXmllintAccepts({packet});
    // Skips the rest of the test when exiftool is missing, after the libxml2 and xmllint checks
    // have run.
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    EXPECT_EQ(ExiftoolRead({packet}), std::vector<TStrings>{expected});
}

// ---- keeping the packet in step with Info

// A document whose Info has entries but no packet (as a converter writes it): the first Info change makes a
// packet that says what Info says, a date only where Info has a valid one.
TEST(DravikXMP, ANewPacketOfADocumentTakesItsInfoEntries) {
    // The Info entries are set ahead of the first SetInfo call, and the test expects the packet
    // made by that call to carry them.
    TPDFDocument doc;
    ASSERT_TRUE(doc.BuildBlankDocument());
    doc.SetInfoBytes("Producer", "LibreOffice 7.4");
    doc.SetInfoBytes("Creator", "Calc");
    doc.SetInfoBytes("Author", "Anna");
    doc.SetInfoBytes("CreationDate", "D:20241202143005+01'00'");
    // Not a PDF date, so the packet is expected to hold no ModifyDate, shown as {} below.
    doc.SetInfoBytes("ModDate", "yesterday");
    doc.SetInfo("Title", u"Q3");
    std::string packet = doc.GetMetadata();
    TPacketReader reader(packet);
    // Subject and Keywords are not in Info and stay present but empty; only the valid creation
    // date is converted.
    const std::vector<std::pair<const TSetterCase*, TStrings>> expected = {
        {&kSetters[0], {"Q3"}},          {&kSetters[1], {"Anna"}},         {&kSetters[2], {""}},
        {&kSetters[3], {""}},            {&kSetters[4], {"Calc"}},         {&kSetters[5], {"LibreOffice 7.4"}},
        {&kSetters[6], {"2024-12-02T14:30:05+01:00"}}, {&kSetters[7], {}},
    };
    for (const auto& [setter, values] : expected)
        EXPECT_EQ(reader.Values(setter->Namespace, setter->Name), values) << setter->Key << "\n" << packet;
    ExpectXmllintAccepts({packet});

    // A valid date comes in when Info gets one, and goes with it.
    doc.SetInfo("ModDate", u"D:20241203");
    EXPECT_EQ(TPacketReader(doc.GetMetadata()).Values(kXMP, "ModifyDate"), TStrings{"2024-12-03"});
    // An empty Info value removes the matching XMP date.
    doc.SetInfo("CreationDate", u"");
    packet = doc.GetMetadata();
    EXPECT_EQ(TPacketReader(packet).Values(kXMP, "CreateDate"), TStrings{});
    EXPECT_EQ(TPacketReader(packet).Values(kDC, "title"), TStrings{"Q3"}) << "a loaded packet is not filled again";

    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    // Validation must pass for a new packet, which holds no date elements at all.
    EXPECT_EQ(ExiftoolValidation(TDravikXMP().SavePacket()), "OK\n") << "a new packet has no empty date";
    EXPECT_EQ(ExiftoolValidation(packet), "OK\n");
    // exiftool prints "-" for the removed CreateDate and shows the date-only ModifyDate as
    // "2024:12:03".
    EXPECT_EQ(ExiftoolRead({packet}),
              (std::vector<TStrings>{{"Q3", "Anna", "", "", "Calc", "LibreOffice 7.4", "-", "2024:12:03"}}));
}

// Every tool packet, after all eight setters are given empty text, must hold none of the eight
// properties, whether they were elements, attributes or arrays.
TEST(DravikXMP, EmptyTextRemovesThePropertyInEveryFormAndPlace) {
    TStrings results;
    // results is filled in kToolPackets order, so the indices below name fixtures by their
    // position in that list.
    for (const std::string& name : kToolPackets) {
        std::string packet = ReadFixture(name);
        for (const TSetterCase& c : kSetters) packet = SetOne(packet, c.Setter, u"");
        TPacketReader reader(packet);
        ASSERT_TRUE(reader.Parsed()) << name;
        for (const TSetterCase& c : kSetters)
            EXPECT_EQ(reader.Values(c.Namespace, c.Name), TStrings{}) << name << " " << c.Key;
        results.push_back(packet);
    }
    // What the setters do not own stays.
    EXPECT_EQ(TPacketReader(results[2]).Values(kDC, "format"), TStrings{"application/pdf"});  // an attribute
    EXPECT_EQ(TPacketReader(results[2]).Count("//@xmpMM:DocumentID"), 1u);
    EXPECT_EQ(TPacketReader(results[3]).Count("//pdfaid:part"), 1u);
    EXPECT_EQ(TPacketReader(results[4]).Count("//xmpMM:InstanceID"), 1u);
    const TPacketReader foreign(results[7]);
    // Properties with the same local names but other namespace URIs are untouched by the setters.
    EXPECT_EQ(foreign.Values("http://example.com/not-dublin-core/", "title"), TStrings{"Decoy Title"});
    EXPECT_EQ(foreign.Values("http://example.com/not-pdf/", "Producer"), TStrings{"Decoy Producer"});
    ExpectXmllintAccepts(results);
}

TEST(DravikXMP, SettersReplaceOldValuesMatchedByNamespaceNotPrefix) {
    // This fixture binds the standard namespace URIs to other prefixes and holds decoy properties
    // under other URIs.
    std::string packet = ReadFixture("foreign-prefixes.xmp");
    const std::u16string texts[] = {u"New Title", u"New Author", u"New Subject", u"new; keywords",
                                    u"New Tool",  u"New Producer", u"D:20250101120000Z", u"D:20250102120000Z"};
    // texts is aligned with kSetters, so entry i goes through setter i.
    for (size_t i = 0; i < std::size(kSetters); ++i) packet = SetOne(packet, kSetters[i].Setter, texts[i]);

    TPacketReader reader(packet);
    const TStrings expected = {"New Title", "New Author", "New Subject", "new; keywords",
                               "New Tool",  "New Producer", "2025-01-01T12:00:00Z", "2025-01-02T12:00:00Z"};
    for (size_t i = 0; i < std::size(kSetters); ++i)
        EXPECT_EQ(reader.Values(kSetters[i].Namespace, kSetters[i].Name), TStrings{expected[i]}) << kSetters[i].Key;
    EXPECT_EQ(reader.Values("http://example.com/not-dublin-core/", "title"), TStrings{"Decoy Title"});
    EXPECT_EQ(reader.Values("http://example.com/not-pdf/", "Producer"), TStrings{"Decoy Producer"});
    EXPECT_EQ(reader.Values("http://ns.adobe.com/xap/1.0/mm/", "DocumentID"), TStrings{"uuid:keep-me"});
    // New values go where the schema's prefixed declaration already is, under its prefix.
    EXPECT_NE(packet.find("<p:Producer>New Producer</p:Producer>"), std::string::npos) << packet;
    EXPECT_NE(packet.find("<xap:CreatorTool>New Tool</xap:CreatorTool>"), std::string::npos) << packet;

    ExpectXmllintAccepts({packet});
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const auto rows = ExiftoolRead({packet});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "New Title");
    EXPECT_EQ(rows[0][5], "New Producer");
    // Column 6 is CreateDate; exiftool shows the Z zone as written.
    EXPECT_EQ(rows[0][6], "2025:01:01 12:00:00Z");
}

// A loaded packet's values are not known to the setters, so a value equal to one already there is still
// written, and it replaces every other value of the property.
TEST(DravikXMP, ValueAlreadyInALoadedPacketIsWrittenAgain) {
    const std::string exiftool = ReadFixture("exiftool-elements.xmp");
    // The fixture's creator array has two entries; setting one equal to its first entry must leave
    // just that one.
    EXPECT_EQ(TPacketReader(exiftool).Values(kDC, "creator"), (TStrings{"Anna Müller", "Ivan Petrov"}));
    EXPECT_EQ(TPacketReader(SetOne(exiftool, &TDravikXMP::SetCreator, u"Anna Müller")).Values(kDC, "creator"),
              TStrings{"Anna Müller"});

    const std::string shorthand = ReadFixture("exiftool-shorthand.xmp");
    // This fixture holds Producer as a shorthand attribute.
    const std::string packet = SetOne(shorthand, &TDravikXMP::SetProducer, u"Attr Producer");
    EXPECT_EQ(TPacketReader(packet).Values(kPDF, "Producer"), TStrings{"Attr Producer"});
    // The XPath step "pdf:Producer" matches elements only, so a count of one shows the attribute
    // was replaced by an element.
    EXPECT_EQ(TPacketReader(packet).Count("//pdf:Producer"), 1u);  // now an element, the attribute gone

    // Set, clear and set again on one object; the last call decides the saved title.
    TDravikXMP xmp;
    xmp.LoadPacket(exiftool);
    xmp.SetTitle(u"Quarterly Report");
    xmp.SetTitle(u"");
    xmp.SetTitle(u"Quarterly Report");
    EXPECT_EQ(TPacketReader(xmp.SavePacket()).Values(kDC, "title"), TStrings{"Quarterly Report"});
}

// ---- packets the engine does not read

std::string ManyAttributes(int count) {
    // With rdf:about and the dc declaration, the tag carries count attributes; ManyAttributes(4)
    // adds dc:a2 and dc:a3. Each value holds '=' and '>', so a limit check must skip quoted text
    // to count correctly.
    std::string tag = "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    for (int i = 2; i < count; ++i) tag += " dc:a" + std::to_string(i) + "=\"x=y>z\"";
    return tag + "/>";
}

// Declarations on nested elements, 100 on each, so all are in scope at the innermost one and no element
// passes the attribute limit; or on sibling elements, in scope one element at a time.
std::string ManyNamespaces(int count, bool nested) {
    // For example, 250 nested declarations give three Descriptions of 100, 100 and 50, each left
    // open and closed at the end; sibling ones are each closed with "/>".
    std::string tags;
    int open = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            if (i > 0) tags += nested ? ">" : "/>";
            tags += "<rdf:Description";
            // Adds one only for nested elements, which stay open and need a closing tag.
            open += nested;
        }
        tags += "\n xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
    }
    tags += nested ? ">" : "/>";
    for (int i = 0; i < open; ++i) tags += "</rdf:Description>";
    return tags;
}

// Wraps Descriptions in xmpmeta and rdf:RDF with both prefixes bound and no xpacket wrapper; the
// two declarations add to the namespace count.
std::string InPacket(const std::string& descriptions) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           descriptions + "</rdf:RDF></x:xmpmeta>";
}

// Each bad input must be set aside entirely: setting a title on it must give exactly the bytes of
// a new packet with that title.
TEST(DravikXMP, UnusablePacketsAreReplacedByANewPacket) {
    const TPDFLimits limits;
    const std::string exiftool = ReadFixture("exiftool-elements.xmp");
    struct TCase {
        const char* What;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"cut off", ReadFixture("broken-truncated.xmp")},
        {"document type with entities", ReadFixture("doctype-entities.xmp")},
        {"document type alone", "<!DOCTYPE x:xmpmeta>" + exiftool.substr(exiftool.find("<x:xmpmeta"))},
        {"another root", "<foo xmlns:x=\"adobe:ns:meta/\"><x:xmpmeta/></foo>"},
        {"xmpmeta of another namespace", "<x:xmpmeta xmlns:x=\"urn:not-meta\"><rdf:RDF/></x:xmpmeta>"},
        {"unbound prefix", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>"},
        {"NUL byte", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\0"s},
        {"control character", InPacket("<rdf:Description>\x01</rdf:Description>")},
        {"unknown entity", InPacket("<rdf:Description>&nbsp;</rdf:Description>")},
        {"too long", InPacket(std::string(limits.MaxXMPPacketBytes, ' '))},
        {"too many attributes", InPacket(ManyAttributes(limits.MaxXMPAttributesPerElement + 1))},
        {"too many namespaces", InPacket(ManyNamespaces(limits.MaxXMPNamespaceDeclarations - 1, true))},
        {"a quarter of a million attributes", InPacket(ManyAttributes(250000))},
    };
    // The expected result for every unusable packet.
    const std::string fresh = SetOne("", &TDravikXMP::SetTitle, u"T");
    // "unbound prefix" leaves rdf undeclared; "too long" is MaxXMPPacketBytes spaces plus the
    // wrapper bytes; "too many namespaces" is the limit minus one nested declarations plus x and
    // rdf, one over the limit.
    for (const TCase& c : cases) EXPECT_EQ(SetOne(c.Bytes, &TDravikXMP::SetTitle, u"T"), fresh) << c.What;

    // Just inside the limits the packet is read.
    const TCase inside[] = {
        {"attributes", InPacket(ManyAttributes(limits.MaxXMPAttributesPerElement))},
        {"namespaces", InPacket(ManyNamespaces(limits.MaxXMPNamespaceDeclarations - 2, true))},
        {"namespaces one element at a time", InPacket(ManyNamespaces(limits.MaxXMPNamespaceDeclarations * 4, false))},
    };
    // Limit minus two nested declarations plus x and rdf is exactly the limit; the sibling case
    // declares four times the limit but at most 100 plus two are in scope at any element.
    for (const TCase& c : inside) EXPECT_NE(SetOne(c.Bytes, &TDravikXMP::SetTitle, u"T"), fresh) << c.What;
}

TEST(DravikXMP, SmallerLimitsAreHonoured) {
    // A limit passed to the constructor governs later loads on that object.
    TPDFLimits limits;
    limits.MaxXMPPacketBytes = 1000;
    const std::string exiftool = ReadFixture("exiftool-elements.xmp");
    ASSERT_GT(exiftool.size(), 1000u);
    TDravikXMP xmp(limits);
    xmp.LoadPacket(exiftool);
    // An empty title marks the new packet, since the oversized fixture was not read.
    EXPECT_EQ(TPacketReader(xmp.SavePacket()).Values(kDC, "title"), TStrings{""});  // a new packet
    // The same object loads a second packet after a rejected one; the expected title shows the
    // smaller fixture was read.
    xmp.LoadPacket(ReadFixture("exiftool-shorthand.xmp"));
    EXPECT_EQ(TPacketReader(xmp.SavePacket()).Values(kDC, "title"), TStrings{"Shorthand"});
}

// ---- packets the engine reads in spite of their age or oddity

TEST(DravikXMP, OldAndBareRootsAreKept) {
    // An old x:xapmeta root is kept as it is, with the new title in the usual Description path.
    const std::string old = SetOne(ReadFixture("xapmeta-acrobat5.xmp"), &TDravikXMP::SetTitle, u"New");
    TPacketReader oldReader(old);
    EXPECT_EQ(oldReader.Count("/x:xapmeta/rdf:RDF/rdf:Description/dc:title/rdf:Alt/rdf:li"), 1u) << old;
    EXPECT_EQ(oldReader.Values(kDC, "title"), TStrings{"New"});
    EXPECT_EQ(oldReader.Values(kXMP, "CreatorTool"), TStrings{"PScript5.dll Version 5.2"});
    // The read-only end instruction of that fixture is kept, with the padding placed before it.
    EXPECT_TRUE(old.ends_with("</x:xapmeta>\n" + kPadding + "<?xpacket end='r'?>"));

    // A packet whose root is rdf:RDF gets no xpacket wrapper, so there is nothing to pad.
    const std::string bare = SetOne(ReadFixture("bare-rdf.xmp"), &TDravikXMP::SetTitle, u"New");
    TPacketReader bareReader(bare);
    EXPECT_EQ(bareReader.Count("/rdf:RDF/rdf:Description/dc:title"), 1u) << bare;
    EXPECT_EQ(bareReader.Values(kDC, "title"), TStrings{"New"});
    EXPECT_EQ(bareReader.Values(kPDF, "Producer"), TStrings{"Bare Producer"});
    EXPECT_EQ(bare.find("xpacket"), std::string::npos);  // no wrapper to pad

    // An empty xmpmeta element gains an rdf:RDF and a Description to hold the title.
    const std::string empty = SetOne("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", &TDravikXMP::SetTitle, u"New");
    EXPECT_EQ(TPacketReader(empty).Count("/x:xmpmeta/rdf:RDF/rdf:Description/dc:title"), 1u) << empty;
    ExpectXmllintAccepts({old, bare, empty});
}

TEST(DravikXMP, TextIsReadAsUTF8WhateverTheDeclarationSays) {
    const std::string exiftool = ReadFixture("exiftool-elements.xmp");
    // Body is the fixture from its xmpmeta root on, without whatever precedes it.
    const std::string body = exiftool.substr(exiftool.find("<x:xmpmeta"));
    struct TCase {
        const char* What;
        std::string Bytes;
        std::string Title;
    };
    const TCase cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + exiftool, "Quarterly Report"},
        {"Latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, "Quarterly Report"},
        {"invalid bytes", [&] {
             std::string s = exiftool;
             // Replaces the nine letters of "Quarterly": 0xFF is never valid UTF-8, and 0xC3
             // followed by "(" is a lead byte without its continuation, so each becomes one
             // U+FFFD, EF BF BD in UTF-8.
             s.replace(s.find("Quarterly"), 9, "Quart\xFF\xC3(rly");
             return s;
         }(),
         "Quart\xEF\xBF\xBD\xEF\xBF\xBD(rly Report"},
    };
    for (const TCase& c : cases) {
        const std::string packet = SetOne(c.Bytes, &TDravikXMP::SetProducer, u"P");
        TPacketReader reader(packet);
        EXPECT_EQ(reader.Values(kDC, "title"), TStrings{c.Title}) << c.What;
        EXPECT_EQ(reader.Values(kDC, "creator"), (TStrings{"Anna Müller", "Ivan Petrov"})) << c.What;
        // Whatever preceded the root on input, the saved packet carries no XML declaration.
        EXPECT_FALSE(packet.starts_with("<?xml")) << c.What;
    }
}

// ---- bytes that stay put

TEST(DravikXMP, SaveLoadSaveGivesTheSameBytes) {
    // The empty string stands for the new packet, followed by every tool packet.
    TStrings packets = {""};
    for (const std::string& name : kToolPackets) packets.push_back(ReadFixture(name));
    // The closing instruction's text in a comment or another instruction takes no padding.
    const std::string bare = ReadFixture("bare-rdf.xmp");
    // The bare fixture has no wrapper; end-instruction text inside a comment or inside another
    // instruction must not be taken for a real end and padded.
    packets.push_back(bare + "<!-- <?xpacket end='w'?> -->");
    packets.push_back(bare + "<?note \n<?xpacket end='w'?>");
    // Blank text that was kept because the element held nothing else.
    packets.push_back(InPacket("\n\n"));
    TStrings saved;
    for (const std::string& original : packets) {
        // The first save normalises the packet; every later step must reproduce it byte for byte.
        const std::string first = SetOne(original, &TDravikXMP::SetProducer, u"Brinvale Larkspan 1.0.1.3");
        EXPECT_EQ(Resave(first), first);
        EXPECT_EQ(SetOne(first, &TDravikXMP::SetProducer, u"Brinvale Larkspan 1.0.1.3"), first);
        const std::string titled = SetOne(first, &TDravikXMP::SetTitle, u"Title");
        std::string cycled = titled;
        // Ten more identical title changes must not grow or shift the bytes.
        for (int i = 0; i < 10; ++i) cycled = SetOne(cycled, &TDravikXMP::SetTitle, u"Title");
        EXPECT_EQ(cycled, titled);
        saved.push_back(cycled);
    }
    ExpectXmllintAccepts(saved);
}

TEST(DravikXMP, TextValuesBecomeWellFormedXml) {
    struct TCase {
        std::u16string Text;
        std::string Stored;  // the value read back; empty when the property is removed
        bool Exiftool;       // one line of exiftool output can show it
    };
    // Exiftool is false where the value holds line breaks or tabs, which one row of tab-separated
    // output cannot show, or where the value is removed.
    const TCase cases[] = {
        {u"a & b < c > d \" e ' f", "a & b < c > d \" e ' f", true},
        {u"]]> <![CDATA[ x ]]> <!-- y --> &amp; &#1;", "]]> <![CDATA[ x ]]> <!-- y --> &amp; &#1;", true},
        {u"Квартальный отчёт", "Квартальный отчёт", true},
        {u"季度报告 四半期報告書", "季度报告 四半期報告書", true},
        {u"up \U0001F4C8 \U00020BB7", "up \U0001F4C8 \U00020BB7", true},
        {u"line\r\nnext\ttab", "line\r\nnext\ttab", false},
        // Control characters XML 1.0 cannot hold are dropped.
        {u"bell\x07 nul\0 esc\x1B us\x1F."s, "bell nul esc us.", true},
        {u"\x01\x02"s, "", false},
        // Unpaired surrogates and the two non-characters XML forbids become U+FFFD.
        {u"lone \xD83D high, lone \xDC00 low, \xFFFE\xFFFF"s, "lone \uFFFD high, lone \uFFFD low, \uFFFD\uFFFD", true},
    };
    TStrings packets;
    for (const TCase& c : cases) {
        // Each case starts from the new packet and chains three setters on the same text.
        std::string packet = "";
        for (TSetter setter : {&TDravikXMP::SetTitle, &TDravikXMP::SetCreator, &TDravikXMP::SetProducer})
            packet = SetOne(packet, setter, c.Text);
        TPacketReader reader(packet);
        ASSERT_TRUE(reader.Parsed()) << packet;
        // An empty stored value means the property is gone, not present and empty.
        const TStrings expected = c.Stored.empty() ? TStrings{} : TStrings{c.Stored};
        EXPECT_EQ(reader.Values(kDC, "title"), expected);
        EXPECT_EQ(reader.Values(kDC, "creator"), expected);
        EXPECT_EQ(reader.Values(kPDF, "Producer"), expected);
        packets.push_back(packet);
    }
    ExpectXmllintAccepts(packets);

    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    TStrings readable, stored;
    // Keeps packets and expected values aligned, skipping cases exiftool's one-line output cannot
    // show.
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].Exiftool) continue;
        readable.push_back(packets[i]);
        stored.push_back(cases[i].Stored);
    }
    const auto rows = ExiftoolRead(readable);
    ASSERT_EQ(rows.size(), readable.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Eight columns per row; 0 is Title, 1 Creator and 5 Producer.
        ASSERT_EQ(rows[i].size(), 8u) << stored[i];
        EXPECT_EQ(rows[i][0], stored[i]);
        EXPECT_EQ(rows[i][1], stored[i]);
        EXPECT_EQ(rows[i][5], stored[i]);
    }
}

// ---- dates

TEST(PDFDateToXMPDate, ConvertsEveryPrefixOfAPDFDateAndRejectsJunk) {
    // Pairs of input and expected XMP date; an expected empty string means the input is rejected.
    const std::pair<std::u16string, std::u16string> cases[] = {
        // The form that the engine writes, with each zone.
        {u"D:20241202143005+01'00'", u"2024-12-02T14:30:05+01:00"},
        {u"D:20241202143005-05'30'", u"2024-12-02T14:30:05-05:30"},
        {u"D:20241202143005Z", u"2024-12-02T14:30:05Z"},
        // Zones as other writers put them.
        {u"D:20241202143005+01'00", u"2024-12-02T14:30:05+01:00"},
        {u"D:20241202143005+0100", u"2024-12-02T14:30:05+01:00"},
        {u"D:20241202143005+01", u"2024-12-02T14:30:05+01:00"},
        {u"D:20241202143005Z00'00'", u"2024-12-02T14:30:05Z"},
        {u"D:20241202143005", u"2024-12-02T14:30:05"},
        // Partial dates: XMP has no hour without minutes, and a zone only with a time.
        {u"D:2024", u"2024"},
        {u"D:202412", u"2024-12"},
        {u"D:20241202", u"2024-12-02"},
        {u"D:20241202Z", u"2024-12-02"},
        {u"D:2024120214", u"2024-12-02T14:00"},
        {u"D:202412021430+01'00'", u"2024-12-02T14:30+01:00"},
        {u"D:20240229", u"2024-02-29"},
        // Junk after "D:" gives nothing, so no invalid date reaches the packet.
        {u"D:", u""},
        {u"D:24", u""},
        {u"D:202", u""},
        {u"D:20241", u""},
        {u"D:2024-12-02", u""},
        {u"D:20241302", u""},
        {u"D:20230229", u""},
        {u"D:20241200", u""},
        {u"D:20241202243005", u""},
        {u"D:20241202146005", u""},
        {u"D:20241202143060", u""},
        {u"D:20241202143005+24'00'", u""},
        {u"D:20241202143005+01'60'", u""},
        {u"D:20241202143005Z01'00'", u""},
        {u"D:20241202143005 GMT", u""},
        {u"D:20241202143005+01'00'x", u""},
        {u"D:2024120214300", u""},
        {u"D:\uFF12\uFF10\uFF12\uFF14", u""},  // full-width digits
        // Text without "D:" is taken as it is when it is an XMP date, and gives nothing otherwise.
        {u"2024-12-02T14:30:05Z", u"2024-12-02T14:30:05Z"},
        {u"2024-12-02T14:30:05.25-05:30", u"2024-12-02T14:30:05.25-05:30"},
        {u"2024-12-02T14:30", u"2024-12-02T14:30"},
        {u"2024-02-29", u"2024-02-29"},
        {u"2024", u"2024"},
        {u"2023-02-29", u""},
        {u"2024-13", u""},
        {u"2024-12-02T14", u""},
        {u"2024-12-02 14:30:05", u""},
        {u"2024-12-02T14:30:05+0100", u""},
        {u"2024-12-02T14:30:05.", u""},
        {u"2024-12-02T14:30:05Z ", u""},
        {u"yesterday", u""},
        {u"", u""},
    };
    for (const auto& [pdf, xmp] : cases) EXPECT_EQ(PDFDateToXMPDate(pdf), xmp) << std::string(pdf.begin(), pdf.end());
}

TEST(DravikXMP, DateSettersWriteTheConvertedDateOrRemoveIt) {
    // A time with minutes and a Z zone is kept as "2024-12-02T14:30Z"; a year alone stays "2024".
    std::string packet = SetOne("", &TDravikXMP::SetCreateDate, u"D:202412021430Z");
    packet = SetOne(packet, &TDravikXMP::SetModifyDate, u"D:2024");
    EXPECT_EQ(TPacketReader(packet).Values(kXMP, "CreateDate"), TStrings{"2024-12-02T14:30Z"});
    EXPECT_EQ(TPacketReader(packet).Values(kXMP, "ModifyDate"), TStrings{"2024"});
    // An unconvertible date removes the CreateDate that was there.
    packet = SetOne(packet, &TDravikXMP::SetCreateDate, u"D:junk");
    EXPECT_EQ(TPacketReader(packet).Values(kXMP, "CreateDate"), TStrings{});
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const auto rows = ExiftoolRead({packet});
    ASSERT_EQ(rows.size(), 1u);
    // Column 6 is CreateDate, now absent; column 7 is ModifyDate.
    EXPECT_EQ(rows[0][6], "-");
    EXPECT_EQ(rows[0][7], "2024");
}

// ---- the XML layer underneath

TEST(PlatformXml, ParseRefusesUnsafeOrMalformedText) {
    // From the cases below, the three values are the byte limit, the attributes allowed on one
    // element and the namespace declarations allowed in scope: nine attributes or five
    // declarations in scope fail, eight and four pass.
    const TXmlParseLimits limits{1 << 20, 8, 4};
    const std::string cases[] = {
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM \"http://example.com/a.dtd\"><a/>",
        "<a>\x01</a>",
        "<a/>\0"s,
        "<p:a/>",
        "<a><b></a>",
        "",
        "<a b=\"1\" c=\"2\" d=\"3\" e=\"4\" f=\"5\" g=\"6\" h=\"7\" i=\"8\" j=\"9\"/>",
        "<a xmlns:a='u' xmlns:b='u' xmlns:c='u'><b xmlns:d='u' xmlns:e='u'/></a>",
    };
    // A refused parse must also leave the document empty.
    for (const std::string& text : cases) {
        TXmlDocument doc;
        EXPECT_FALSE(doc.Parse(text, limits)) << text;
        EXPECT_TRUE(doc.IsEmpty()) << text;
    }
    // Markup inside quotes, comments, CDATA and processing instructions is no attribute of a tag.
    const std::string accepted[] = {
        "<a b=\"1\" c=\"2\" d=\"3\" e=\"4\" f=\"5\" g=\"6\" h=\"7\" i=\"=x=y>\"/>",
        "<a><!-- <b c=1 d=2 e=3 f=4 g=5 h=6 i=7 j=8 k=9> --></a>",
        "<a><![CDATA[ <b c=1 d=2 e=3 f=4 g=5 h=6 i=7 j=8 k=9> ]]></a>",
        "<?pi c=1 d=2 e=3 f=4 g=5 h=6 i=7 j=8 k=9?><a>x = y = z = 1 = 2 = 3 = 4 = 5 = 6 = 7</a>",
        "<a xmlns:a='u' xmlns:b='u'><b xmlns:d='u' xmlns:e='u'/></a>",
        "<a xmlns:a='u'><b xmlns:b='u' xmlns:c='u' xmlns:d='u'/><c xmlns:b='u' xmlns:c='u' xmlns:d='u'></c></a>",
    };
    for (const std::string& text : accepted) {
        TXmlDocument doc;
        EXPECT_TRUE(doc.Parse(text, limits)) << text;
    }
    TXmlDocument doc;
    // Six bytes against a five-byte limit; the trailing spaces count.
    EXPECT_FALSE(doc.Parse("<a/>  ", {5, 8, 4}));
}

TEST(PlatformXml, TextAndAttributesAreTakenLiterally) {
    TXmlDocument doc;
    TXmlElement root = doc.AppendRootElement("urn:a", "a", "root");
    // Values are escaped as given, so "&amp;" is written as "&amp;amp;" and quotes and angle
    // brackets become entities.
    root.SetAttribute("", "", "v", "&amp; \"q\" <x>");
    // The written element uses the prefix already bound to urn:a rather than the one passed, and
    // the invalid byte 0xFF becomes U+FFFD.
    root.AppendElement("urn:a", "ignored", "child").AppendText("&amp; <b/> \xFF");
    EXPECT_EQ(doc.Serialize(),
              "<a:root xmlns:a=\"urn:a\" v=\"&amp;amp; &quot;q&quot; &lt;x&gt;\">\n"
              "  <a:child>&amp;amp; &lt;b/&gt; \xEF\xBF\xBD</a:child>\n"
              "</a:root>\n");
    // The root and its one child, so serialisation added no extra elements.
    EXPECT_EQ(doc.SelectElements("//*").size(), 2u);
}

}  // namespace
}  // namespace brinvale
