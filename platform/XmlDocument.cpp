/*
 * Wraps pugixml behind XmlNode handles and an XmlDocument that owns a pugi::xml_document through
 * Impl. An XmlNode holds only an opaque pointer to pugixml's node, turned back into a
 * pugi::xml_node on each call by AsNode. Checked makes most operations throw on a null handle.
 * Handles refer to nodes the document owns, so a reset or a removal leaves earlier handles
 * unusable. LoadFromBytes adds limits on size, markup, depth and structure to pugixml's parse, and
 * resets the document on every failure. SaveToBytes writes compact UTF-8 after its own
 * declaration.
 */
#include "platform/XmlDocument.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <pugixml.hpp>

namespace qz::platform {

namespace {

pugi::xml_node AsNode(void* node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node));
}

void* Handle(pugi::xml_node node) { return node.internal_object(); }

bool IsTextLike(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The next node after `node` in document order that still lies under `root`.
pugi::xml_node NextUnder(pugi::xml_node node, pugi::xml_node root, int32_t& depth) {
    // Descends first; leaving a subtree climbs back and lowers depth. Tracing root > A > B: from
    // root, A at depth 1; from A, B at depth 2; from B, it climbs to A (1) and root (0) and
    // returns empty.
    if (node.first_child()) {
        ++depth;
        return node.first_child();
    }
    while (node && node != root) {
        if (node.next_sibling()) return node.next_sibling();
        node = node.parent();
        --depth;
    }
    return {};
}

// Appends pugixml's output chunks to the caller's string for SaveToBytes.
class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override {
        out_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& out_;
};

}  // namespace

struct XmlDocument::Impl {
    pugi::xml_document doc;
};

void* XmlNode::Checked() const {
    if (node_ == nullptr) throw EXmlError(kXmlNullNodeMessage);
    return node_;
}

bool XmlNode::IsElement() const {
    return node_ != nullptr && AsNode(node_).type() == pugi::node_element;
}

std::string XmlNode::NodeName() const {
    const pugi::xml_node node = AsNode(Checked());
    // Text, CDATA, comment and document nodes get DOM-style names; every other type returns
    // pugixml's name.
    switch (node.type()) {
        case pugi::node_pcdata: return "#text";
        case pugi::node_cdata: return "#cdata-section";
        case pugi::node_comment: return "#comment";
        case pugi::node_document: return "#document";
        default: return node.name();
    }
}

// Counts every child node, text and comments included, by walking the sibling list.
int32_t XmlNode::ChildCount() const {
    int32_t count = 0;
    for (pugi::xml_node child = AsNode(Checked()).first_child(); child; child = child.next_sibling())
        ++count;
    return count;
}

bool XmlNode::HasChildNodes() const { return static_cast<bool>(AsNode(Checked()).first_child()); }

XmlNode XmlNode::FirstChild() const {
    const pugi::xml_node child = AsNode(Checked()).first_child();
    return child ? XmlNode(Handle(child)) : XmlNode();
}

XmlNode XmlNode::NextSibling() const {
    const pugi::xml_node next = AsNode(Checked()).next_sibling();
    return next ? XmlNode(Handle(next)) : XmlNode();
}

XmlNode XmlNode::ChildAt(int32_t index) const {
    // A negative index throws the index error even on a null handle, because Checked is reached
    // only inside this branch.
    if (index >= 0) {
        int32_t i = 0;
        for (pugi::xml_node child = AsNode(Checked()).first_child(); child;
             child = child.next_sibling(), ++i)
            if (i == index) return XmlNode(Handle(child));
    }
    throw EXmlError(kXmlIndexMessage);
}

void XmlNode::DeleteChildAt(int32_t index) { RemoveChild(ChildAt(index)); }

