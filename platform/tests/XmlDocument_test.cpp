#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

using namespace qz::platform;

TEST(XmlDocument, LoadsWalksEditsAndSaves) {
    XmlDocument doc;
    doc.LoadFromBytes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<root xmlns:x=\"urn:x\">\n  <x:a k=\"1\">one</x:a>\n  <b> </b>\n  <!--note-->\n"
        "  <c>t<d>u</d>v</c>\n</root>\n");
    XmlNode root = doc.DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.NodeName(), "root");
    // Indentation between elements is dropped; the comment stays.
    ASSERT_EQ(root.ChildCount(), 4);
    EXPECT_EQ(root.ChildAt(0).NodeName(), "x:a");
    EXPECT_EQ(root.ChildAt(0).Attribute("k"), "1");
    EXPECT_EQ(root.ChildAt(0).Attribute("missing"), "");
    EXPECT_FALSE(root.ChildAt(0).HasAttribute("missing"));
    EXPECT_EQ(root.ChildAt(0).Text(), "one");
    EXPECT_EQ(root.ChildAt(0).ChildAt(0).NodeName(), "#text");
    // A whitespace-only value is data and survives.
    EXPECT_EQ(root.ChildAt(1).Text(), " ");
    EXPECT_EQ(root.ChildAt(2).NodeName(), "#comment");
    EXPECT_EQ(root.ChildAt(3).Text(), "tuv");
    EXPECT_TRUE(root.ChildAt(3).HasChildNodes());

    root.ChildAt(0).SetText("a<&>\"b");
    root.ChildAt(0).SetAttribute("k", "2");
    root.ChildAt(0).SetAttribute("new", "x&y");
    root.DeleteChildAt(2);
    XmlNode added = root.AddChildElement("e", 1);
    added.SetText("ins");
    root.AppendChildElement("z");

    const std::string saved = doc.SaveToBytes();
    EXPECT_EQ(saved,
              "<?xml version=\"1.0\"?>\r\n"
              "<root xmlns:x=\"urn:x\"><x:a k=\"2\" new=\"x&amp;y\">a&lt;&amp;&gt;\"b</x:a><e>ins</e>"
              "<b> </b><c>t<d>u</d>v</c><z/></root>\r\n");

    // What was saved loads back to the same tree.
    XmlDocument again;
    again.LoadFromBytes(saved);
    EXPECT_EQ(again.SaveToBytes(), saved);
    EXPECT_EQ(again.DocumentElement().ChildAt(0).Text(), "a<&>\"b");
}

namespace {
std::string Nested(int32_t depth) {
    std::string text;
    for (int32_t i = 0; i < depth; ++i) text += "<n>";
    for (int32_t i = 0; i < depth; ++i) text += "</n>";
    return text;
}
}  // namespace

TEST(XmlDocument, RejectsBadInputWithClearErrors) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", kXmlMalformedMessage},
        {"not xml at all", kXmlMalformedMessage},
        {"<a><b></a>", kXmlMalformedMessage},
        {"<a/><b/>", kXmlMalformedMessage},
        {"<a><b x='1' y='2' x='3'/></a>", kXmlMalformedMessage},
        {Nested(kMaxXmlDepth + 1), kXmlTooDeepMessage},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        try {
            doc.LoadFromBytes(c.text);
            ADD_FAILURE() << "loaded: " << c.text.substr(0, 40);
        } catch (const EXmlError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_FALSE(doc.DocumentElement());
    }
    // Exactly the limit loads.
    XmlDocument doc;
    EXPECT_NO_THROW(doc.LoadFromBytes(Nested(kMaxXmlDepth)));

    // Too much markup for its size is refused before parsing.
    std::string crowded = "<r>";
    for (int64_t i = 0; i < kMaxXmlMarkup; ++i) crowded += "<a/>";
    crowded += "</r>";
    try {
        doc.LoadFromBytes(crowded);
        ADD_FAILURE() << "loaded a crowded text";
    } catch (const EXmlError& e) {
        EXPECT_STREQ(e.what(), kXmlTooManyNodesMessage);
    }
    // Over the size limit is refused before parsing.
    std::string big(static_cast<size_t>(kMaxXmlBytes) + 1, ' ');
    big.replace(0, 3, "<a>");
    EXPECT_THROW(doc.LoadFromBytes(big), EXmlError);
}

TEST(XmlDocument, NodeMisuseRaisesInsteadOfCrashing) {
    XmlDocument doc;
    XmlNode root = doc.CreateDocumentElement("r");
    EXPECT_EQ(doc.SaveToBytes(), "<?xml version=\"1.0\"?>\r\n<r/>\r\n");
    EXPECT_THROW(root.ChildAt(0), EXmlError);
    EXPECT_THROW(root.ChildAt(-1), EXmlError);
    EXPECT_THROW(root.DeleteChildAt(0), EXmlError);
    EXPECT_THROW(root.AddChildElement("x", 2), EXmlError);
    EXPECT_THROW(XmlNode().NodeName(), EXmlError);
    root.SetText("v");
    EXPECT_THROW(root.ChildAt(0).AddChildElement("x", 0), EXmlError);
    EXPECT_THROW(root.ChildAt(0).SetAttribute("a", "b"), EXmlError);
}

TEST(XmlDocument, ReadsLatin1AndUtf16Declarations) {
    XmlDocument doc;
    doc.LoadFromBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>");
    EXPECT_EQ(doc.DocumentElement().Text(), "caf\xC3\xA9");
    const std::string utf16("\xFF\xFE<\0a\0/\0>\0", 10);
    doc.LoadFromBytes(utf16);
    EXPECT_EQ(doc.DocumentElement().NodeName(), "a");
}

TEST(XmlDocument, SiblingWalkInsertBeforeAndRemove) {
    XmlDocument doc;
    doc.LoadFromBytes("<r><a/><b/><c/></r>");
    XmlNode root = doc.DocumentElement();
    XmlNode b = root.FirstChild().NextSibling();
    EXPECT_EQ(b.NodeName(), "b");
    EXPECT_FALSE(b.HasChildNodes());
    root.InsertChildElementBefore("n", b).SetText("1");
    root.RemoveChild(b);
    std::string names;
    for (XmlNode n = root.FirstChild(); n; n = n.NextSibling()) names += n.NodeName();
    EXPECT_EQ(names, "anc");
    // A node of another parent is refused.
    XmlNode a = root.FirstChild();
    EXPECT_THROW(a.RemoveChild(root.ChildAt(2)), EXmlError);
    EXPECT_THROW(a.InsertChildElementBefore("x", root.ChildAt(2)), EXmlError);
    EXPECT_THROW(root.RemoveChild(XmlNode()), EXmlError);
}
