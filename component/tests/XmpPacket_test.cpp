// The text edit that adds a custom property to an XMP packet.

#include "component/XmpPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/XmlDocument.h"

namespace qz::component {
namespace {

using S = TqzCustomInfoSchema;

TEST(XmpPacket, FirstPropertyOfASchemaGetsItsOwnDescriptionAfterTheRdfStartTag) {
    const std::string packet = UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scDublinCore, "title", "X");
    EXPECT_EQ(packet,
              "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\r\n"
              "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r\n"
              "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'\r\n"
              "xmlns:iX='http://ns.adobe.com/iX/1.0/'>\r\n"
              "\r\n"
              "<rdf:Description about=''\r\n"
              "xmlns:dc='http://purl.org/dc/elements/1.1/'>\r\n"
              "<dc:title>X</dc:title>\r\n"
              "</rdf:Description>\r\n"
              "\r\n"
              "</rdf:RDF>\r\n"
              "</x:xmpmeta>\r\n"
              "<?xpacket end='w'?>\r\n");
}

TEST(XmpPacket, LaterPropertiesOfTheSchemaGoBeforeTheFirst) {
    std::string packet = UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scBasic, "Label", "one");
    packet = UpdateXMPPacket(packet, S::scBasic, "Rating", "2");
    const size_t second = packet.find("<xmp:Rating>2</xmp:Rating>\r\n<xmp:Label>one</xmp:Label>");
    EXPECT_NE(second, std::string::npos) << packet;
    // Another schema opens a description of its own, ahead of the first one.
    packet = UpdateXMPPacket(packet, S::scPagedText, "NPages", "3");
    EXPECT_NE(packet.find("xmlns:xmpTPg='http://ns.adobe.com/xap/1.0/t/pg/'>\r\n<xmpTPg:NPages>3</xmpTPg:NPages>"),
              std::string::npos);
    EXPECT_LT(packet.find("xmpTPg:NPages"), packet.find("xmp:Rating"));
}

TEST(XmpPacket, SchemaOnlyUsedInAttributesGetsAnAttribute) {
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='P'/>"
        "</rdf:RDF></x:xmpmeta>";
    EXPECT_EQ(UpdateXMPPacket(packet, S::scAdobePDF, "Trapped", "False"),
              "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
              "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Trapped='False' "
              "pdf:Producer='P'/></rdf:RDF></x:xmpmeta>");
}

TEST(XmpPacket, PacketWithoutTheIxDeclarationTakesTheDescriptionInsideRdf) {
    // As most writers make it: no iX namespace, so the new description must
    // not land before x:xmpmeta.
    const std::string packet =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
        "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    const std::string updated = UpdateXMPPacket(packet, S::scRightsManagement, "Marked", "True");
    const size_t rdf = updated.find("<rdf:RDF");
    const size_t description = updated.find("<rdf:Description about=''\r\nxmlns:xmpRights=");
    ASSERT_NE(description, std::string::npos);
    EXPECT_GT(description, rdf);
    EXPECT_LT(description, updated.find("</rdf:RDF>"));
}

TEST(XmpPacket, ValuesAreEscapedSoThePacketStaysXml) {
    const std::string packet =
        UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scDublinCore, "rights", "A<B & 'C' \"D\" >E");
    EXPECT_NE(packet.find("<dc:rights>A&lt;B &amp; &apos;C&apos; &quot;D&quot; &gt;E</dc:rights>"),
              std::string::npos);
    // In an attribute too, whatever its quote.
    const std::string attributes = UpdateXMPPacket("<d xmlns:pdf='u' pdf:A='1'/>", S::scAdobePDF, "B", "x'y\"z");
    EXPECT_EQ(attributes, "<d xmlns:pdf='u' pdf:B='x&apos;y&quot;z' pdf:A='1'/>");
    // UTF-8 passes as it is.
    EXPECT_NE(UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scDublinCore, "title", "Ação Ω").find("Ação Ω"),
              std::string::npos);
}

TEST(XmpPacket, NamesThatAreNotXmlNamesAndControlCharactersAreRefused) {
    for (const char* name : {"", "1st", "a b", "pre:fix", "a<b", "a'b", "-x"}) {
        EXPECT_THROW(UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scAdobePDF, name, "v"), EXmpPropertyError)
            << name;
    }
    for (const char* name : {"a", "_x", "Name-2.b", "Ação"}) {
        EXPECT_NO_THROW(UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scAdobePDF, name, "v")) << name;
    }
    EXPECT_THROW(UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scAdobePDF, "a", std::string("x\x01y")),
                 EXmpPropertyError);
    EXPECT_NO_THROW(UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scAdobePDF, "a", "tab\tline\r\nend"));
}

