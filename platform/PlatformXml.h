// A narrow XML document layer over libxml2 for the engine's XMP packets: one owned document, borrowed
// element handles, XPath with registered namespace prefixes, and a parser that is safe for text taken
// from a file (no network, no entity expansion, no document type declarations, bounded size and shape).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace brinvale {

// Bounds on outside XML text. libxml2 compares an element's attributes with each other pair by pair and
// looks every prefix up through the namespace declarations in scope, so thousands of either in a small
// text cost minutes; these bounds keep a parse roughly linear in the text's size.
struct TXmlParseLimits {
    size_t MaxBytes = 0;
    int32_t MaxAttributesPerElement = 0;
    int32_t MaxNamespaceDeclarations = 0;  // in scope at any one element
};

// UTF-16 text as UTF-8 that XML 1.0 can hold: unpaired surrogates, U+FFFE and U+FFFF become U+FFFD, and
// the control characters XML 1.0 forbids (all below U+0020 but tab, line feed and carriage return) are
// dropped.
std::string XmlTextFromUTF16(std::u16string_view Text);

// A borrowed handle to an element of a TXmlDocument. It stays valid while the element is in its
// document; the document owns every node.
class TXmlElement {
public:
    TXmlElement() = default;
    explicit operator bool() const { return Node != nullptr; }
    bool operator==(const TXmlElement&) const = default;

    // True for the element LocalName in NamespaceURI ("" for none), whatever its prefix.
    bool Is(std::string_view NamespaceURI, std::string_view LocalName) const;
    std::vector<TXmlElement> ChildElements() const;

    // True when this element itself binds a prefix (xmlns:P, not a default namespace) to URI.
    bool DeclaresNamespace(std::string_view URI) const;
    void DeclareNamespace(std::string_view Prefix, std::string_view URI);

    // Appends a new last child element in NamespaceURI. A prefixed declaration of that namespace in scope
    // gives its prefix; otherwise Prefix is declared on the new element.
    TXmlElement AppendElement(std::string_view NamespaceURI, std::string_view Prefix, std::string_view LocalName);
    // Appends character data; the text is taken literally (no markup, no entities) and made safe for XML
    // as by XmlTextFromUTF16 (invalid UTF-8 reads as U+FFFD).
    void AppendText(std::string_view Utf8);
    void SetAttribute(std::string_view NamespaceURI, std::string_view Prefix, std::string_view LocalName,
                      std::string_view Value);

    // Remove every matching child element or attribute (matched by namespace URI, never by prefix);
    // the number removed.
    int RemoveChildElements(std::string_view NamespaceURI, std::string_view LocalName);
    int RemoveAttributes(std::string_view NamespaceURI, std::string_view LocalName);

private:
    friend class TXmlDocument;
    explicit TXmlElement(_xmlNode* node) : Node(node) {}
    _xmlNode* Node = nullptr;
};

// One XML document. Failures of libxml2 to allocate raise std::bad_alloc; bad input is a false result.
class TXmlDocument {
public:
    TXmlDocument();  // an empty document (no children)
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Replaces the content by the parse of Utf8 (the encoding declaration is ignored; invalid UTF-8 reads as
    // U+FFFD, a leading byte-order mark is dropped). Blank text between elements is not kept. False, with
    // an empty document, when the text is not namespace-well-formed XML, holds a document type
    // declaration, or exceeds Limits.
    bool Parse(std::string_view Utf8, const TXmlParseLimits& Limits);

    bool IsEmpty() const;
    TXmlElement Root() const;  // the document element, or none
    void AppendProcessingInstruction(std::string_view Target, std::string_view Data);
    // The data of the document's last top-level node when that is a processing instruction of Target.
    std::optional<std::string> TrailingProcessingInstruction(std::string_view Target) const;
    // Appends the document element; none when the document has one already.
    TXmlElement AppendRootElement(std::string_view NamespaceURI, std::string_view Prefix, std::string_view LocalName);

    // The prefixes that XPath expressions may use, in place of any earlier ones.
    void SetSelectionNamespaces(std::vector<std::pair<std::string, std::string>> PrefixToURI);
    // The elements an XPath expression selects, in document order, evaluated at Context (the document when
    // none); an expression that fails selects nothing.
    std::vector<TXmlElement> SelectElements(std::string_view XPath, TXmlElement Context = {}) const;
    TXmlElement SelectElement(std::string_view XPath, TXmlElement Context = {}) const;

    // The document as UTF-8 without an XML declaration, elements indented, each top-level node on its own
    // line; empty for an empty document.
    std::string Serialize() const;

private:
    struct TDocFree {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, TDocFree> Doc;
    std::vector<std::pair<std::string, std::string>> SelectionNamespaces;
};

}  // namespace brinvale
