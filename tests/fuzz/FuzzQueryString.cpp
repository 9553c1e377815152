// A parameter tree of any shape, built from the bytes, encoded as a query string. Nothing may crash;
// the string holds only unreserved characters, brackets, escapes and the separators, and each of its
// pieces decodes back to its pair's field and value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/VAQ/service/QORQueryStringPair.h"
#include "app/VAQ/service/VAQRequestOperation.h"

namespace {

// Builds one random node and recurses for containers. Kinds 0 to 3 are leaves, 4 is a dictionary,
// 5 an array and 6 a set. From depth 4 on only leaves can be drawn, so containers nest at most
// four deep and, with up to four children each, the tree ends at 256 leaves or fewer. Once the
// input is used up, the provider returns the low end of the range, which makes the node null.
VAQValue makeValue(FuzzedDataProvider& in, int depth) {
    const int kind = in.ConsumeIntegralInRange<int>(0, depth >= 4 ? 3 : 6);
    switch (kind) {
    case 0: return VAQValue();
    case 1: return VAQValue(in.ConsumeRandomLengthString(16));
    case 2: return VAQValue(in.ConsumeIntegral<long long>());
    case 3: return VAQValue(in.ConsumeFloatingPoint<double>());
    default: break;
    }
    const int count = in.ConsumeIntegralInRange<int>(0, 4);
    if (kind == 4) {
        VAQValue dict = VAQValue::dict();
        // Entries are appended without looking for the key first, so one dictionary can carry the
        // same key twice.
        for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
            dict.entries().emplace_back(in.ConsumeRandomLengthString(8), makeValue(in, depth + 1));
        return dict;
    }
    VAQValue::Elements elements;
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) elements.push_back(makeValue(in, depth + 1));
    return kind == 5 ? VAQValue::array(std::move(elements)) : VAQValue::setOf(std::move(elements));
}

// Lower case is refused on purpose: an escape such as %2f makes unescape abort, so the encoder is
// held to %2F.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict inverse of the percent encoding: "%41" gives 4 * 16 + 1 = 65, the letter A. A cut or
// malformed escape aborts instead of being copied through, as it could only come from the encoder.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) std::abort();
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) std::abort();
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A percent sign passes here whatever follows it; unescape checks the two digits. A plus sign does
// not pass, so a space has to arrive as %20.
bool allowed(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '[' || c == ']' || c == '%' || c == '=' || c == '&';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const VAQValue parameters = makeValue(in, 0);
    const std::string query = QORQueryStringFromParametersWithEncoding(parameters, VAQStringEncoding::UTF8);
    for (char c : query)
        if (!allowed(c)) std::abort();

    const auto pairs = QORQueryStringPairsFromKeyAndValue("", parameters);
    std::vector<std::string> pieces;
    // Splitting an empty query would still yield one empty piece, so no split is done when there
    // are no pairs; otherwise the counts compared below would differ.
    if (!pairs.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t amp = query.find('&', start);
            pieces.push_back(query.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
    }
    if (pieces.size() != pairs.size()) std::abort();
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Without '=' the position is npos and substr(0, eq) takes the whole piece as the field.
        const size_t eq = pieces[i].find('=');
        const std::string value = pairs[i].value().description();
        if (unescape(pieces[i].substr(0, eq)) != pairs[i].field()) std::abort();
        // A pair whose value has an empty description is written as the bare field, with no '='
        // after it.
        if (value.empty() != (eq == std::string::npos)) std::abort();
        if (eq != std::string::npos && unescape(pieces[i].substr(eq + 1)) != value) std::abort();
    }

    // The same tree through the request builder, as a query and as both kinds of body.
    const std::string url = "https://h/s" + std::string(in.ConsumeBool() ? "?k=1" : "");
    const HttpRequest get = VAQRequestOperation::requestWithMethod("GET", url, parameters, {});
    // A URL that already has a query is extended with '&': "?k=1" and "a=1" must give "?k=1&a=1".
    // An empty query is left out of this check.
    if (!query.empty() && get.url != url + (url.find('?') != std::string::npos ? "&" : "?") + query) std::abort();
    (void)VAQRequestOperation::requestWithMethod("POST", url, parameters, {});
    (void)VAQRequestOperation::requestWithMethod("PUT", url, parameters, {},
                                                 VAQRequestOperation::ParameterEncoding::PropertyList);
    return 0;
}
