// Form and query strings from a parameter tree: "country=JPN&format=xml&language=ja".
#pragma once

#include <string>
#include <vector>

#include "VAQValue.h"

// The only string encoding the service speaks.
enum class VAQStringEncoding { UTF8 };
// The IANA name of the encoding, as used in a Content-Type's charset.
const char* VAQStringEncodingIANAName(VAQStringEncoding encoding);

// One field and its value; the value is a string, a number or null (never a container).
class QORQueryStringPair {
  public:
    QORQueryStringPair(std::string field, VAQValue value) : field_(std::move(field)), value_(std::move(value)) {}

    const std::string& field() const { return field_; }
    const VAQValue& value() const { return value_; }

    // "field=value", both sides escaped; the escaped field alone when the value is null or empty.
    std::string URLEncodedStringValueWithEncoding(VAQStringEncoding encoding) const;

  private:
    std::string field_;
    VAQValue value_;
};

// Percent-escapes every byte of the UTF-8 text except letters, digits and "-._~[]".
std::string QORPercentEscapedQueryStringWithEncoding(const std::string& text, VAQStringEncoding encoding);

// The pairs of a value under a field (empty field at the top level):
//  - a dictionary gives its entries sorted by key, case-insensitively, each under "field[key]" (just
//    "key" at the top), skipping entries whose value is null;
//  - an array gives each element under "field[]", a set each element under "field" itself;
//  - anything else is one pair (field, value).
std::vector<QORQueryStringPair> QORQueryStringPairsFromKeyAndValue(const std::string& field, const VAQValue& value);

// Every pair of the parameters encoded and joined with "&".
std::string QORQueryStringFromParametersWithEncoding(const VAQValue& parameters, VAQStringEncoding encoding);
