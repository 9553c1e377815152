/*
 * Builds, searches, compares and prints the value tree. Lookups and comparison check the type tag
 * before touching the member that belongs to it. Dictionaries and arrays keep their content in
 * plain vectors, so a lookup is linear and order counts in equality. Key paths go down one
 * dictionary at a time through get(), and setOf() leans on both operator== and description() to
 * bring its elements into a settled form.
 */
#include "VAQValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>

VAQValue VAQValue::dict(Entries entries) {
    VAQValue v;
    v.type_ = Type::Dict;
    v.entries_ = std::move(entries);
    return v;
}

VAQValue VAQValue::array(Elements elements) {
    VAQValue v;
    v.type_ = Type::Array;
    v.elements_ = std::move(elements);
    return v;
}

VAQValue VAQValue::setOf(Elements elements) {
    VAQValue v;
    v.type_ = Type::Set;
    for (auto& e : elements) {
        // Distinct means unequal by operator==, so the integer 1 and the string "1" both stay
        // although both describe as "1".
        if (std::find(v.elements_.begin(), v.elements_.end(), e) == v.elements_.end())
            v.elements_.push_back(std::move(e));
    }
    // The order is that of the text, so 10 comes before 9; elements with equal descriptions, such
    // as containers, keep their input order.
    std::stable_sort(v.elements_.begin(), v.elements_.end(),
                     [](const VAQValue& a, const VAQValue& b) { return a.description() < b.description(); });
    return v;
}

const VAQValue* VAQValue::get(const std::string& key) const {
    if (type_ != Type::Dict) return nullptr;
    for (const auto& kv : entries_)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

VAQValue* VAQValue::get(const std::string& key) {
    return const_cast<VAQValue*>(static_cast<const VAQValue*>(this)->get(key));
}

// A value of another type, null included, first becomes an empty dictionary and loses its content.
// Appending may move the entries, so pointers obtained from get() must not be kept across this
// call.
void VAQValue::set(const std::string& key, VAQValue value) {
    if (type_ != Type::Dict) {
        *this = dict();
    }
    if (VAQValue* existing = get(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(key, std::move(value));
}

bool VAQValue::remove(const std::string& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& kv) { return kv.first == key; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

const VAQValue* VAQValue::valueForKeyPath(const std::string& path) const {
    const VAQValue* at = this;
    size_t start = 0;
    while (at) {
        size_t dot = path.find('.', start);
        std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // A step into anything but a dictionary gives null, which ends the loop.
        at = at->get(key);
        if (dot == std::string::npos) return at;
        start = dot + 1;
    }
    return nullptr;
}

std::string VAQValue::description() const {
    switch (type_) {
    case Type::String: return string_;
    case Type::Integer: return std::to_string(integer_);
    case Type::Real: {
        if (std::isnan(real_)) return "nan";
        if (std::isinf(real_)) return real_ > 0 ? "inf" : "-inf";
        // Whole reals print without a fraction, 2.0 as "2"; the bound keeps the cast within long
        // long.
        if (real_ == std::floor(real_) && std::fabs(real_) < 1e15) {
            return std::to_string(static_cast<long long>(real_));
        }
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, real_);
        return std::string(buf, res.ptr);
    }
    default: return "";
    }
}

bool VAQValue::operator==(const VAQValue& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
    case Type::Null: return true;
    case Type::String: return string_ == other.string_;
    case Type::Integer: return integer_ == other.integer_;
    // NaN counts as equal to NaN here, so setOf() keeps only one.
    case Type::Real: return real_ == other.real_ || (std::isnan(real_) && std::isnan(other.real_));
    case Type::Dict: return entries_ == other.entries_;
    case Type::Array:
    case Type::Set: return elements_ == other.elements_;
    }
    return false;
}