TEST(XmpPacket, ByteCountIsTheFinalLengthOfThePacket) {
    // Counts whose number of digits changes with the edit, and one that does not.
    for (const std::string& padding : {std::string(), std::string(60, ' '), std::string(900, ' ')}) {
        const std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' bytes='7'?>" + padding +
                                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='r'>"
                                   "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
        const std::string updated = UpdateXMPPacket(packet, S::scBasic, "Nickname", "n");
        const size_t first = updated.find("bytes='") + 7;
        EXPECT_EQ(updated.substr(first, updated.find('\'', first) - first), std::to_string(updated.size()));
    }
}

TEST(XmpPacket, APropertyNeverLandsOutsideTheMarkup) {
    // The prefix first appears in a comment, or only inside an attribute
    // value: the property goes into a description of its own.
    const std::string rdf =
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:iX='http://ns.adobe.com/iX/1.0/'>";
    const std::string packets[] = {
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><!-- <pdf:old --> " + rdf +
            "<rdf:Description rdf:about=''/></rdf:RDF></x:xmpmeta>",
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + rdf + "<rdf:Description rdf:about='uuid:pdf:1'/></rdf:RDF></x:xmpmeta>",
    };
    for (const std::string& packet : packets) {
        const std::string updated = UpdateXMPPacket(packet, S::scAdobePDF, "Trapped", "x'y");
        platform::XmlDocument document;
        EXPECT_NO_THROW(document.LoadFromBytes(updated)) << updated;
        EXPECT_NE(updated.find("xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\r\n<pdf:Trapped>x&apos;y</pdf:Trapped>"),
                  std::string::npos)
            << updated;
    }
    // XML without an RDF element has no place for a property.
    EXPECT_THROW(UpdateXMPPacket("<a/>", S::scBasic, "Label", "v"), EXmpPropertyError);
    // Text that is not XML is edited as it is.
    EXPECT_EQ(UpdateXMPPacket("<xmp:a>", S::scBasic, "B", "v"), "<xmp:B>v</xmp:B>\r\n<xmp:a>");
}

TEST(XmpPacket, EscapedPacketsLoadAsXml) {
    std::string packet = UpdateXMPPacket(std::string(kEmptyXMPPacket), S::scDublinCore, "title", "<&'\">");
    packet = UpdateXMPPacket(packet, S::scAdobePDF, "Producer", "a & b");
    platform::XmlDocument document;
    EXPECT_NO_THROW(document.LoadFromBytes(packet));
}

TEST(XmpDates, PdfDatesBecomeIso8601) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:20210304090507+01'00'", "2021-03-04T09:05:07+01:00"},
        {"D:20210304090507-05'30", "2021-03-04T09:05:07-05:30"},
        {"D:20240229235958Z", "2024-02-29T23:59:58Z"},
        {"D:20240229235958Z00'00'", "2024-02-29T23:59:58Z"},
        {"D:202402292359+02", "2024-02-29T23:59+02:00"},
        {"D:2024022923", "2024-02-29T23:00"},
        {"D:20240229", "2024-02-29"},
        {"D:2024", "2024"},
        {"20240229", "2024-02-29"},
        {"D:202", ""},
        {"D:20240", ""},
        {"", ""},
        {"yesterday", ""},
    };
    for (const auto& [pdf, iso] : cases) EXPECT_EQ(PDFDateToXmpDate(pdf), iso) << pdf;
}

