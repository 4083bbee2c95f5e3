/*
 * Tests the XFA model over its template and datasets XML trees: look-ups, deletion, renaming and
 * value edits by name, each setting the changed flag of the tree it touched. Through a document's
 * catalog, it then loads the /XFA entry, either as one XDP stream or as an array of name and
 * stream pairs. It checks what saves write back: untouched packets byte for byte, and a changed
 * packet as one new stream even when the file split it over many parts, in full and incremental
 * saves alike. Packets that cannot be parsed leave the catalog without an XFA model and are saved
 * as they were read.
 */
#include "document/PDXFADocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/tests/DocumentTestSupport.h"
#include "testing/PdfBuilder.h"

namespace qz::document {
namespace {

using platform::XmlNode;

// The template has two fields named b, one of them inside the subform inner, and a radio group g
// beside it.
const std::string kTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/2.8/\">"
    "<subform name=\"form1\"><field name=\"a\"><value><text/></value></field>"
    "<subform name=\"inner\"><field name=\"b\"/><exclGroup name=\"g\"/></subform>"
    "<field name=\"b\"/></subform></template>";
// In the data, element a occurs under p and again under grp, and first_name holds text and a child
// element.
const std::string kDataSets =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<p><a>one</a></p><first_name>Ann<x/></first_name><grp><a>two</a></grp><b>bee</b>"
    "</form1></xfa:data></xfa:datasets>";

// Lists the direct children by node name, adding "=name" when a name attribute is present, each
// followed by a space.
std::string Names(XmlNode node) {
    std::string names;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        names += child.NodeName() + (child.HasAttribute("name") ? '=' + child.Attribute("name") : "") + " ";
    }
    return names;
}

TEST(XFADocument, TreeOperations) {
    // The model is built from the two XML strings alone, with no document or catalog behind it.
    TqzPDXFADocument xfa(nullptr, nullptr, kDataSets, kTemplate);
    const XmlNode tmpl = xfa.GetTemplateRoot();
    const XmlNode data = xfa.GetDataSetRoot();
    ASSERT_TRUE(tmpl);
    ASSERT_TRUE(data);
    EXPECT_FALSE(xfa.GetTemplateChanged() || xfa.GetDataSetChanged());

    // The value met last in the walk wins (a match ends the walk of its own
    // list only); a missing name leaves the value.
    std::string value = "kept";
    xfa.GetNodeValue(data, "missing", value);
    EXPECT_EQ(value, "kept");
    xfa.GetNodeValue(data, "a", value);
    // The walk meets the a under p first and the a under grp last, so "two" is the value that
    // stays.
    EXPECT_EQ(value, "two");

    // Deleting field b in the template: both b fields (one per list) go, a stays.
    xfa.DeleteNodeInTemplate(tmpl, "b");
    const XmlNode form1 = tmpl.FirstChild();
    // Both b fields are gone: the one under inner and the one at the end of form1.
    EXPECT_EQ(Names(form1), "field=a subform=inner ");
    EXPECT_EQ(Names(form1.ChildAt(1)), "exclGroup=g ");
    EXPECT_TRUE(xfa.GetTemplateChanged());
    EXPECT_FALSE(xfa.GetDataSetChanged());

    // Renaming and attributes touch only field and exclGroup elements.
    xfa.SetNodeName(tmpl, "form1", "renamed");  // a subform: not renamed
    xfa.SetNodeName(tmpl, "g", "group");
    xfa.SetAttributes(tmpl, "name", "alpha", "a");
    // form1 keeps its name because SetNodeName passed over the subform.
    EXPECT_EQ(Names(tmpl), "subform=form1 ");
    EXPECT_EQ(Names(form1), "field=alpha subform=inner ");
    EXPECT_EQ(Names(form1.ChildAt(1)), "exclGroup=group ");
    // A radio group's element goes as a field's does.
    xfa.DeleteNodeInTemplate(tmpl, "group");
    EXPECT_EQ(Names(form1.ChildAt(1)), "");

    // UpdateNodeAt puts a new element at the same position; old children go.
    xfa.UpdateNodeAt(data, "first_name", "Bea", "given");
    const XmlNode record = data.FirstChild().FirstChild();
    EXPECT_EQ(Names(record), "p given grp b ");
    EXPECT_EQ(record.ChildAt(1).Text(), "Bea");
    // The one child left is the text; the old <x/> element went with the replaced element.
    EXPECT_EQ(record.ChildAt(1).ChildCount(), 1);
    EXPECT_TRUE(xfa.GetDataSetChanged());

    xfa.SetNodeValue(data, "b", "caf\xE9");  // 8-bit text in, UTF-8 in the tree
    EXPECT_EQ(record.ChildAt(3).Text(), "caf\xC3\xA9");
    xfa.GetNodeValue(data, "b", value);
    // Reading the value converts it back, so the round trip returns the 8-bit text that went in.
    EXPECT_EQ(value, "caf\xE9");

    xfa.DeleteNodeInDataSets(data, "b");
    EXPECT_EQ(Names(record), "p given grp ");

    // A null start node does nothing.
    xfa.DeleteNodeInTemplate(XmlNode(), "a");
    xfa.SetNodeValue(XmlNode(), "a", "x");
}

// A document whose form's /XFA holds `xfa` (PDF text) over the streams made
// by `add`.
class XFACatalogTest : public ::testing::Test {
protected:
    // Adds a stream with the given data and returns its object number; compress chooses whether
    // the builder compresses it.
    int32_t Packet(const std::string& data, bool compress = true) { return b_.AddStream("<< >>", data, compress); }
    std::string Ref(int32_t number) { return std::to_string(number) + " 0 R"; }
    void Load(const std::string& xfa) {
        // The /XFA value is pasted in as PDF text, so it can be a reference to one stream or an
        // array.
        b_.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA " + xfa + " >> >>");
        doc_.LoadDocument(MemoryFile(b_.Write()));
    }
    // Saves the whole file and loads the bytes into reloaded_, so the checks read what a save
    // really wrote.
    std::string SaveAndReload() {
        auto out = std::make_shared<platform::MemoryStream>();
        TqzPDSaveFlags flags;
        flags.Full = true;
        doc_.SaveDocument(*out, flags);
        saved_ = out->Bytes();
        reloaded_.LoadDocument(MemoryFile(saved_));
        return saved_;
    }
    core::TqzPDBaseObject* Xfa(TqzPDDocument& doc) {
        return doc.GetCatalog()->GetAcroFormFieldDict()->LookUp("XFA");
    }
    static std::string Data(core::TqzPDBaseObject* object) {
        if (object == nullptr || !object->IsStream()) return "<not a stream>";
        auto* stream = static_cast<core::TqzPDStream*>(object);
        stream->Reset();
        core::TqzMemoryStream out;
        out.CopyAll(*stream->GetStream());
        return out.Bytes();
    }
    // The reloaded /XFA array as "name:data" entries.
    std::vector<std::string> Packets() {
        std::vector<std::string> packets;
        auto* array = static_cast<core::TqzPDArray*>(Xfa(reloaded_));
        // Elements are read in pairs of name and stream; a last element without a partner is
        // skipped.
        for (int32_t i = 0; i + 1 < array->GetLength(); i += 2) {
            packets.push_back(TextOf(array->Get(i)) + ":" + Data(array->Get(i + 1)));
        }
        return packets;
    }

