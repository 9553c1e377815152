// XML documents on libxml2, read in its recover mode so that untidy markup (unclosed elements, stray
// ampersands, a truncated end) still gives the tree a lenient reader would build. No DTD is loaded,
// no entity is expanded and nothing is fetched from the network.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct XmlNode {
    enum class Kind { Element, Text };
    Kind kind = Kind::Element;
    std::string name;  // element name (with its prefix, if any)
    std::string text;  // Text: the characters (CDATA included), entities left as they were written
    std::vector<std::pair<std::string, std::string>> attributes;  // Element, in document order
    std::vector<XmlNode> children;                                // Element, in document order

    // The first child element, or null.
    const XmlNode* firstChildElement() const;
    // The value of the attribute, or null.
    const std::string* attribute(const std::string& name) const;
};

struct XmlDocument {
    XmlNode root;  // always an element
};

// Null when not even a root element can be recovered from the bytes.
[[nodiscard]] std::optional<XmlDocument> parseXmlDocument(const std::string& bytes);
