#pragma once
// The platform's XML document: a DOM loaded from bytes and saved back to
// bytes, used for XMP metadata and XFA form packets. XmlDocument owns the
// whole tree; an XmlNode is a borrowed handle into it, valid while its
// document lives and the node is not deleted.
//
// A node's children are every node under it in document order: elements,
// text ("#text"), CDATA ("#cdata-section"), comments ("#comment") and
// processing instructions (named by their target). Whitespace that only
// indents between elements is not kept; whitespace that is an element's
// whole content is.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"

namespace qz::platform {

// Raised on XML that cannot be loaded and on operations a node cannot do.
class EXmlError : public Exception {
public:
    using Exception::Exception;
};

// The largest XML text loaded: real XMP and XFA packets (a few MB for the
// largest forms) are well below it.
inline constexpr int64_t kMaxXmlBytes = int64_t{32} * 1024 * 1024;
// The most markup ("<") a text may hold: each becomes a tree node of some
// 64 bytes (plus the text beside it), so tiny elements packed into the
// largest text would otherwise cost gigabytes; real packets have far fewer.
inline constexpr int64_t kMaxXmlMarkup = 2'000'000;
// The deepest element nesting loaded: real packets nest a few dozen levels;
// callers walk the tree recursively.
inline constexpr int32_t kMaxXmlDepth = 256;

inline constexpr const char* kXmlMalformedMessage = "The XML text is not well formed";
inline constexpr const char* kXmlTooLargeMessage = "The XML text is too large";
inline constexpr const char* kXmlTooManyNodesMessage = "The XML text holds too many elements";
inline constexpr const char* kXmlTooDeepMessage = "The XML elements are nested too deeply";
inline constexpr const char* kXmlIndexMessage = "XML child index out of range";
inline constexpr const char* kXmlNotChildMessage = "The XML node is not a child of this node";
inline constexpr const char* kXmlNullNodeMessage = "Operation on an empty XML node";

class XmlNode {
public:
    XmlNode() = default;

    bool IsNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    bool IsElement() const;
    bool operator==(const XmlNode& other) const { return node_ == other.node_; }
    // For tables keyed by node.
    struct Hash {
        size_t operator()(const XmlNode& node) const noexcept { return std::hash<const void*>()(node.node_); }
    };

    // Element name with its prefix ("rdf:Description"), or "#text" and the like.
    std::string NodeName() const;

    // Counting and indexing walk the list (linear in it); whole lists are
    // walked with FirstChild and NextSibling.
    int32_t ChildCount() const;
    bool HasChildNodes() const;
    // Raises EXmlError when the index is out of range.
    XmlNode ChildAt(int32_t index) const;
    // Null at the end of the list.
    XmlNode FirstChild() const;
    XmlNode NextSibling() const;
    // Deletes the child and everything under it; handles to them dangle.
    void DeleteChildAt(int32_t index);
    // Adds a new element at the index (0..ChildCount) and returns it.
    XmlNode AddChildElement(const std::string& name, int32_t index);
    XmlNode AppendChildElement(const std::string& name);
    // Adds a new element just before `child`, which must be one of this
    // node's children.
    XmlNode InsertChildElementBefore(const std::string& name, XmlNode child);
    // Deletes `child` (one of this node's children) and everything under it.
    void RemoveChild(XmlNode child);
    XmlNode Parent() const;

    // The text of a text-like node, or of an element all the text under it
    // in document order.
    std::string Text() const;
    // On an element: replaces its children with one text node (or none for
    // the empty text). On a text-like node: sets its value.
    void SetText(const std::string& text);

    bool HasAttribute(const std::string& name) const;
    // The empty text when the attribute is missing.
    std::string Attribute(const std::string& name) const;
    // Adds the attribute when missing.
    void SetAttribute(const std::string& name, const std::string& value);
    void RemoveAttribute(const std::string& name);
    // Name and value of every attribute, in document order.
    std::vector<std::pair<std::string, std::string>> Attributes() const;

private:
    friend class XmlDocument;
    explicit XmlNode(void* node) : node_(node) {}
    void* Checked() const;
    void* node_ = nullptr;
};

class XmlDocument {
public:
    // An empty document of XML version "1.0".
    XmlDocument();
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Replaces the tree with the one in `bytes` (UTF-8, UTF-16 with a mark,
    // or the encoding its declaration names). Raises EXmlError on malformed,
    // too large, too crowded or too deeply nested text; the tree is then
    // empty.
    void LoadFromBytes(std::string_view bytes);
    // "<?xml version="1.0"?>" CR LF, the tree in UTF-8 without added
    // indentation, CR LF.
    std::string SaveToBytes() const;

    // The root element; a null node when the document has none.
    XmlNode DocumentElement() const;
    // Replaces the whole tree with a new root element of that name.
    XmlNode CreateDocumentElement(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qz::platform
