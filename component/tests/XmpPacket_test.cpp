// The text edit that adds a custom property to an XMP packet.

#include "component/XmpPacket.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qz::component