    qz::testing::PdfBuilder b_ = qz::testing::MinimalDocument(1);
    TqzPDDocument doc_;
    TqzPDDocument reloaded_;
    std::string saved_;
};

const std::string kDeclared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST_F(XFACatalogTest, UntouchedPacketsStayAndChangedOnesAreRewritten) {
    const std::string pre = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
    const int32_t p = Packet(pre);
    const int32_t t = Packet(kDeclared + kTemplate + "\n");
    const int32_t d = Packet(kDeclared + kDataSets + "\n");
    const int32_t e = Packet("</xdp:xdp>");
    Load("[(preamble) " + Ref(p) + " (template) " + Ref(t) + " (datasets) " + Ref(d) + " (postamble) " + Ref(e) +
         "]");
    TqzPDXFADocument* xfa = doc_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr);
    // A second call gives the same model, so edits made through it are what a save writes.
    EXPECT_EQ(doc_.GetCatalog()->GetPDXFADoc(), xfa);
    const std::vector<std::string> before = {"preamble:" + pre, "template:" + kDeclared + kTemplate + "\n",
                                             "datasets:" + kDeclared + kDataSets + "\n", "postamble:</xdp:xdp>"};
    SaveAndReload();
    // With nothing changed, all four packets come back byte for byte, declarations and trailing
    // newlines included.
    EXPECT_EQ(Packets(), before);