void XmlNode::RemoveChild(XmlNode child) {
    // Comparing parents rejects a node from elsewhere in the tree or from another document.
    if (child.IsNull() || AsNode(child.node_).parent() != AsNode(Checked())) throw EXmlError(kXmlNotChildMessage);
    AsNode(node_).remove_child(AsNode(child.node_));
}

namespace {

// The document node is accepted too, so a root element can be added under it.
pugi::xml_node ElementHolder(void* node) {
    pugi::xml_node self = AsNode(node);
    if (self.type() != pugi::node_element && self.type() != pugi::node_document)
        throw EXmlError("Only an element can hold child elements");
    return self;
}

void* Named(pugi::xml_node added, const std::string& name) {
    // An empty node back from append or insert means pugixml refused to add it.
    if (!added) throw EXmlError("The XML element cannot be added here");
    added.set_name(name.c_str());
    return Handle(added);
}

}  // namespace

XmlNode XmlNode::AddChildElement(const std::string& name, int32_t index) {
    pugi::xml_node self = ElementHolder(Checked());
    const int32_t count = ChildCount();
    // The index counts all child nodes, not just elements. With 3 children, index 3 appends and
    // index 1 inserts before the second.
    if (index < 0 || index > count) throw EXmlError(kXmlIndexMessage);
    if (index == count) return XmlNode(Named(self.append_child(pugi::node_element), name));
    return XmlNode(Named(self.insert_child_before(pugi::node_element, AsNode(ChildAt(index).node_)), name));
}

XmlNode XmlNode::AppendChildElement(const std::string& name) {
    return XmlNode(Named(ElementHolder(Checked()).append_child(pugi::node_element), name));
}

XmlNode XmlNode::InsertChildElementBefore(const std::string& name, XmlNode child) {
    pugi::xml_node self = ElementHolder(Checked());
    if (child.IsNull() || AsNode(child.node_).parent() != self) throw EXmlError(kXmlNotChildMessage);
    return XmlNode(Named(self.insert_child_before(pugi::node_element, AsNode(child.node_)), name));
}

XmlNode XmlNode::Parent() const {
    const pugi::xml_node parent = AsNode(Checked()).parent();
    return parent ? XmlNode(Handle(parent)) : XmlNode();
}

std::string XmlNode::Text() const {
    const pugi::xml_node root = AsNode(Checked());
    // A node that is not a container returns its own value. Containers join the text and CDATA of
    // every descendant in document order, leaving out comments.
    if (root.type() != pugi::node_element && root.type() != pugi::node_document)
        return root.value();
    std::string text;
    int32_t depth = 0;
    for (pugi::xml_node node = NextUnder(root, root, depth); node; node = NextUnder(node, root, depth))
        if (IsTextLike(node)) text += node.value();
    return text;
}

void XmlNode::SetText(const std::string& text) {
    pugi::xml_node node = AsNode(Checked());
    if (node.type() != pugi::node_element) {
        if (!node.set_value(text.c_str())) throw EXmlError("This XML node holds no text");
        return;
    }
    while (node.first_child()) node.remove_child(node.first_child());
    if (!text.empty()) node.append_child(pugi::node_pcdata).set_value(text.c_str());
}

bool XmlNode::HasAttribute(const std::string& name) const {
    return static_cast<bool>(AsNode(Checked()).attribute(name.c_str()));
}

std::string XmlNode::Attribute(const std::string& name) const {
    return AsNode(Checked()).attribute(name.c_str()).value();
}

void XmlNode::SetAttribute(const std::string& name, const std::string& value) {
    pugi::xml_node node = AsNode(Checked());
    if (node.type() != pugi::node_element) throw EXmlError("Only an element has attributes");
    pugi::xml_attribute attribute = node.attribute(name.c_str());
    // An existing attribute is reused, so setting it never adds a duplicate.
    if (!attribute) attribute = node.append_attribute(name.c_str());
    attribute.set_value(value.c_str());
}

void XmlNode::RemoveAttribute(const std::string& name) {
    AsNode(Checked()).remove_attribute(name.c_str());
}

