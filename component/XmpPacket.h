#pragma once
// The XMP packet as text: the empty packet the component starts from, the
// schemas a custom property can be added to, and the edit that adds one.
// Packets are UTF-8 bytes, as XMP stores them; they are never passed
// through the 8-bit code page, which would garble every non-ASCII letter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/PDDocInfo.h"
#include "platform/Exception.h"

namespace qz::component {

using TqzCustomInfoSchema = document::TqzPDCustomInfoSchema;

// The packet a document without metadata starts from.
inline constexpr std::string_view kEmptyXMPPacket =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\r\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'\r\n"
    "xmlns:iX='http://ns.adobe.com/iX/1.0/'>\r\n"
    "</rdf:RDF>\r\n"
    "</x:xmpmeta>\r\n"
    "<?xpacket end='w'?>\r\n";

// The prefix and the namespace of each schema.
std::string_view SchemaPrefix(TqzCustomInfoSchema schema);
std::string_view SchemaNamespace(TqzCustomInfoSchema schema);

// What GetMetaDataXMLDocument raises for a packet that does not load.
inline constexpr const char* kUnableToLoadXml = "Unable to Load XML Document.";

// A property name or value that would break the packet's XML.
class EXmpPropertyError : public platform::Exception {
public:
    using Exception::Exception;
};
inline constexpr const char* kXmpBadNameMessage = "Not a valid XMP property name";
inline constexpr const char* kXmpBadValueMessage = "The XMP property value holds a character XML cannot carry";

// `text` with &, <, >, ' and " written as entity references, so it stands
// as it is in element text and in attribute values of either quote.
// EXmpPropertyError for control characters XML 1.0 does not allow.
std::string EscapeXmlText(std::string_view text);

// Adds property `name` = `value` of the schema to `packet`: before the first
// element of that prefix, else as an attribute before the first attribute of
// that prefix, else in a new description after the RDF element's start tag.
// The value is escaped; a name that is not an XML name (without a colon)
// raises EXmpPropertyError before anything changes. A "bytes='" count is
// set to the packet's final length in bytes.
std::string UpdateXMPPacket(std::string packet, TqzCustomInfoSchema schema, std::string_view name,
                            std::string_view value);

// The information dictionary's values as XMP holds them: UTF-8 texts, and
// dates in the ISO 8601 form ("2021-03-04T09:05:07+01:00"). An empty member
// is an entry the dictionary does not have, and its property is left as it is.
struct TqzXmpInfoValues {
    std::string Title;       // dc:title (x-default)
    std::string Author;      // dc:creator (one member)
    std::string Subject;     // dc:description (x-default)
    std::string Keywords;    // pdf:Keywords
    std::string Creator;     // xmp:CreatorTool
    std::string Producer;    // pdf:Producer
    std::string CreateDate;  // xmp:CreateDate
    std::string ModifyDate;  // xmp:ModifyDate
};

// The ISO 8601 form of a PDF date ("D:YYYYMMDDHHmmSSOHH'mm'", any tail of
// it left out); empty for text that is not a PDF date.
std::string PDFDateToXmpDate(std::string_view pdfDate);

// `packet` with the properties above made equal to `values`: changed where
// they differ, added (to a description of their namespace, else a new one)
// where missing. Nothing when they are all equal already, or when the packet
// is not well-formed XMP: a packet that cannot be read is left as it is.
std::optional<std::string> SyncXMPPacket(std::string_view packet, const TqzXmpInfoValues& values);

}  // namespace qz::component
