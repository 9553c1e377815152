// Property lists (host folder table, hand-over file, service configuration) on libplist.
// XML and binary lists are read; XML is written. Dates and integers survive a read-write round trip,
// dictionary keys keep the order in which they were read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct PlistValue {
    enum class Type { Null, Bool, Integer, Real, String, Date, Data, Array, Dict };
    using Array = std::vector<PlistValue>;
    using Dict = std::vector<std::pair<std::string, PlistValue>>;

    Type type = Type::Null;
    bool boolValue = false;
    std::int64_t integer = 0;
    bool isUnsigned = false;  // the integer was larger than INT64_MAX (kept as its bit pattern)
    double real = 0.0;        // Real; for Date: seconds since 1970-01-01 00:00:00 UTC
    std::string string;       // String; Data bytes
    Array array;
    Dict dict;

    static PlistValue makeBool(bool b);
    static PlistValue makeInteger(std::int64_t v);
    static PlistValue makeReal(double v);
    static PlistValue makeString(std::string s);
    static PlistValue makeDate(double secondsSince1970);
    static PlistValue makeData(std::string bytes);
    static PlistValue makeArray(Array a = {});
    static PlistValue makeDict(Dict d = {});

    bool isDict() const { return type == Type::Dict; }
    bool isArray() const { return type == Type::Array; }
    bool isString() const { return type == Type::String; }
    bool isInteger() const { return type == Type::Integer; }

    // Dictionary access: the first entry with exactly this key, or null.
    const PlistValue* get(const std::string& key) const;
    PlistValue* get(const std::string& key);
    // Sets a dictionary entry, replacing an existing one in place (order kept) or appending.
    void set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);

    bool operator==(const PlistValue& other) const;
};

// Reads an XML or binary property list. Null on a missing, unreadable or malformed file, with the
// reason in *error when given.
[[nodiscard]] std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error = nullptr);
[[nodiscard]] std::optional<PlistValue> parsePlist(const std::string& bytes);

// The XML form of a value.
std::string toPlistXml(const PlistValue& value);

// Writes the XML form to a temporary file beside `path` and renames it over `path`, so a crash or a
// full disk never leaves half a list. False (and *error) on failure, with the old file untouched.
[[nodiscard]] bool writePlistFileAtomically(const std::string& path, const PlistValue& value,
                                            std::string* error = nullptr);