std::vector<std::pair<std::string, std::string>> XmlNode::Attributes() const {
    std::vector<std::pair<std::string, std::string>> result;
    for (pugi::xml_attribute a = AsNode(Checked()).first_attribute(); a; a = a.next_attribute())
        result.emplace_back(a.name(), a.value());
    return result;
}

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

void XmlDocument::LoadFromBytes(std::string_view bytes) {
    // Reset before the checks, so any failure leaves an empty document rather than the previous
    // one.
    impl_->doc.reset();
    if (static_cast<int64_t>(bytes.size()) > kMaxXmlBytes) throw EXmlError(kXmlTooLargeMessage);
    // Elements, comments, CDATA and processing instructions all begin with '<'. Counting it bounds
    // the number of nodes before parsing, over-counting closing tags.
    if (std::count(bytes.begin(), bytes.end(), '<') > kMaxXmlMarkup) throw EXmlError(kXmlTooManyNodesMessage);
    // Comments and processing instructions are kept so a saved tree loses
    // nothing but indentation.
    constexpr unsigned kOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                  pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    // parse_ws_pcdata_single keeps whitespace-only text only when it is a node's sole child.
    const pugi::xml_parse_result result =
        impl_->doc.load_buffer(bytes.data(), bytes.size(), kOptions, pugi::encoding_auto);
    if (!result) {
        impl_->doc.reset();
        throw EXmlError(std::string(kXmlMalformedMessage) + ": " + result.description() +
                        " at byte " + std::to_string(result.offset));
    }
    const pugi::xml_node root = impl_->doc;
    // The parser takes several root elements; a document has exactly one.
    // (Stray text beside the root is dropped by the parser and tolerated.)
    int32_t elements = 0;
    // Comments and processing instructions may stand beside the root. Text, or a second element,
    // fails.
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) ++elements;
        if (IsTextLike(child) || elements > 1) {
            impl_->doc.reset();
            throw EXmlError(std::string(kXmlMalformedMessage) + ": content beside the root element");
        }
    }
    int32_t depth = 0;
    for (pugi::xml_node node = NextUnder(root, root, depth); node; node = NextUnder(node, root, depth)) {
        if (depth > kMaxXmlDepth) {
            impl_->doc.reset();
            throw EXmlError(kXmlTooDeepMessage);
        }
        // The parser takes an attribute twice; XML does not, and an edit of
        // the first would leave the second to contradict it. A set of its
        // own per element: clearing a large one costs its size each time.
        if (!node.first_attribute() || !node.first_attribute().next_attribute()) continue;
        // The views point at names inside the document and stay valid until its reset below.
        std::unordered_set<std::string_view> names;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            if (!names.insert(a.name()).second) {
                // Built before the reset because a.name() points into memory the reset releases.
                const std::string message = std::string(kXmlMalformedMessage) + ": attribute " + a.name() + " given twice";
                impl_->doc.reset();
                throw EXmlError(message);
            }
        }
    }
}

std::string XmlDocument::SaveToBytes() const {
    // The declaration and line ends are written here; format_no_declaration stops pugixml adding
    // its own, and format_raw writes no indentation.
    std::string out = "<?xml version=\"1.0\"?>\r\n";
    StringWriter writer(out);
    impl_->doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    out += "\r\n";
    return out;
}

XmlNode XmlDocument::DocumentElement() const {
    const pugi::xml_node element = impl_->doc.document_element();
    return element ? XmlNode(Handle(element)) : XmlNode();
}

XmlNode XmlDocument::CreateDocumentElement(const std::string& name) {
    // Discards the whole existing tree, so earlier handles into it become unusable.
    impl_->doc.reset();
    pugi::xml_node element = impl_->doc.append_child(pugi::node_element);
    element.set_name(name.c_str());
    return XmlNode(Handle(element));
}

}  // namespace qz::platform
