#include "QORQueryStringPair.h"

#include <algorithm>

const char* VAQStringEncodingIANAName(VAQStringEncoding) { return "utf-8"; }

std::string QORPercentEscapedQueryStringWithEncoding(const std::string& text, VAQStringEncoding) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Kept: the unreserved characters, and the brackets of nested field names.
        bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alphanumeric) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '[' || c == ']') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string QORQueryStringPair::URLEncodedStringValueWithEncoding(VAQStringEncoding encoding) const {
    std::string field = QORPercentEscapedQueryStringWithEncoding(field_, encoding);
    std::string value = value_.description();
    if (value_.isNull() || value.empty()) return field;
    return field + "=" + QORPercentEscapedQueryStringWithEncoding(value, encoding);
}

namespace {

// ASCII folding only: Qt sets the process locale, and the order must not depend on it.
unsigned char lowerASCII(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

int compareCaseInsensitive(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = lowerASCII(static_cast<unsigned char>(a[i]));
        int cb = lowerASCII(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void collectPairs(const std::string& field, const VAQValue& value, std::vector<QORQueryStringPair>& out, int depth) {
    // Parameter trees are built by our own code; the bound only keeps a pathological tree from
    // exhausting the stack.
    if (depth > 64) return;
    switch (value.type()) {
    case VAQValue::Type::Dict: {
        std::vector<const std::pair<std::string, VAQValue>*> sorted;
        for (const auto& kv : value.entries()) sorted.push_back(&kv);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](auto* a, auto* b) { return compareCaseInsensitive(a->first, b->first) < 0; });
        for (const auto* kv : sorted) {
            if (kv->second.isNull()) continue;
            collectPairs(field.empty() ? kv->first : field + "[" + kv->first + "]", kv->second, out, depth + 1);
        }
        break;
    }
    case VAQValue::Type::Array:
        for (const auto& element : value.elements()) collectPairs(field + "[]", element, out, depth + 1);
        break;
    case VAQValue::Type::Set:
        // Unlike an array, a set's elements repeat its own field name.
        for (const auto& element : value.elements()) collectPairs(field, element, out, depth + 1);
        break;
    default: out.emplace_back(field, value);
    }
}

}  // namespace

std::vector<QORQueryStringPair> QORQueryStringPairsFromKeyAndValue(const std::string& field, const VAQValue& value) {
    std::vector<QORQueryStringPair> pairs;
    collectPairs(field, value, pairs, 0);
    return pairs;
}

std::string QORQueryStringFromParametersWithEncoding(const VAQValue& parameters, VAQStringEncoding encoding) {
    // One piece per pair, joined by "&" between pairs: a piece that encodes to nothing (an empty field
    // without a value) must not swallow the separator of the next one.
    std::string out;
    bool first = true;
    for (const auto& pair : QORQueryStringPairsFromKeyAndValue("", parameters)) {
        // Joined by position: a pair that encodes as nothing (empty field, no value) still has its place.
        if (!first) out += '&';
        first = false;
        out += pair.URLEncodedStringValueWithEncoding(encoding);
    }
    return out;
}