    // Only the template changes: it alone becomes a new stream, without declaration.
    xfa->DeleteNodeInTemplate(xfa->GetTemplateRoot(), "a");
    SaveAndReload();
    std::vector<std::string> after = Packets();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].rfind("template:<template xmlns=", 0), 0u) << after[1];
    EXPECT_EQ(after[1].find("name=\"a\""), std::string::npos);
    EXPECT_NE(after[1].find("name=\"b\""), std::string::npos);
    // The rewritten packet ends at its closing tag, without the newline the file had.
    EXPECT_EQ(after[1].back(), '>');
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    // The rewritten packet loads again.
    TqzPDXFADocument* again = reloaded_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetTemplateRoot().NodeName(), "template");
}

TEST_F(XFACatalogTest, IncrementalSaveCarriesTheChangedPacket) {
    const int32_t t = Packet(kTemplate);
    const int32_t d = Packet(kDataSets);
    Load("[(template) " + Ref(t) + " (datasets) " + Ref(d) + "]");
    TqzPDXFADocument* xfa = doc_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr);
    xfa->SetNodeValue(xfa->GetDataSetRoot(), "b", "new");
    auto out = std::make_shared<platform::MemoryStream>();
    TqzPDSaveFlags flags;
    flags.Incremental = true;
    doc_.SaveDocument(*out, flags);
    reloaded_.LoadDocument(MemoryFile(out->Bytes()));
    const std::vector<std::string> packets = Packets();
    ASSERT_EQ(packets.size(), 2u);
    // The untouched template keeps its exact text in the incremental save.
    EXPECT_EQ(packets[0], "template:" + kTemplate);
    EXPECT_NE(packets[1].find("<b>new</b>"), std::string::npos) << packets[1];
}

TEST_F(XFACatalogTest, SplitPacketIsJoinedAndWrittenBackAsOne) {
    // The template is cut after 40 characters and its two parts are stored as separate streams
    // under the same name, the second one uncompressed; the model reads them joined.
    const int32_t t1 = Packet(kTemplate.substr(0, 40));
    const int32_t t2 = Packet(kTemplate.substr(40), false);
    const int32_t d = Packet(kDataSets);
    Load("[(template) " + Ref(t1) + " (template) " + Ref(t2) + " (datasets) " + Ref(d) + "]");
    TqzPDXFADocument* xfa = doc_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr) << doc_.GetCatalog()->GetXFAError();
    xfa->DeleteNodeInDataSets(xfa->GetDataSetRoot(), "first_name");
    xfa->DeleteNodeInTemplate(xfa->GetTemplateRoot(), "a");
    SaveAndReload();
    const std::vector<std::string> packets = Packets();
    // Each edited packet comes back as one stream, so the two template parts became one.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].rfind("template:<template", 0), 0u);
    EXPECT_EQ(packets[0].find("name=\"a\""), std::string::npos);
    EXPECT_EQ(packets[1].rfind("datasets:<xfa:datasets", 0), 0u);
    EXPECT_EQ(packets[1].find("first_name"), std::string::npos);
}