// What a packet holds after a sync, read back through the XML document:
// element and attribute values by qualified name, the list item texts of
// an element joined by "|".
// The children of `node` pushed so that the first is popped first.
void PushChildren(platform::XmlNode node, std::vector<platform::XmlNode>& stack) {
    const size_t first = stack.size();
    for (platform::XmlNode child = node.FirstChild(); child; child = child.NextSibling()) stack.push_back(child);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

std::string ValueIn(const std::string& packet, const std::string& qualified) {
    platform::XmlDocument document;
    document.LoadFromBytes(packet);
    std::vector<platform::XmlNode> stack{document.DocumentElement()};
    while (!stack.empty()) {
        const platform::XmlNode node = stack.back();
        stack.pop_back();
        if (!node.IsElement()) continue;
        if (node.HasAttribute(qualified)) return node.Attribute(qualified);
        if (node.NodeName() == qualified) {
            std::string items;
            std::vector<platform::XmlNode> below{node};
            while (!below.empty()) {
                const platform::XmlNode at = below.back();
                below.pop_back();
                const std::string name = at.NodeName();
                if (name.size() >= 3 && name.compare(name.size() - 3, 3, ":li") == 0) items += (items.empty() ? "" : "|") + at.Text();
                PushChildren(at, below);
            }
            return items.empty() ? node.Text() : items;
        }
        PushChildren(node, stack);
    }
    return "(none)";
}

TqzXmpInfoValues SomeValues() {
    return {.Title = "Título & <1>",
            .Author = "Ana",
            .Subject = "S",
            .Keywords = "k1 k2",
            .Creator = "Costurix",
            .Producer = "P 5",
            .CreateDate = "2021-03-04T09:05:07+01:00",
            .ModifyDate = "2024-02-29T23:59:58Z"};
}

TEST(XmpSync, ChangesElementsAndAttributesWhereverTheyStand) {
    // A foreign packet: other prefixes for the namespaces, values as
    // attributes and as elements, a title in two languages, two authors.
    const std::string packet =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<r:Description r:about='uuid:1' xmlns:p='http://ns.adobe.com/pdf/1.3/' p:Producer='Old' "
        "xmlns:b='http://ns.adobe.com/xap/1.0/' b:CreateDate='2000-01-01'/>"
        "<r:Description r:about='uuid:1' xmlns:e='http://purl.org/dc/elements/1.1/'>"
        "<e:title><r:Alt><r:li xml:lang='pt'>Velho</r:li><r:li xml:lang='x-default'>Old</r:li></r:Alt></e:title>"
        "<e:creator><r:Seq><r:li>X</r:li><r:li>Y</r:li></r:Seq></e:creator>"
        "<e:format>application/pdf</e:format>"
        "</r:Description></r:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    const std::optional<std::string> synced = SyncXMPPacket(packet, SomeValues());
    ASSERT_TRUE(synced.has_value());
    const std::string& out = *synced;
    EXPECT_EQ(out.rfind("<?xpacket begin=", 0), 0u) << out;
    EXPECT_NE(out.find("<?xpacket end='w'?>"), std::string::npos);
    EXPECT_EQ(ValueIn(out, "p:Producer"), "P 5");
    EXPECT_EQ(ValueIn(out, "b:CreateDate"), "2021-03-04T09:05:07+01:00");
    // Only the default language changes.
    EXPECT_EQ(ValueIn(out, "e:title"), "Velho|Título & <1>");
    EXPECT_EQ(ValueIn(out, "e:creator"), "Ana");
    EXPECT_EQ(ValueIn(out, "e:format"), "application/pdf");
    // Missing ones join a description of their namespace.
    EXPECT_EQ(ValueIn(out, "e:description"), "S");
    EXPECT_EQ(ValueIn(out, "p:Keywords"), "k1 k2");
    EXPECT_EQ(ValueIn(out, "b:ModifyDate"), "2024-02-29T23:59:58Z");
    EXPECT_EQ(ValueIn(out, "b:CreatorTool"), "Costurix");

    // Once equal, nothing more changes.
    EXPECT_FALSE(SyncXMPPacket(out, SomeValues()).has_value());
}

TEST(XmpSync, CrowdedPacketsAreSyncedInOnePass) {
    // A description with many prefixed attributes and many children: reading
    // its attribute list again for each name, or counting its children again
    // for each child, would take many minutes.
    constexpr int32_t kCount = 30000;
    std::string attributes;
    std::string children;
    for (int32_t i = 0; i < kCount; ++i) {
        attributes += " p" + std::to_string(i) + ":title='x'";
        children += "<q" + std::to_string(i) + ":title/>";
    }
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about=''" + attributes + ">" + children + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::optional<std::string> synced = SyncXMPPacket(packet, SomeValues());
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(ValueIn(*synced, "dc:title"), "Título & <1>");
    EXPECT_EQ(ValueIn(*synced, "p7:title"), "x");
    EXPECT_FALSE(SyncXMPPacket(*synced, SomeValues()).has_value());
}

TEST(XmpSync, NewNamespacesGetADescriptionOfTheirOwn) {
    const std::optional<std::string> synced = SyncXMPPacket(kEmptyXMPPacket, SomeValues());
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(ValueIn(*synced, "dc:title"), "Título & <1>");
    EXPECT_EQ(ValueIn(*synced, "dc:creator"), "Ana");
    EXPECT_EQ(ValueIn(*synced, "pdf:Producer"), "P 5");
    EXPECT_EQ(ValueIn(*synced, "xmp:CreateDate"), "2021-03-04T09:05:07+01:00");
    // No declaration where the packet had none.
    EXPECT_EQ(synced->rfind("<?xpacket", 0), 0u);
}

TEST(XmpSync, EntriesTheDictionaryLacksAndUnreadablePacketsAreLeftAlone) {
    TqzXmpInfoValues onlyTitle;
    onlyTitle.Title = "T";
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='Kept'/>"
        "</rdf:RDF></x:xmpmeta>";
    const std::optional<std::string> synced = SyncXMPPacket(packet, onlyTitle);
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(ValueIn(*synced, "pdf:Producer"), "Kept");
    EXPECT_EQ(ValueIn(*synced, "dc:title"), "T");
    // A value XML cannot carry leaves its property as it was.
    TqzXmpInfoValues control;
    control.Producer = std::string("bell\x07");
    EXPECT_FALSE(SyncXMPPacket(packet, control).has_value());
    for (const char* broken : {"<x:xmpmeta><unclosed>", "not xml at all", "<a/>", ""}) {
        EXPECT_FALSE(SyncXMPPacket(broken, SomeValues()).has_value()) << broken;
    }
}

}  // namespace
}  // namespace qz::component
