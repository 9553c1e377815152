/*
 * Turns a parsed XML tree into nested VAQValue dictionaries and reads status and error details
 * straight from the tree. Callers parse once with documentFromData() and hand the document to the
 * other functions. The root's own name does not appear in the dictionary, so key paths start at
 * its children.
 */
#include "XMLParser.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

VAQValue elementDictionary(const XmlNode& element, int depth) {
    VAQValue dict = VAQValue::dict();
    for (const auto& [name, value] : element.attributes) dict.set("_" + name, VAQValue(value));
    // Bounds the recursion: an element below this depth keeps its attributes but loses its text
    // and children.
    if (depth > 1000) return dict;
    std::string text;
    for (const XmlNode& child : element.children) {
        if (child.kind == XmlNode::Kind::Text) {
            text += child.text;
            continue;
        }
        VAQValue converted = elementDictionary(child, depth + 1);
        // The first child of a name is stored as a plain dictionary, the second turns the entry
        // into an array of two, and later ones are appended. Readers therefore have to expect
        // either shape.
        VAQValue* existing = dict.get(child.name);
        if (!existing) {
            dict.set(child.name, std::move(converted));
        } else if (existing->isArray()) {
            existing->elements().push_back(std::move(converted));
        } else {
            *existing = VAQValue::array({std::move(*existing), std::move(converted)});
        }
    }
    // Text pieces split by child elements have been joined by now; the result is stored untrimmed.
    if (!isBlank(text)) dict.set("$", VAQValue(text));
    return dict;
}

}  // namespace

namespace XMLParser {

std::optional<XmlDocument> documentFromData(const std::string& data) { return parseXmlDocument(data); }

VAQValue dictionaryFromDocument(const XmlDocument& document) {
    VAQValue dict = elementDictionary(document.root, 0);
    const std::string* stat = document.root.attribute("stat");
    if (stat && *stat == "ok") dict.remove("_stat");
    return dict;
}

bool hasResponseError(const XmlDocument& document) {
    const std::string* stat = document.root.attribute("stat");
    return stat && *stat == "fail";
}

std::string getErrorMessage(const XmlDocument& document) {
    const XmlNode* first = document.root.firstChildElement();
    const std::string* msg = first ? first->attribute("msg") : nullptr;
    return msg ? *msg : std::string();
}

// Only the first child element is looked at, whatever its name.
int getErrorCode(const XmlDocument& document) {
    const XmlNode* first = document.root.firstChildElement();
    const std::string* code = first ? first->attribute("code") : nullptr;
    if (!code) return 200;
    // Leading digits, as a lenient integer reader takes them; out of range clamps.
    errno = 0;
    // "12abc" reads as 12, and a text without leading digits as 0.
    long value = std::strtol(code->c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool boolValue(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // "000" ends here as false, while "007" and "-1" reach a digit and are true; "0.5" stops at
    // the point and is false.
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace XMLParser
