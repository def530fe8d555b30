#include "platform/PlatformXml.h"
#include "platform/PlatformText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>
#include <new>
#include <vector>

namespace brinvale {

namespace {

// No network, no entity substitution (XML_PARSE_NOENT stays off), no DTD loading or defaulting, and no
// blank text between elements, so a packet that is loaded and saved again does not grow; CDATA sections
// become plain text.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_IGNORE_ENC | XML_PARSE_NOCDATA;

constexpr char32_t kReplacement = 0xFFFD;

// libxml2 wants its global tables built once before threads use it.
void EnsureLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string FromXml(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

bool SameText(const xmlChar* s, std::string_view text) {
    return s != nullptr && std::string_view(reinterpret_cast<const char*>(s)) == text;
}

template <typename T>
T* Check(T* allocated) {
    if (allocated == nullptr) throw std::bad_alloc();
    return allocated;
}

bool IsXmlChar(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return (c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// One code point from UTF-8 at Pos, advancing Pos. A malformed sequence gives U+FFFD and consumes its
// longest well-formed start (at least one byte), as the Unicode standard recommends.
char32_t NextCodePoint(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80) return lead;
    int count;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < count; ++k) {
        if (pos >= s.size() || byte(pos) < low || byte(pos) > high) return kReplacement;
        c = (c << 6) | (byte(pos++) & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return c;
}

// Text for a text node or an attribute value: well-formed UTF-8 of XML characters only.
std::string XmlTextFromUTF8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, pos);
        if (c < 0x20 && !IsXmlChar(c)) continue;
        AppendUtf8(out, IsXmlChar(c) ? c : kReplacement);
    }
    return out;
}

// Text for the parser: well-formed UTF-8 without a leading byte-order mark. Characters that XML forbids
// otherwise stay, so that such text fails to parse rather than parse as something else.
std::string RepairUTF8(std::string_view utf8) {
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, pos);
        AppendUtf8(out, (c == 0xFFFE || c == 0xFFFF) ? kReplacement : c);
    }
    return out;
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Counts, before libxml2 sees the text, the attributes of every start tag and the namespace declarations
// in scope, and refuses the text when either passes its limit. A tag runs from "<" to the first ">"
// outside quotes, and never past the next "<": libxml2 ends an attribute value at "<" as an error, so no
// attribute it accepts lies beyond one. Comments, CDATA sections and processing instructions hold no
// attributes and may hold "<"; they are skipped whole. Where the text is malformed the counts can only
// come out higher than libxml2's.
bool WithinShapeLimits(std::string_view s, const TXmlParseLimits& limits) {
    std::vector<int32_t> declarations;  // per open element
    int64_t inScope = 0;
    size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = s.substr(i);
        std::string_view end;
        if (rest.starts_with("<!--")) end = "-->";
        else if (rest.starts_with("<![CDATA[")) end = "]]>";
        else if (rest.starts_with("<?")) end = "?>";
        if (!end.empty()) {
            const size_t close = s.find(end, i + 2);
            if (close == std::string_view::npos) return true;
            i = close + end.size();
            continue;
        }
        if (rest.starts_with("</")) {
            if (!declarations.empty()) {
                inScope -= declarations.back();
                declarations.pop_back();
            }
            i += 2;
            continue;
        }
        int32_t attributes = 0, declared = 0;
        char quote = 0;
        size_t j = i + 1;
        for (; j < s.size() && s[j] != '<'; ++j) {
            const char c = s[j];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            } else if (c == '=') {
                if (++attributes > limits.MaxAttributesPerElement) return false;
            } else if (IsXmlBlank(c) && s.substr(j + 1).starts_with("xmlns")) {
                if (inScope + ++declared > limits.MaxNamespaceDeclarations) return false;
            }
        }
        if (j < s.size() && s[j] == '>' && s[j - 1] != '/') {
            declarations.push_back(declared);
            inScope += declared;
        }
        i = j;
    }
    return true;
}

// A document type declaration could declare entities whose expansion multiplies the text; XMP has no use
// for one, so the parse stops there and fails.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

void IgnoreError(void*, xmlErrorPtr) {}

struct TParserCtxtFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// The in-scope namespace for URI to name a new node with: a prefixed declaration that no nearer one hides,
// or a new declaration of Prefix on the node itself.
xmlNsPtr NamespaceFor(xmlNodePtr node, std::string_view uri, std::string_view prefix) {
    const std::string href(uri);
    xmlNsPtr ns = xmlSearchNsByHref(node->doc, node, X(href));
    if (ns != nullptr && ns->prefix != nullptr) return ns;
    return Check(xmlNewNs(node, X(href), X(std::string(prefix))));
}

