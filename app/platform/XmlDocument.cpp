/*
 * Parses XML with libxml2 and copies the result into a tree of XmlNode values, after which the
 * libxml2 document is freed. Elements and text are kept in document order, with namespace prefixes
 * written into the names. The lookups on XmlNode return pointers into that tree, so they last only
 * as long as the nodes they point to.
 */
#include "XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <mutex>

// Skips text, such as the line breaks and indentation between tags.
const XmlNode* XmlNode::firstChildElement() const {
    for (const XmlNode& child : children)
        if (child.kind == Kind::Element) return &child;
    return nullptr;
}

// The name must include any prefix, as in xlink:href, because convert stores it that way.
const std::string* XmlNode::attribute(const std::string& attributeName) const {
    for (const auto& [key, value] : attributes)
        if (key == attributeName) return &value;
    return nullptr;
}

namespace {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string qualifiedName(const xmlNode* node) {
    std::string name = reinterpret_cast<const char*>(node->name);
    if (node->ns && node->ns->prefix) name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
    return name;
}

// libxml2 holds an attribute's value as a list of child nodes, so the parts are joined. An
// attribute without content gives an empty string.
std::string attributeValue(const xmlAttr* attr) {
    std::string value;
    for (const xmlNode* part = attr->children; part; part = part->next) {
        if (part->content) value += reinterpret_cast<const char*>(part->content);
    }
    return value;
}

// libxml2 itself refuses documents nested deeper than 256 levels without XML_PARSE_HUGE, so the
// recursion stays shallow; the bound is kept for safety.
void convert(const xmlNode* from, XmlNode& to, int depth) {
    to.kind = XmlNode::Kind::Element;
    to.name = qualifiedName(from);
    for (const xmlAttr* attr = from->properties; attr; attr = attr->next) {
        std::string name = reinterpret_cast<const char*>(attr->name);
        if (attr->ns && attr->ns->prefix)
            name = std::string(reinterpret_cast<const char*>(attr->ns->prefix)) + ":" + name;
        to.attributes.emplace_back(std::move(name), attributeValue(attr));
    }
    if (depth > 1000) return;
    // Comments, processing instructions and other node kinds are skipped. For <a>x<b/>y</a> the
    // children are text, element, text.
    for (const xmlNode* child = from->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            XmlNode element;
            convert(child, element, depth + 1);
            to.children.push_back(std::move(element));
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            XmlNode text;
            text.kind = XmlNode::Kind::Text;
            if (child->content) text.text = reinterpret_cast<const char*>(child->content);
            to.children.push_back(std::move(text));
        }
    }
}

}  // namespace

std::optional<XmlDocument> parseXmlDocument(const std::string& bytes) {
    // xmlReadMemory takes the size as an int.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    // The parser's global tables must be set up once before threads use it concurrently.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // Recovery mode can return a tree for malformed input, so a result does not prove the document
    // was well formed. Network access is off, and libxml2 prints no messages.
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // Recovery can also leave a document without a root element, which counts as a failure.
    if (!root) return std::nullopt;
    XmlDocument out;
    convert(root, out.root, 0);
    return out;
}
