// An answer of the online service of any bytes: the tidying parse, the dictionary, the error readers
// and the availability flag. Nothing may crash, and what the flag says must be what the dictionary says.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/VAQ/service/VAQServiceAvailability.h"
#include "app/VAQ/service/XMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    const bool available = VAQServiceAvailability::availabilityFromAnswer(bytes, &why);
    if (available && !why.empty()) std::abort();

    const auto document = XMLParser::documentFromData(bytes);
    if (!document) {
        if (available) std::abort();
        return 0;
    }
    const VAQValue root = XMLParser::dictionaryFromDocument(*document);
    if (!root.isDict()) std::abort();
    const std::string* stat = document->root.attribute("stat");
    if (stat && *stat == "ok" && root.get("_stat")) std::abort();
    if (XMLParser::hasResponseError(*document) != (stat && *stat == "fail")) std::abort();
    (void)XMLParser::getErrorMessage(*document);
    (void)XMLParser::getErrorCode(*document);

    const VAQValue* flag = root.valueForKeyPath("service_availability.is_available.$");
    const bool expected = flag && flag->isString() && XMLParser::boolValue(flag->string());
    if (available != expected) std::abort();
    return 0;
}