bool InNamespace(xmlNsPtr ns, std::string_view uri) {
    return ns == nullptr ? uri.empty() : SameText(ns->href, uri);
}

}  // namespace

std::string XmlTextFromUTF16(std::u16string_view Text) {
    std::string out;
    out.reserve(Text.size() * 3);
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        if (c < 0x20 && !IsXmlChar(c)) continue;
        AppendUtf8(out, IsXmlChar(c) ? c : kReplacement);
    }
    return out;
}

// ---- TXmlElement

bool TXmlElement::Is(std::string_view NamespaceURI, std::string_view LocalName) const {
    return Node != nullptr && SameText(Node->name, LocalName) && InNamespace(Node->ns, NamespaceURI);
}

std::vector<TXmlElement> TXmlElement::ChildElements() const {
    std::vector<TXmlElement> children;
    if (!Node) return children;
    for (xmlNodePtr child = Node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) children.push_back(TXmlElement(child));
    return children;
}

bool TXmlElement::DeclaresNamespace(std::string_view URI) const {
    if (!Node) return false;
    for (xmlNsPtr ns = Node->nsDef; ns; ns = ns->next)
        if (ns->prefix != nullptr && SameText(ns->href, URI)) return true;
    return false;
}

void TXmlElement::DeclareNamespace(std::string_view Prefix, std::string_view URI) {
    if (!Node) return;
    // xmlNewNs refuses a prefix that this element declares already; that declaration then stays.
    xmlNewNs(Node, X(std::string(URI)), X(std::string(Prefix)));
}

TXmlElement TXmlElement::AppendElement(std::string_view NamespaceURI, std::string_view Prefix,
                                       std::string_view LocalName) {
    if (!Node) return {};
    // Blank text that the parser kept because the element held nothing else is dropped, as the parser drops
    // it beside elements; left there, it would stop the indentation now and vanish on the next parse.
    if (xmlNodeGetSpacePreserve(Node) != 1) {
        for (xmlNodePtr child = Node->children; child;) {
            xmlNodePtr next = child->next;
            if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
            child = next;
        }
    }
    xmlNodePtr child = Check(xmlNewDocNode(Node->doc, nullptr, X(std::string(LocalName)), nullptr));
    xmlAddChild(Node, child);
    if (!NamespaceURI.empty()) xmlSetNs(child, NamespaceFor(child, NamespaceURI, Prefix));
    return TXmlElement(child);
}

void TXmlElement::AppendText(std::string_view Utf8) {
    if (!Node) return;
    const std::string text = XmlTextFromUTF8(Utf8);
    if (text.empty()) return;
    // A text node holds its characters literally (xmlNodeSetContent would read entities); the writer
    // escapes them. Next to another text node, xmlAddChild merges the two and frees the new one.
    xmlAddChild(Node, Check(xmlNewDocText(Node->doc, X(text))));
}

void TXmlElement::SetAttribute(std::string_view NamespaceURI, std::string_view Prefix, std::string_view LocalName,
                               std::string_view Value) {
    if (!Node) return;
    xmlNsPtr ns = NamespaceURI.empty() ? nullptr : NamespaceFor(Node, NamespaceURI, Prefix);
    Check(xmlSetNsProp(Node, ns, X(std::string(LocalName)), X(XmlTextFromUTF8(Value))));
}

int TXmlElement::RemoveChildElements(std::string_view NamespaceURI, std::string_view LocalName) {
    int removed = 0;
    for (const TXmlElement& child : ChildElements()) {
        if (!child.Is(NamespaceURI, LocalName)) continue;
        xmlUnlinkNode(child.Node);
        xmlFreeNode(child.Node);
        ++removed;
    }
    return removed;
}

int TXmlElement::RemoveAttributes(std::string_view NamespaceURI, std::string_view LocalName) {
    if (!Node) return 0;
    int removed = 0;
    for (xmlAttrPtr attr = Node->properties; attr;) {
        xmlAttrPtr next = attr->next;
        if (SameText(attr->name, LocalName) && InNamespace(attr->ns, NamespaceURI)) {
            xmlRemoveProp(attr);
            ++removed;
        }
        attr = next;
    }
    return removed;
}

// ---- TXmlDocument

void TXmlDocument::TDocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

TXmlDocument::TXmlDocument() {
    EnsureLibxml();
    Doc.reset(Check(xmlNewDoc(BAD_CAST "1.0")));
}

TXmlDocument::~TXmlDocument() = default;

