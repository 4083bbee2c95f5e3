#include "component/XmpPacket.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/XmlDocument.h"

namespace qz::component {

namespace {

struct SchemaEntry {
    std::string_view Prefix;
    std::string_view Namespace;
};

constexpr std::array<SchemaEntry, 6> kSchemas{{
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
}};

const SchemaEntry& Schema(TqzCustomInfoSchema schema) {
    const auto index = static_cast<size_t>(schema);
    return kSchemas[index < kSchemas.size() ? index : 0];
}

bool IsNameStart(unsigned char c) {
    // Bytes of multi-byte UTF-8 letters are let through: XML names may hold them.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsXmlName(std::string_view name) {
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name) {
        if (!IsNameChar(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Where a new description goes: after the start tag that holds the iX
// declaration, else after the RDF element's start tag (a packet from another
// program rarely declares iX, and text before rdf:RDF is outside the RDF),
// else after the first tag of the packet.
size_t NewDescriptionPosition(const std::string& packet) {
    size_t start = packet.find("xmlns:iX=");
    if (start == std::string::npos) start = packet.find("<rdf:RDF");
    if (start == std::string::npos) start = 0;
    const size_t close = packet.find('>', start);
    return close == std::string::npos ? packet.size() : close + 1;
}

// How many elements and attributes of `text` are named `qualified`; -1 for
// text that is not XML.
int64_t CountProperty(std::string_view text, const std::string& qualified) {
    platform::XmlDocument document;
    try {
        document.LoadFromBytes(text);
    } catch (const platform::EXmlError&) {
        return -1;
    }
    int64_t count = 0;
    // Depth first without recursion; the loaded tree's depth is bounded.
    std::vector<platform::XmlNode> pending{document.DocumentElement()};
    while (!pending.empty()) {
        const platform::XmlNode node = pending.back();
        pending.pop_back();
        if (!node || !node.IsElement()) continue;
        if (node.NodeName() == qualified) ++count;
        if (node.HasAttribute(qualified)) ++count;
        for (platform::XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
            pending.push_back(child);
        }
    }
    return count;
}

size_t DecimalDigits(size_t value) {
    size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The "bytes='" count of the packet header set to the length of the packet.
// Only inside the header: the same letters elsewhere are text or markup.
void SetByteCount(std::string& packet) {
    static constexpr std::string_view kBytes = "bytes='";
    const size_t header = packet.find("<?xpacket");
    if (header == std::string::npos) return;
    const size_t headerEnd = packet.find("?>", header);
    const size_t at = packet.find(kBytes, header);
    if (headerEnd == std::string::npos || at == std::string::npos || at > headerEnd) return;
    const size_t first = at + kBytes.size();
    const size_t end = packet.find('\'', first);
    if (end == std::string::npos || end > headerEnd) return;
    // The count includes its own digits.
    const size_t rest = packet.size() - (end - first);
    size_t length = rest + 1;
    while (rest + DecimalDigits(length) != length) length = rest + DecimalDigits(length);
    packet.replace(first, end - first, std::to_string(length));
}

}  // namespace

std::string_view SchemaPrefix(TqzCustomInfoSchema schema) { return Schema(schema).Prefix; }
std::string_view SchemaNamespace(TqzCustomInfoSchema schema) { return Schema(schema).Namespace; }

std::string EscapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    throw EXmpPropertyError(kXmpBadValueMessage);
                }
                out += c;
        }
    }
    return out;
}

std::string UpdateXMPPacket(std::string packet, TqzCustomInfoSchema schema, std::string_view name,
                            std::string_view value) {
    if (!IsXmlName(name)) throw EXmpPropertyError(kXmpBadNameMessage);
    const std::string escaped = EscapeXmlText(value);
    const std::string prefix(SchemaPrefix(schema));
    const std::string qualified = prefix + ":" + std::string(name);
    const std::string element = "<" + qualified + ">" + escaped + "</" + qualified + ">\r\n";
    const auto withDescription = [&](std::string text) {
        const std::string description = "\r\n\r\n<rdf:Description about=''\r\nxmlns:" + prefix + "='" +
                                        std::string(SchemaNamespace(schema)) + "'>\r\n" + element +
                                        "</rdf:Description>\r\n";
        text.insert(NewDescriptionPosition(text), description);
        return text;
    };

    std::string updated;
    size_t at = packet.find("<" + prefix + ":");
    if (at != std::string::npos) {
        updated = packet;
        updated.insert(at, element);
    } else if ((at = packet.find(prefix + ":")) != std::string::npos) {
        updated = packet;
        updated.insert(at, qualified + "='" + escaped + "' ");
    } else {
        updated = withDescription(packet);
    }
    // The text search can land inside a value, a comment or a section that
    // is not markup. In a packet that is XML the property must end up as
    // markup and the packet stay XML: else it gets a description of its own,
    // and a packet with no place for one is refused.
    if (const int64_t before = CountProperty(packet, qualified); before >= 0) {
        if (CountProperty(updated, qualified) != before + 1) {
            updated = withDescription(packet);
            if (CountProperty(updated, qualified) != before + 1) throw EXmpPropertyError(kXmpNoPlaceMessage);
        }
    }
    SetByteCount(updated);
    return updated;
}

// ---- keeping the packet in step with the information dictionary ----

namespace {

using platform::XmlNode;

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\"?>\r\n";

std::string_view PrefixOf(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view LocalOf(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The prefix an attribute declares ("" for the default namespace), or none.
std::optional<std::string_view> DeclaredPrefix(std::string_view attribute) {
    if (attribute == "xmlns") return std::string_view();
    if (PrefixOf(attribute) == "xmlns" && !LocalOf(attribute).empty()) return LocalOf(attribute);
    return std::nullopt;
}

// Resolves prefixes to namespaces. Each element's declarations are read into
// a table once: an element may hold many attributes over many names to
// resolve, and reading its attribute list again for each name would take
// time growing with their product.
class Namespaces {
public:
    // The namespace `prefix` stands for at `node`: the nearest declaration on
    // it or its ancestors (the tree's depth is bounded when it is loaded).
    // Valid until the next call.
    std::string_view Of(XmlNode node, std::string_view prefix) {
        FKey.assign(prefix);
        for (XmlNode at = node; at && at.IsElement(); at = at.Parent()) {
            const Declarations& declared = DeclaredAt(at);
            if (const auto found = declared.find(FKey); found != declared.end()) return found->second;
        }
        return {};
    }

    bool IsElement(XmlNode node, std::string_view ns, std::string_view local) {
        if (!node.IsElement()) return false;
        const std::string name = node.NodeName();
        return LocalOf(name) == local && Of(node, PrefixOf(name)) == ns;
    }

    // Attribute `name` of `element` was set to `value`; as with a lookup, the
    // first attribute of a name is the one set.
    void AttributeSet(XmlNode element, std::string_view name, const std::string& value) {
        const std::optional<std::string_view> prefix = DeclaredPrefix(name);
        const auto table = FDeclared.find(element);
        if (prefix && table != FDeclared.end()) table->second[std::string(*prefix)] = value;
    }

    // The tables of `node` and the nodes under it go before they are deleted:
    // a new node may take a deleted one's place.
    void Forget(XmlNode node) {
        std::vector<XmlNode> pending{node};
        while (!pending.empty()) {
            const XmlNode at = pending.back();
            pending.pop_back();
            FDeclared.erase(at);
            for (XmlNode child = at.FirstChild(); child; child = child.NextSibling()) pending.push_back(child);
        }
    }

private:
    using Declarations = std::unordered_map<std::string, std::string>;

    const Declarations& DeclaredAt(XmlNode element) {
        const auto [table, added] = FDeclared.try_emplace(element);
        if (added) {
            for (const auto& [name, value] : element.Attributes()) {
                if (const std::optional<std::string_view> prefix = DeclaredPrefix(name)) {
                    table->second.try_emplace(std::string(*prefix), value);
                }
            }
        }
        return table->second;
    }

    std::unordered_map<XmlNode, Declarations, XmlNode::Hash> FDeclared;
    std::string FKey;
};

// Walked as a list: indexing each child would walk the list again, which a
// packet of many children turns into a hang.
std::vector<XmlNode> ElementChildren(XmlNode node) {
    std::vector<XmlNode> children;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (child.IsElement()) children.push_back(child);
    }
    return children;
}

// rdf:RDF: the root, or an element below it (x:xmpmeta holds it).
XmlNode FindRdf(XmlNode root) {
    Namespaces namespaces;
    std::vector<XmlNode> level{root};
    // The RDF element sits at most a few levels down; wrappers deeper than
    // this are not XMP.
    constexpr int32_t kRdfSearchDepth = 4;
    for (int32_t depth = 0; depth < kRdfSearchDepth && !level.empty(); ++depth) {
        std::vector<XmlNode> next;
        for (XmlNode node : level) {
            if (namespaces.IsElement(node, kRdfNamespace, "RDF")) return node;
            for (XmlNode child : ElementChildren(node)) next.push_back(child);
        }
        level = std::move(next);
    }
    return {};
}

enum class ValueKind : uint8_t { Simple, LangAlt, Seq };

struct SyncedProperty {
    std::string_view Namespace;
    std::string_view Prefix;  // used when the packet declares the namespace nowhere
    std::string_view Name;
    ValueKind Kind;
    const std::string* Value;
};

class PacketSync {
public:
    explicit PacketSync(XmlNode rdf) : FRdf(rdf), FRdfPrefix(PrefixOf(rdf.NodeName())) {}

    // Makes the property equal to its value; True when the packet changed.
    bool Sync(const SyncedProperty& property) {
        bool found = false;
        bool changed = false;
        for (XmlNode description : Descriptions()) {
            for (const auto& [name, value] : description.Attributes()) {
                if (LocalOf(name) != property.Name || PrefixOf(name).empty() ||
                    FNamespaces.Of(description, PrefixOf(name)) != property.Namespace) {
                    continue;
                }
                found = true;
                if (value != *property.Value) {
                    description.SetAttribute(name, *property.Value);
                    FNamespaces.AttributeSet(description, name, *property.Value);
                    changed = true;
                }
            }
            for (XmlNode element : ElementChildren(description)) {
                if (!FNamespaces.IsElement(element, property.Namespace, property.Name)) continue;
                found = true;
                if (ReadValue(element, property.Kind) != *property.Value) {
                    WriteValue(element, property.Kind, *property.Value);
                    changed = true;
                }
            }
        }
        if (found) return changed;
        AddProperty(property);
        return true;
    }

private:
    std::string Rdf(std::string_view local) const {
        return FRdfPrefix.empty() ? std::string(local) : FRdfPrefix + ":" + std::string(local);
    }

    std::vector<XmlNode> Descriptions() {
        std::vector<XmlNode> result;
        for (XmlNode child : ElementChildren(FRdf)) {
            if (FNamespaces.IsElement(child, kRdfNamespace, "Description")) result.push_back(child);
        }
        return result;
    }

    // The rdf:Alt, rdf:Seq or rdf:Bag under a property; null when it has none.
    XmlNode Container(XmlNode property) {
        for (XmlNode child : ElementChildren(property)) {
            const std::string name = child.NodeName();
            const std::string_view local = LocalOf(name);
            if ((local == "Alt" || local == "Seq" || local == "Bag") &&
                FNamespaces.Of(child, PrefixOf(name)) == kRdfNamespace) {
                return child;
            }
        }
        return {};
    }

    std::vector<XmlNode> Items(XmlNode container) {
        std::vector<XmlNode> items;
        for (XmlNode child : ElementChildren(container)) {
            if (FNamespaces.IsElement(child, kRdfNamespace, "li")) items.push_back(child);
        }
        return items;
    }

    static XmlNode DefaultItem(const std::vector<XmlNode>& items) {
        for (XmlNode item : items) {
            if (item.Attribute("xml:lang") == "x-default") return item;
        }
        return {};
    }

    std::string ReadValue(XmlNode property, ValueKind kind) {
        const XmlNode container = Container(property);
        if (kind == ValueKind::Simple || !container) return property.Text();
        const std::vector<XmlNode> items = Items(container);
        if (kind == ValueKind::LangAlt) {
            const XmlNode item = DefaultItem(items);
            return item ? item.Text() : items.empty() ? std::string() : items.front().Text();
        }
        // Several authors read as the one text they are joined into.
        std::string joined;
        for (XmlNode item : items) joined += (joined.empty() ? "" : ", ") + item.Text();
        return joined;
    }

    void WriteValue(XmlNode property, ValueKind kind, const std::string& value) {
        // What lies under the property may be deleted.
        for (XmlNode child = property.FirstChild(); child; child = child.NextSibling()) FNamespaces.Forget(child);
        if (kind == ValueKind::Simple) {
            property.SetText(value);
            return;
        }
        XmlNode container = Container(property);
        if (kind == ValueKind::LangAlt && container) {
            // Only the default text changes: other languages are kept.
            const std::vector<XmlNode> items = Items(container);
            XmlNode item = DefaultItem(items);
            if (!item) {
                item = container.AddChildElement(Rdf("li"), 0);
                item.SetAttribute("xml:lang", "x-default");
            }
            item.SetText(value);
            return;
        }
        property.SetText("");
        FillContainer(property, kind, value);
    }

    void FillContainer(XmlNode property, ValueKind kind, const std::string& value) const {
        XmlNode container = property.AppendChildElement(Rdf(kind == ValueKind::LangAlt ? "Alt" : "Seq"));
        XmlNode item = container.AppendChildElement(Rdf("li"));
        if (kind == ValueKind::LangAlt) item.SetAttribute("xml:lang", "x-default");
        item.SetText(value);
    }

    void AddProperty(const SyncedProperty& property) {
        XmlNode target;
        std::string prefix;
        for (XmlNode description : Descriptions()) {
            for (const auto& [name, value] : description.Attributes()) {
                // Only a declaration of a plain prefix: a name like
                // "xmlns:a:b" declares nothing an element could use.
                if (PrefixOf(name) == "xmlns" && IsXmlName(LocalOf(name)) && value == property.Namespace) {
                    target = description;
                    prefix = std::string(LocalOf(name));
                    break;
                }
            }
            if (target) break;
        }
        if (!target) {
            const std::vector<XmlNode> existing = Descriptions();
            std::string about;
            if (!existing.empty()) {
                about = existing.front().HasAttribute(Rdf("about")) ? existing.front().Attribute(Rdf("about"))
                                                                    : existing.front().Attribute("about");
            }
            target = FRdf.AppendChildElement(Rdf("Description"));
            target.SetAttribute(Rdf("about"), about);
            prefix = std::string(property.Prefix);
            target.SetAttribute("xmlns:" + prefix, std::string(property.Namespace));
        }
        XmlNode element = target.AppendChildElement(prefix + ":" + std::string(property.Name));
        if (property.Kind == ValueKind::Simple) {
            element.SetText(*property.Value);
        } else {
            FillContainer(element, property.Kind, *property.Value);
        }
    }

    XmlNode FRdf;
    std::string FRdfPrefix;
    Namespaces FNamespaces;
};

// No control character that XML 1.0 refuses.
bool CarriesInXml(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

}  // namespace

std::string PDFDateToXmpDate(std::string_view pdfDate) {
    std::string_view s = pdfDate;
    if (s.substr(0, 2) == "D:") s.remove_prefix(2);
    // The run of digits: year, then month, day, hour, minutes, seconds.
    size_t digits = 0;
    while (digits < s.size() && digits < 14 && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits < 4 || digits % 2 != 0) return {};
    const std::string_view number = s.substr(0, digits);
    std::string iso(number.substr(0, 4));
    if (digits >= 6) iso += "-" + std::string(number.substr(4, 2));
    if (digits >= 8) iso += "-" + std::string(number.substr(6, 2));
    if (digits < 10) return iso;
    // XMP gives a time as hours and minutes at least.
    iso += "T" + std::string(number.substr(8, 2)) + ":" + (digits >= 12 ? std::string(number.substr(10, 2)) : "00");
    if (digits >= 14) iso += ":" + std::string(number.substr(12, 2));
    const std::string_view zone = s.substr(digits);
    if (zone.empty()) return iso;
    if (zone[0] == 'Z') return iso + "Z";
    if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 3 && AllDigits(zone.substr(1, 2))) {
        std::string minutes = "00";
        if (zone.size() >= 6 && zone[3] == '\'' && AllDigits(zone.substr(4, 2))) minutes = std::string(zone.substr(4, 2));
        return iso + std::string(1, zone[0]) + std::string(zone.substr(1, 2)) + ":" + minutes;
    }
    return iso;
}

std::optional<std::string> SyncXMPPacket(std::string_view packet, const TqzXmpInfoValues& values) {
    platform::XmlDocument document;
    try {
        document.LoadFromBytes(packet);
    } catch (const platform::EXmlError&) {
        return std::nullopt;
    }
    const XmlNode rdf = FindRdf(document.DocumentElement());
    if (!rdf) return std::nullopt;
    static constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
    const SyncedProperty properties[] = {
        {kDc, "dc", "title", ValueKind::LangAlt, &values.Title},
        {kDc, "dc", "creator", ValueKind::Seq, &values.Author},
        {kDc, "dc", "description", ValueKind::LangAlt, &values.Subject},
        {SchemaNamespace(TqzCustomInfoSchema::scAdobePDF), "pdf", "Keywords", ValueKind::Simple, &values.Keywords},
        {SchemaNamespace(TqzCustomInfoSchema::scBasic), "xmp", "CreatorTool", ValueKind::Simple, &values.Creator},
        {SchemaNamespace(TqzCustomInfoSchema::scAdobePDF), "pdf", "Producer", ValueKind::Simple, &values.Producer},
        {SchemaNamespace(TqzCustomInfoSchema::scBasic), "xmp", "CreateDate", ValueKind::Simple, &values.CreateDate},
        {SchemaNamespace(TqzCustomInfoSchema::scBasic), "xmp", "ModifyDate", ValueKind::Simple, &values.ModifyDate},
    };
    PacketSync sync(rdf);
    bool changed = false;
    for (const SyncedProperty& property : properties) {
        // A value XML cannot carry is left out rather than break the packet.
        if (property.Value->empty() || !CarriesInXml(*property.Value)) continue;
        if (sync.Sync(property)) changed = true;
    }
    if (!changed) return std::nullopt;
    std::string saved = document.SaveToBytes();
    // The declaration is the XML writer's; a packet that had none gets none.
    const size_t first = packet.find('<');
    const bool hadDeclaration = first != std::string_view::npos && packet.substr(first, 5) == "<?xml";
    if (!hadDeclaration && saved.compare(0, kXmlDeclaration.size(), kXmlDeclaration) == 0) {
        saved.erase(0, kXmlDeclaration.size());
    }
    return saved;
}

}  // namespace qz::component
