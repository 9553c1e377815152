/*
 * Reads fields and numbers out of log text and reports bad input in the return value, as an empty
 * optional or as 0. The views from splitFields point into the caller's text, which must outlive
 * them. digitsValue is the strict reader for fixed positions, and stampSecondsOfDay is built on
 * it; leadingDecimal is the lenient one and ignores whatever follows the number.
 */
#include "ZAVGPSText.h"

#include "app/files/Utf8.h"

#include <charconv>

namespace zavgps {

// n separators give n + 1 fields, so an empty text yields one empty field and a trailing separator
// adds an empty last one.
std::vector<std::string_view> splitFields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

double leadingDecimal(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    const std::size_t begin = i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    const std::size_t digitsBegin = i;
    bool anyDigit = false;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        ++i;
        anyDigit = true;
    }
    if (i < field.size() && field[i] == '.') {
        ++i;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
            ++i;
            anyDigit = true;
        }
    }
    // Also catches blank fields and a lone sign or point, so begin is a valid index below.
    if (!anyDigit) return 0.0;
    // from_chars takes no leading '+'.
    const std::size_t parseBegin = field[begin] == '+' ? digitsBegin : begin;
    double value = 0.0;
    // The range stops at i, the first character that cannot belong to the number: " 12.5N" hands
    // over just "12.5".
    const auto result = std::from_chars(field.data() + parseBegin, field.data() + i, value, std::chars_format::fixed);
    return result.ec == std::errc() ? value : 0.0;
}

std::optional<int> digitsValue(std::string_view text, std::size_t offset, std::size_t count) {
    // A text that is too short fails here, before any character is read.
    if (offset + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = offset; k < offset + count; ++k) {
        const char c = text[k];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isValidUtf8(std::string_view text) { return files::isValidUtf8(text); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<std::int64_t> stampSecondsOfDay(std::string_view stamp) {
    // The date digits are only checked, not used. "20240131123045" gives 12 × 3600 + 30 × 60 + 45
    // = 45045.
    if (!digitsValue(stamp, 0, 8)) return std::nullopt;
    const auto hours = digitsValue(stamp, 8, 2);
    const auto minutes = digitsValue(stamp, 10, 2);
    const auto seconds = digitsValue(stamp, 12, 2);
    if (!hours || !minutes || !seconds) return std::nullopt;
    return std::int64_t{*hours} * 3600 + *minutes * 60 + *seconds;
}

}  // namespace zavgps
