#include "pdf/core/DravikXMP.h"

#include <array>
#include <new>

namespace brinvale {

namespace {

constexpr std::string_view kMetaNS = "adobe:ns:meta/";
constexpr std::string_view kRDFNS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDublinCoreNS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kXMPBasicNS = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kPDFNS = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kPDFAIdNS = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view kXMLNS = "http://www.w3.org/XML/1998/namespace";

constexpr std::string_view kPacketBegin = "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"";
constexpr std::string_view kPacketEnd = "end=\"w\"";

// Room for tools that edit the packet in place.
std::string Padding() { return std::string(1023, ' ') + '\n'; }

// ---- PDF date to XMP date

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

class TDateReader {
public:
    explicit TDateReader(std::u16string_view text) : Text(text) {}

    bool AtEnd() const { return Pos == Text.size(); }
    bool Peek(char16_t c) const { return Pos < Text.size() && Text[Pos] == c; }
    bool Skip(char16_t c) {
        if (!Peek(c)) return false;
        ++Pos;
        return true;
    }
    bool DigitsAhead(size_t count) const {
        if (Text.size() - Pos < count) return false;
        for (size_t i = 0; i < count; ++i)
            if (!IsDigit(Text[Pos + i])) return false;
        return true;
    }
    int Number(size_t count) {
        int value = 0;
        for (size_t i = 0; i < count; ++i) value = value * 10 + (Text[Pos++] - u'0');
        return value;
    }

private:
    std::u16string_view Text;
    size_t Pos = 0;
};

std::u16string TwoDigits(int value) {
    return {static_cast<char16_t>(u'0' + value / 10), static_cast<char16_t>(u'0' + value % 10)};
}

// The zone after the date and time: "Z" (some writers add 00'00' to it), or a sign with hours and
// optional minutes, each optionally closed by an apostrophe. Empty optional for junk.
std::optional<std::u16string> ReadZone(TDateReader& reader) {
    if (reader.AtEnd()) return std::u16string();
    if (reader.Skip(u'Z')) {
        if (reader.DigitsAhead(2) && reader.Number(2) != 0) return std::nullopt;
        reader.Skip(u'\'');
        if (reader.DigitsAhead(2) && reader.Number(2) != 0) return std::nullopt;
        reader.Skip(u'\'');
        return u"Z";
    }
    const char16_t sign = reader.Peek(u'+') ? u'+' : reader.Peek(u'-') ? u'-' : 0;
    if (sign == 0 || !reader.Skip(sign) || !reader.DigitsAhead(2)) return std::nullopt;
    const int hours = reader.Number(2);
    reader.Skip(u'\'');
    const int minutes = reader.DigitsAhead(2) ? reader.Number(2) : 0;
    reader.Skip(u'\'');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return sign + TwoDigits(hours) + u':' + TwoDigits(minutes);
}

}  // namespace

bool IsXMPDate(std::u16string_view Text) {
    TDateReader reader(Text);
    if (!reader.DigitsAhead(4)) return false;
    const int year = reader.Number(4);
    if (reader.AtEnd()) return true;
    if (!reader.Skip(u'-') || !reader.DigitsAhead(2)) return false;
    const int month = reader.Number(2);
    if (month < 1 || month > 12) return false;
    if (reader.AtEnd()) return true;
    if (!reader.Skip(u'-') || !reader.DigitsAhead(2)) return false;
    const int day = reader.Number(2);
    if (day < 1 || day > DaysInMonth(year, month)) return false;
    if (reader.AtEnd()) return true;
    if (!reader.Skip(u'T') || !reader.DigitsAhead(2)) return false;
    const int hour = reader.Number(2);
    if (!reader.Skip(u':') || !reader.DigitsAhead(2)) return false;
    const int minute = reader.Number(2);
    if (hour > 23 || minute > 59) return false;
    if (reader.Skip(u':')) {
        if (!reader.DigitsAhead(2) || reader.Number(2) > 59) return false;
        if (reader.Skip(u'.')) {
            if (!reader.DigitsAhead(1)) return false;
            while (reader.DigitsAhead(1)) reader.Number(1);
        }
    }
    if (reader.AtEnd()) return true;
    if (reader.Skip(u'Z')) return reader.AtEnd();
    if (!reader.Skip(u'+') && !reader.Skip(u'-')) return false;
    if (!reader.DigitsAhead(2)) return false;
    const int zoneHours = reader.Number(2);
    if (!reader.Skip(u':') || !reader.DigitsAhead(2)) return false;
    const int zoneMinutes = reader.Number(2);
    return zoneHours <= 23 && zoneMinutes <= 59 && reader.AtEnd();
}

std::u16string PDFDateToXMPDate(std::u16string_view PDFDate) {
    if (!PDFDate.starts_with(u"D:")) return IsXMPDate(PDFDate) ? std::u16string(PDFDate) : std::u16string();
    TDateReader reader(PDFDate.substr(2));
    if (!reader.DigitsAhead(4)) return {};
    const int year = reader.Number(4);
    // Month, day, hour, minute, second: each optional, two digits, in this order.
    static constexpr std::array<int, 5> lowest{1, 1, 0, 0, 0};
    std::array<int, 5> highest{12, 31, 23, 59, 59};
    std::array<int, 5> fields{};
    size_t count = 0;
    while (count < fields.size() && reader.DigitsAhead(2)) {
        if (count == 1) highest[1] = DaysInMonth(year, fields[0]);
        fields[count] = reader.Number(2);
        if (fields[count] < lowest[count] || fields[count] > highest[count]) return {};
        ++count;
    }
    const std::optional<std::u16string> zone = ReadZone(reader);
    if (!zone || !reader.AtEnd()) return {};

    std::u16string result = TwoDigits(year / 100) + TwoDigits(year % 100);
    if (count >= 1) result += u'-' + TwoDigits(fields[0]);
    if (count >= 2) result += u'-' + TwoDigits(fields[1]);
    if (count >= 3) {
        result += u'T' + TwoDigits(fields[2]) + u':' + TwoDigits(count >= 4 ? fields[3] : 0);
        if (count >= 5) result += u':' + TwoDigits(fields[4]);
        result += *zone;
    }
    return result;
}

// ---- TDravikXMP

enum class TPropertyForm { Simple, OrderedArray, LanguageAlternative };

struct TDravikXMP::TProperty {
    std::string_view NamespaceURI;
    std::string_view Prefix;
    std::string_view Name;
    TPropertyForm Form;
    TCache TDravikXMP::*Cache;
};

namespace {
enum TPropertyIndex : size_t {
    kTitle, kCreator, kDescription, kKeywords, kCreatorTool, kProducer, kCreateDate, kModifyDate
};
}  // namespace

const TDravikXMP::TProperty TDravikXMP::kProperties[8] = {
    {kDublinCoreNS, "dc", "title", TPropertyForm::LanguageAlternative, &TDravikXMP::Title},
    // XMP defines dc:creator as an ordered array (rdf:Seq) of names.
    {kDublinCoreNS, "dc", "creator", TPropertyForm::OrderedArray, &TDravikXMP::Creator},
    {kDublinCoreNS, "dc", "description", TPropertyForm::LanguageAlternative, &TDravikXMP::Description},
    {kPDFNS, "pdf", "Keywords", TPropertyForm::Simple, &TDravikXMP::Keywords},
    {kXMPBasicNS, "xmp", "CreatorTool", TPropertyForm::Simple, &TDravikXMP::CreatorTool},
    {kPDFNS, "pdf", "Producer", TPropertyForm::Simple, &TDravikXMP::Producer},
    {kXMPBasicNS, "xmp", "CreateDate", TPropertyForm::Simple, &TDravikXMP::CreateDate},
    {kXMPBasicNS, "xmp", "ModifyDate", TPropertyForm::Simple, &TDravikXMP::ModifyDate},
};

TDravikXMP::TDravikXMP(const TPDFLimits& Limits)
    : ParseLimits{Limits.MaxXMPPacketBytes, Limits.MaxXMPAttributesPerElement, Limits.MaxXMPNamespaceDeclarations} {
    NewPacket();
}

TDravikXMP::~TDravikXMP() = default;

void TDravikXMP::ResetDocument() {
    for (const TProperty& property : kProperties) (this->*property.Cache).reset();
    MetaNode = RDFNode = TXmlElement();
    NewPacketStarted = false;
    Document.reset();
    try {
        Document = std::make_unique<TXmlDocument>();
    } catch (const std::bad_alloc&) {
    }
    Unavailable = (Document == nullptr);
}

void TDravikXMP::SetSelectionNamespaces() {
    Document->SetSelectionNamespaces({{"x", std::string(kMetaNS)},
                                      {"rdf", std::string(kRDFNS)},
                                      {"xmp", std::string(kXMPBasicNS)},
                                      {"dc", std::string(kDublinCoreNS)},
                                      {"pdf", std::string(kPDFNS)},
                                      {"pdfaid", std::string(kPDFAIdNS)}});
}

void TDravikXMP::NewPacket() {
    ResetDocument();
    if (Unavailable) return;
    Document->AppendProcessingInstruction("xpacket", kPacketBegin);
    MetaNode = Document->AppendRootElement(kMetaNS, "x", "xmpmeta");
    RDFNode = MetaNode.AppendElement(kRDFNS, "rdf", "RDF");
    Document->AppendProcessingInstruction("xpacket", kPacketEnd);
    SetSelectionNamespaces();
    // One Description per schema, so later values land in the usual place, holding dc:format and the six
    // text properties, empty, in this order. The dates come only with a value: an empty date is no XMP
    // date, and PDF/A checkers refuse the file for it.
    for (const auto& [prefix, uri] : {std::pair{"dc", kDublinCoreNS}, {"xmp", kXMPBasicNS}, {"pdf", kPDFNS}})
        RDFNode.AppendElement(kRDFNS, "rdf", "Description").DeclareNamespace(prefix, uri);
    static constexpr TProperty kFormat{kDublinCoreNS, "dc", "format", TPropertyForm::Simple, nullptr};
    WriteProperty(kFormat, "application/pdf");
    for (size_t index : {kCreator, kDescription, kTitle, kCreatorTool, kKeywords, kProducer})
        WriteProperty(kProperties[index], "", true);
    // The new packet holds none of the eight values, which the caches now know.
    for (const TProperty& property : kProperties) (this->*property.Cache).emplace();
    NewPacketStarted = true;
}

void TDravikXMP::LoadPacket(std::string_view Bytes) {
    ResetDocument();
    if (Unavailable) return;
    if (Bytes.empty() || !Document->Parse(Bytes, ParseLimits)) {
        NewPacket();
        return;
    }
    SetSelectionNamespaces();
    MetaNode = Document->SelectElement("/x:xmpmeta | /x:xapmeta");
    if (MetaNode) {
        RDFNode = Document->SelectElement("rdf:RDF", MetaNode);
        if (!RDFNode) RDFNode = MetaNode.AppendElement(kRDFNS, "rdf", "RDF");
    } else {
        RDFNode = Document->SelectElement("/rdf:RDF");
    }
    if (!RDFNode) NewPacket();
    // The caches stay unknown: the packet may hold a value in any of its forms, in several places.
}

void TDravikXMP::ForgetValues() {
    for (const TProperty& property : kProperties) (this->*property.Cache).reset();
    NewPacketStarted = false;
}

std::string TDravikXMP::SavePacket() const {
    if (Unavailable) return {};
    std::string bytes = Document->Serialize();
    if (bytes.ends_with('\n')) bytes.pop_back();
    // The padding goes before the closing instruction, which the writer puts on the last line. Only that
    // one is looked at: the same characters inside a comment or another instruction would take padding on
    // every save.
    const std::optional<std::string> end = Document->TrailingProcessingInstruction("xpacket");
    const size_t lastLine = bytes.rfind('\n');
    if (end && end->starts_with("end=") && end->find_first_of("\r\n") == std::string::npos &&
        lastLine != std::string::npos)
        bytes.insert(lastLine + 1, Padding());
    return bytes;
}

TXmlElement TDravikXMP::FindDescription(std::string_view NamespaceURI) const {
    TXmlElement found;
    for (const TXmlElement& child : RDFNode.ChildElements())
        if (child.Is(kRDFNS, "Description") && child.DeclaresNamespace(NamespaceURI)) found = child;
    return found;
}

void TDravikXMP::WriteProperty(const TProperty& Property, const std::string& Value, bool EvenEmpty) {
    for (TXmlElement& child : RDFNode.ChildElements()) {
        if (!child.Is(kRDFNS, "Description")) continue;
        child.RemoveChildElements(Property.NamespaceURI, Property.Name);
        child.RemoveAttributes(Property.NamespaceURI, Property.Name);
    }
    if (Value.empty() && !EvenEmpty) return;
    TXmlElement description = FindDescription(Property.NamespaceURI);
    if (!description) {
        description = RDFNode.AppendElement(kRDFNS, "rdf", "Description");
        description.DeclareNamespace(Property.Prefix, Property.NamespaceURI);
    }
    TXmlElement element = description.AppendElement(Property.NamespaceURI, Property.Prefix, Property.Name);
    switch (Property.Form) {
        case TPropertyForm::Simple:
            element.AppendText(Value);
            break;
        case TPropertyForm::OrderedArray:
            element.AppendElement(kRDFNS, "rdf", "Seq").AppendElement(kRDFNS, "rdf", "li").AppendText(Value);
            break;
        case TPropertyForm::LanguageAlternative: {
            TXmlElement item = element.AppendElement(kRDFNS, "rdf", "Alt").AppendElement(kRDFNS, "rdf", "li");
            item.SetAttribute(kXMLNS, "xml", "lang", "x-default");
            item.AppendText(Value);
            break;
        }
    }
}

void TDravikXMP::SetProperty(const TProperty& Property, std::u16string_view Text) {
    if (Unavailable || !RDFNode) return;
    TCache& cache = this->*Property.Cache;
    if (cache && *cache == Text) return;
    cache = std::u16string(Text);
    WriteProperty(Property, XmlTextFromUTF16(Text));
}

void TDravikXMP::SetTitle(std::u16string_view Text) { SetProperty(kProperties[kTitle], Text); }
void TDravikXMP::SetCreator(std::u16string_view Text) { SetProperty(kProperties[kCreator], Text); }
void TDravikXMP::SetDescription(std::u16string_view Text) { SetProperty(kProperties[kDescription], Text); }
void TDravikXMP::SetKeywords(std::u16string_view Text) { SetProperty(kProperties[kKeywords], Text); }
void TDravikXMP::SetCreatorTool(std::u16string_view Text) { SetProperty(kProperties[kCreatorTool], Text); }
void TDravikXMP::SetProducer(std::u16string_view Text) { SetProperty(kProperties[kProducer], Text); }

void TDravikXMP::SetCreateDate(std::u16string_view PDFDate) {
    SetProperty(kProperties[kCreateDate], PDFDateToXMPDate(PDFDate));
}

void TDravikXMP::SetModifyDate(std::u16string_view PDFDate) {
    SetProperty(kProperties[kModifyDate], PDFDateToXMPDate(PDFDate));
}

}  // namespace brinvale
