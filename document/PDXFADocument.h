#pragma once
// TqzPDXFADocument: the template and datasets packets of an XFA form as XML
// documents. The template is the form's design (its field elements carry a
// name attribute), the datasets its data. The catalog makes it from the
// form's /XFA and owns it; it owns both XML documents.
//
// /XFA is usually an array of packet names, each followed by a stream of
// the packet's XML; each packet is read on its own (a packet split over
// several entries of one name is joined). /XFA may also be one stream
// holding the whole XDP document, whose template and datasets elements
// are then the two trees.
//
// Update writes back only what the tree operations changed: a changed
// packet becomes a new stream after its name (or, for a single stream, the
// whole document a new /XFA stream); an untouched packet keeps its stream,
// byte for byte.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PDElement.h"
#include "platform/XmlDocument.h"

namespace qz::document {

class TqzPDDocument;

class TqzPDXFADocument : public core::TqzPDElement {
public:
    // Loads the datasets and then the template from their packet texts; an
    // empty text leaves that tree without a root. EXmlError for a packet
    // that is not XML, too large or nested too deeply.
    TqzPDXFADocument(TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     const std::string& ADataSetStream, const std::string& ATemplateStream);
    // Over a whole XDP document (/XFA as a single stream).
    static std::unique_ptr<TqzPDXFADocument> FromXdp(TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                                     const std::string& AXdp);
    ~TqzPDXFADocument() override;

    // Writes the changed packets back into /XFA of the catalog's form.
    void Update() override;

    // The document elements of the two trees; null when a packet is absent.
    platform::XmlNode GetTemplateRoot() const { return FTempRootNode; }
    platform::XmlNode GetDataSetRoot() const { return FDataRootNode; }
    bool GetTemplateChanged() const { return FTemplateChanged; }
    bool GetDataSetChanged() const { return FDataSetChanged; }

    // Names and values are 8-bit texts, compared case-sensitively. Each
    // walks the children of ARootNode (nothing for a null node).
    // The text of the child named ANodeName met last; Value unchanged when none.
    void GetNodeValue(platform::XmlNode ARootNode, const std::string& ANodeName, std::string& Value);
    // True when a node took the value.
    bool SetNodeValue(platform::XmlNode ARootNode, const std::string& ANodeName, const std::string& AValue);
    // The same with the value as UTF-8, so that any text fits.
    bool SetNodeValueUtf8(platform::XmlNode ARootNode, const std::string& ANodeName, const std::string& AValue);
    // Replaces the matching child by a new element ANewNodeName holding
    // ANewNodeValue, at the same position.
    void UpdateNodeAt(platform::XmlNode ARootNode, const std::string& ANodeName, const std::string& ANewNodeValue,
                      const std::string& ANewNodeName);
    // Renames the "field" or "exclGroup" element whose name is ANodeName.
    void SetNodeName(platform::XmlNode ARootNode, const std::string& ANodeName, const std::string& ANewNodeName);
    // Sets AAttribute to ANewValue on the "field" or "exclGroup" element
    // whose AAttribute is AValue.
    void SetAttributes(platform::XmlNode ARootNode, const std::string& AAttribute, const std::string& ANewValue,
                       const std::string& AValue);
    // The texts of the items of the template's "field" element named
    // ANodeName (a check box's on, off and neutral values), in order;
    // empty when there is no such field or it has no items.
    std::vector<std::string> GetFieldItems(const std::string& ANodeName);
    // Deletes the element named ANodeName.
    void DeleteNodeInDataSets(platform::XmlNode ARootNode, const std::string& ANodeName);
    // Deletes the "field" element whose name attribute is ANodeName.
    void DeleteNodeInTemplate(platform::XmlNode ARootNode, const std::string& ANodeName);

private:
    TqzPDXFADocument(TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement);
    // Records that the tree holding `node` changed.
    void MarkChanged(platform::XmlNode node);
    // Puts `body` in a new stream after the first `name` in the /XFA array;
    // further entries of that name (a packet that was split) go.
    void UpdateXFAObj(const std::string& name, const std::string& body);
    // Replaces a single /XFA stream with the whole document.
    void UpdateXdpStream();

    TqzPDDocument* FDocument;
    platform::XmlDocument FTemplateDoc;
    platform::XmlDocument FDataSetDoc;
    platform::XmlNode FTempRootNode;
    platform::XmlNode FDataRootNode;
    // Both trees live in FTemplateDoc, read from a single /XFA stream.
    bool FSingleStream = false;
    bool FTemplateChanged = false;
    bool FDataSetChanged = false;
};

}  // namespace qz::document