bool TXmlDocument::Parse(std::string_view Utf8, const TXmlParseLimits& Limits) {
    Doc.reset(Check(xmlNewDoc(BAD_CAST "1.0")));
    if (Utf8.size() > Limits.MaxBytes) return false;
    const std::string text = RepairUTF8(Utf8);
    // NUL is no XML character, and its bytes would make libxml2 guess UTF-16 or UTF-32 from the start.
    if (text.size() > INT_MAX || text.find('\0') != std::string::npos) return false;
    if (!WithinShapeLimits(text, Limits)) return false;

    std::unique_ptr<xmlParserCtxt, TParserCtxtFree> ctxt(Check(xmlNewParserCtxt()));
    bool sawDocumentType = false;
    ctxt->_private = &sawDocumentType;
    ctxt->sax->internalSubset = RefuseDocumentType;
    ctxt->sax->serror = IgnoreError;
    xmlDocPtr parsed = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                         kParseOptions);
    if (parsed == nullptr) return false;
    std::unique_ptr<_xmlDoc, TDocFree> result(parsed);
    if (sawDocumentType || !ctxt->wellFormed || !ctxt->nsWellFormed || xmlDocGetRootElement(parsed) == nullptr)
        return false;
    Doc = std::move(result);
    return true;
}

bool TXmlDocument::IsEmpty() const { return Doc->children == nullptr; }

TXmlElement TXmlDocument::Root() const { return TXmlElement(xmlDocGetRootElement(Doc.get())); }

void TXmlDocument::AppendProcessingInstruction(std::string_view Target, std::string_view Data) {
    xmlNodePtr pi = Check(xmlNewDocPI(Doc.get(), X(std::string(Target)), X(XmlTextFromUTF8(Data))));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(Doc.get()), pi);
}

std::optional<std::string> TXmlDocument::TrailingProcessingInstruction(std::string_view Target) const {
    const xmlNodePtr last = Doc->last;
    if (last == nullptr || last->type != XML_PI_NODE || !SameText(last->name, Target)) return std::nullopt;
    return FromXml(last->content);
}

TXmlElement TXmlDocument::AppendRootElement(std::string_view NamespaceURI, std::string_view Prefix,
                                            std::string_view LocalName) {
    if (Root()) return {};
    xmlNodePtr root = Check(xmlNewDocNode(Doc.get(), nullptr, X(std::string(LocalName)), nullptr));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(Doc.get()), root);
    if (!NamespaceURI.empty()) xmlSetNs(root, NamespaceFor(root, NamespaceURI, Prefix));
    return TXmlElement(root);
}

void TXmlDocument::SetSelectionNamespaces(std::vector<std::pair<std::string, std::string>> PrefixToURI) {
    SelectionNamespaces = std::move(PrefixToURI);
}

std::vector<TXmlElement> TXmlDocument::SelectElements(std::string_view XPath, TXmlElement Context) const {
    std::vector<TXmlElement> found;
    struct TContextFree {
        void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
    };
    struct TObjectFree {
        void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
    };
    std::unique_ptr<xmlXPathContext, TContextFree> xpath(Check(xmlXPathNewContext(Doc.get())));
    xpath->error = IgnoreError;
    for (const auto& [prefix, uri] : SelectionNamespaces)
        if (xmlXPathRegisterNs(xpath.get(), X(prefix), X(uri)) != 0) return found;
    xpath->node = Context ? Context.Node : reinterpret_cast<xmlNodePtr>(Doc.get());
    std::unique_ptr<xmlXPathObject, TObjectFree> result(xmlXPathEvalExpression(X(std::string(XPath)), xpath.get()));
    if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr) return found;
    const xmlNodeSetPtr nodes = result->nodesetval;
    for (int i = 0; i < nodes->nodeNr; ++i)
        if (nodes->nodeTab[i]->type == XML_ELEMENT_NODE) found.push_back(TXmlElement(nodes->nodeTab[i]));
    return found;
}

TXmlElement TXmlDocument::SelectElement(std::string_view XPath, TXmlElement Context) const {
    const std::vector<TXmlElement> found = SelectElements(XPath, Context);
    return found.empty() ? TXmlElement() : found.front();
}

std::string TXmlDocument::Serialize() const {
    if (IsEmpty()) return {};
    struct TBufferFree {
        void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
    };
    std::unique_ptr<xmlBuffer, TBufferFree> buffer(Check(xmlBufferCreate()));
    xmlSaveCtxtPtr save = Check(xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL));
    const long written = xmlSaveDoc(save, Doc.get());
    if (xmlSaveClose(save) < 0 || written < 0) throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
}

}  // namespace brinvale
