// A document's XMP metadata packet, kept in step with its Info dictionary: load the packet's bytes, set one
// of eight properties, save the bytes back in the xpacket wrapper with padding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/core/DravikLimits.h"
#include "platform/PlatformXml.h"

namespace brinvale {

// The XMP form of a PDF date: "D:20241202143005+01'00'" gives "2024-12-02T14:30:05+01:00". Any prefix of
// the date after the year may be given ("D:2024" gives "2024", "D:202412021430Z" gives
// "2024-12-02T14:30Z"); a zone is kept only with a time, as XMP allows no other. Text that does not begin
// with "D:" is returned unchanged when it is an XMP date itself. Any other text gives empty text, so that
// no invalid date reaches a packet.
std::u16string PDFDateToXMPDate(std::u16string_view PDFDate);

// Whether Text is a date as XMP writes it: YYYY[-MM[-DD[Thh:mm[:ss[.s...]][zone]]]], the zone Z or +hh:mm
// or -hh:mm, every field in its range.
bool IsXMPDate(std::u16string_view Text);

class TDravikXMP {
public:
    // Starts with a new packet: dc:format "application/pdf" and the six text properties, empty. A date
    // property is there only with a date, as an empty one is no valid XMP date.
    explicit TDravikXMP(const TPDFLimits& Limits = TPDFLimits());
    ~TDravikXMP();
    TDravikXMP(const TDravikXMP&) = delete;
    TDravikXMP& operator=(const TDravikXMP&) = delete;

    // Replaces the packet by the one in Bytes, read as UTF-8 whatever it declares. The root may be
    // x:xmpmeta, the older x:xapmeta or a bare rdf:RDF. Empty bytes, bytes that are no safe namespace-
    // well-formed XML within the limits, and any other root give a new packet instead.
    void LoadPacket(std::string_view Bytes);
    // The packet as UTF-8 bytes; empty when the XML service is unavailable.
    std::string SavePacket() const;

    // Each setter removes its property from every rdf:Description of the packet, as an element or an
    // attribute, matched by namespace URI; then, unless the text is empty, writes it anew into the last
    // Description that declares its schema (or a new one). So the packet says what the Info entry says.
    // The write is skipped only when this object itself wrote the same text before. Control characters
    // that XML 1.0 cannot hold are dropped from the text; unpaired surrogates become U+FFFD.
    void SetTitle(std::u16string_view Text);        // dc:title
    void SetCreator(std::u16string_view Text);      // dc:creator
    void SetDescription(std::u16string_view Text);  // dc:description
    void SetKeywords(std::u16string_view Text);     // pdf:Keywords
    void SetCreatorTool(std::u16string_view Text);  // xmp:CreatorTool
    void SetProducer(std::u16string_view Text);     // pdf:Producer
    void SetCreateDate(std::u16string_view PDFDate);  // xmp:CreateDate, converted by PDFDateToXMPDate
    void SetModifyDate(std::u16string_view PDFDate);  // xmp:ModifyDate

    // Forgets which values this object wrote, as saving the packet and loading it again would: the next
    // setters write even a text they wrote before.
    void ForgetValues();

    bool IsUnavailable() const { return Unavailable; }
    // The packet is a new one (nothing usable was loaded), which the caller fills from the values the
    // packet stands beside.
    bool IsNewPacket() const { return NewPacketStarted; }

private:
    struct TProperty;
    static const TProperty kProperties[8];  // in setter order
    using TCache = std::optional<std::u16string>;  // nullopt: what the packet holds is not known

    void ResetDocument();
    void NewPacket();
    void SetSelectionNamespaces();
    TXmlElement FindDescription(std::string_view NamespaceURI) const;
    void SetProperty(const TProperty& Property, std::u16string_view Text);
    // Replaces the property by one of Value; empty Value removes it, unless EvenEmpty (a new packet).
    void WriteProperty(const TProperty& Property, const std::string& Value, bool EvenEmpty = false);

    std::unique_ptr<TXmlDocument> Document;
    bool Unavailable = false;
    bool NewPacketStarted = false;
    TXmlElement MetaNode;  // x:xmpmeta (or x:xapmeta); none for a packet that is a bare rdf:RDF
    TXmlElement RDFNode;
    TCache Title, Creator, Description, Keywords, CreatorTool, Producer, CreateDate, ModifyDate;
    TXmlParseLimits ParseLimits;
};

}  // namespace brinvale
