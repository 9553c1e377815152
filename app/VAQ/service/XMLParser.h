// The service's XML answers as dictionaries.
//
// An element becomes a dictionary: each child element under its name (several of one name become an
// array of their dictionaries, in document order), its text under "$" (text that is only white space
// between elements is left out), each attribute under "_" + its name. A root with stat="ok" loses its
// "_stat" entry.
#pragma once

#include <optional>
#include <string>

#include "VAQValue.h"
#include "platform/XmlDocument.h"

namespace XMLParser {

// The tidying parse of an answer; null when no element can be recovered.
[[nodiscard]] std::optional<XmlDocument> documentFromData(const std::string& data);
// The root element's dictionary.
VAQValue dictionaryFromDocument(const XmlDocument& document);
// The root's "stat" attribute is "fail".
bool hasResponseError(const XmlDocument& document);
// The first child element's "msg" attribute ("" when absent).
std::string getErrorMessage(const XmlDocument& document);
// The first child element's "code" attribute as an integer; 200 when absent.
int getErrorCode(const XmlDocument& document);

// A text's truth as a lenient number reader takes it: after white space, a sign and leading zeros,
// one of "YyTt1-9" means true; anything else false.
bool boolValue(const std::string& text);

}  // namespace XMLParser
