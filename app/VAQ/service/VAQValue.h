// A small value tree for the online service: request parameters (strings, numbers, dictionaries,
// arrays, sets) and the dictionaries the XML reader makes of an answer (strings, dictionaries,
// arrays). Dictionaries keep the order in which entries were added.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class VAQValue {
  public:
    enum class Type { Null, String, Integer, Real, Dict, Array, Set };
    using Entries = std::vector<std::pair<std::string, VAQValue>>;
    using Elements = std::vector<VAQValue>;

    VAQValue() = default;  // null: "no value"
    VAQValue(const char* s) : type_(Type::String), string_(s ? s : "") {}
    VAQValue(std::string s) : type_(Type::String), string_(std::move(s)) {}
    VAQValue(int i) : type_(Type::Integer), integer_(i) {}
    VAQValue(long long i) : type_(Type::Integer), integer_(i) {}
    VAQValue(long i) : type_(Type::Integer), integer_(i) {}
    VAQValue(double d) : type_(Type::Real), real_(d) {}

    static VAQValue dict(Entries entries = {});
    static VAQValue array(Elements elements = {});
    // A set holds each distinct element once (by description); its order is its description order.
    static VAQValue setOf(Elements elements = {});

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isString() const { return type_ == Type::String; }
    bool isDict() const { return type_ == Type::Dict; }
    bool isArray() const { return type_ == Type::Array; }
    bool isSet() const { return type_ == Type::Set; }

    const std::string& string() const { return string_; }  // empty unless a string
    const Entries& entries() const { return entries_; }    // of a dictionary
    Entries& entries() { return entries_; }
    const Elements& elements() const { return elements_; }  // of an array or a set
    Elements& elements() { return elements_; }

    // Dictionary access: the first entry with exactly this key, or null.
    const VAQValue* get(const std::string& key) const;
    VAQValue* get(const std::string& key);
    // Sets a dictionary entry, replacing an existing one in place or appending.
    void set(const std::string& key, VAQValue value);
    bool remove(const std::string& key);
    // Follows a dotted key path through dictionaries ("a.b.$"); null when any step is missing.
    const VAQValue* valueForKeyPath(const std::string& path) const;

    // The text a value stands for in a query: strings as they are, integers in decimal, reals in
    // their shortest exact form, null as "". Containers describe as "" (they never become one pair).
    std::string description() const;

    bool operator==(const VAQValue& other) const;

  private:
    Type type_ = Type::Null;
    std::string string_;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    Entries entries_;
    Elements elements_;
};