TEST_F(XFACatalogTest, PacketSplitManyWaysIsWrittenBackInOnePass) {
    // Empty parts by the hundred thousand: taking them out one at a time
    // would move the rest of the array for each.
    constexpr int32_t kParts = 200000;
    const int32_t t = Packet(kTemplate);
    // One empty stream object is referenced by every extra part, so the file stays small while the
    // array holds 200,000 parts.
    const int32_t empty = Packet("", false);
    const int32_t d = Packet(kDataSets);
    std::string xfaArray = "[(template) " + Ref(t);
    for (int32_t i = 0; i < kParts; ++i) xfaArray += " (template) " + Ref(empty);
    Load(xfaArray + " (datasets) " + Ref(d) + "]");
    TqzPDXFADocument* xfa = doc_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr) << doc_.GetCatalog()->GetXFAError();
    xfa->DeleteNodeInTemplate(xfa->GetTemplateRoot(), "a");
    SaveAndReload();
    const std::vector<std::string> packets = Packets();
    // All the parts are joined into one template packet, and the untouched datasets packet keeps
    // its text.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].rfind("template:<template", 0), 0u);
    EXPECT_EQ(packets[0].find("name=\"a\""), std::string::npos);
    EXPECT_EQ(packets[1], "datasets:" + kDataSets);
}

TEST_F(XFACatalogTest, SingleStreamXdp) {
    const std::string xdp = kDeclared + "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config/>" + kTemplate +
                            kDataSets + "</xdp:xdp>";
    // The whole XDP is one stream, referenced directly instead of through an array.
    Load(Ref(Packet(xdp)));
    TqzPDXFADocument* xfa = doc_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr);
    EXPECT_EQ(xfa->GetTemplateRoot().NodeName(), "template");
    EXPECT_EQ(xfa->GetDataSetRoot().NodeName(), "xfa:datasets");
    SaveAndReload();
    // Unchanged, the single stream is written back exactly as read.
    EXPECT_EQ(Data(Xfa(reloaded_)), xdp);

    xfa->DeleteNodeInDataSets(xfa->GetDataSetRoot(), "b");
    SaveAndReload();
    const std::string written = Data(Xfa(reloaded_));
    // Once changed, the stream is written anew, starting with a declaration without encoding and a
    // carriage return and line feed. Parts the model does not edit, like <config/>, are kept.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\"?>\r\n<xdp:xdp", 0), 0u) << written;
    EXPECT_EQ(written.find("<b>"), std::string::npos);
    EXPECT_NE(written.find("<config/>"), std::string::npos);
}

TEST_F(XFACatalogTest, UnreadablePacketsAreLeftAsTheyStand) {
    std::string deep;
    // This builds one more nested element than kMaxXmlDepth allows.
    for (int32_t i = 0; i <= platform::kMaxXmlDepth; ++i) deep += "<n>";
    const struct {
        const char* what;
        std::string data;
        std::string extraDict;
    } cases[] = {
        {"not XML", "this is not <xml", ""},
        {"nested too deeply", deep, ""},
        {"past the size limit", std::string(static_cast<size_t>(platform::kMaxXmlBytes) + 10, ' '), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b_ = qz::testing::MinimalDocument(1);
        const int32_t t = Packet(c.data);
        Load("[(template) " + Ref(t) + "]");
        EXPECT_EQ(doc_.GetCatalog()->GetPDXFADoc(), nullptr);
        EXPECT_FALSE(doc_.GetCatalog()->GetXFAError().empty());
        // Asking again still gives null, so a packet that failed to load stays without a model on
        // a second call.
        EXPECT_EQ(doc_.GetCatalog()->GetPDXFADoc(), nullptr);
        SaveAndReload();
        // The saved packet keeps the data's full length, so it was written as it was read.
        EXPECT_EQ(Data(static_cast<core::TqzPDArray*>(Xfa(reloaded_))->Get(1)).size(), c.data.size());
    }

    // A /Length far beyond the file: the packet is what the file holds.
    b_ = qz::testing::MinimalDocument(1);
    const int32_t t = b_.AddStream("<< /Length 1000000000 >>", kTemplate);
    Load("[(template) " + Ref(t) + "]");
    // Only the absence of a fatal failure is checked; the call may give a model or null.
    EXPECT_NO_FATAL_FAILURE(doc_.GetCatalog()->GetPDXFADoc());
}

}  // namespace
}  // namespace qz::document
