/*
 * Converts between libplist's node trees and PlistValue, a plain tree of values that owns its
 * contents. Reading goes from file to bytes to libplist nodes, which fromNode copies recursively
 * before the nodes are freed. Writing runs the other way: toNode builds a node tree, libplist
 * turns it into XML, and the text replaces the target file in one step. An empty XML text stands
 * for a value that has no node, and the file writer refuses it.
 */
#include "PropertyList.h"

#include "app/files/OutputFile.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// libplist dates count from 2001-01-01 00:00:00 UTC.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// plist_t is a plain void pointer, so unique_ptr needs this deleter. plist_free releases the whole
// tree below a node, so only a root may be held this way.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies a node and everything below it, so the result stays valid after the libplist tree is
// freed. Node types without a case come back as Null.
PlistValue fromNode(plist_t node, int depth) {
    PlistValue v;
    // The root is depth 0, so a value nested at depth 513 is cut off as Null. This bounds the
    // recursion, and with it the stack.
    if (!node || depth > 512) return v;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        v = PlistValue::makeBool(b != 0);
        break;
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // libplist stores signed XML integers as their two's-complement bit pattern.
        v = PlistValue::makeInteger(static_cast<std::int64_t>(u));
        break;
    }
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        v = PlistValue::makeInteger(static_cast<std::int64_t>(u));
        break;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        v = PlistValue::makeReal(d);
        break;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t len = 0;
        // The pointer belongs to the node, so the bytes are copied here, by length rather than up
        // to a terminator.
        const char* s = plist_get_string_ptr(node, &len);
        v = PlistValue::makeString(s ? std::string(s, len) : std::string());
        break;
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Moves libplist's epoch to 1970: sec 0 with usec 500000 becomes 978307200.5.
        v = PlistValue::makeDate(sec + usec / 1e6 + kSecondsFrom1970To2001);
        break;
    }
    case PLIST_DATA: {
        std::uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        v = PlistValue::makeData(d ? std::string(d, len) : std::string());
        break;
    }
    case PLIST_ARRAY: {
        v = PlistValue::makeArray();
        std::uint32_t n = plist_array_get_size(node);
        // The array keeps ownership of its items, so they are not freed here.
        for (std::uint32_t i = 0; i < n; ++i) v.array.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
        break;
    }
    case PLIST_DICT: {
        v = PlistValue::makeDict();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            // The key comes back as an allocated copy that must be freed each time round, while
            // the item still belongs to the dictionary. A null item marks the end.
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            v.dict.emplace_back(key ? key : "", fromNode(item, depth + 1));
            std::free(key);
        }
        std::free(it);
        break;
    }
    default: break;
    }
    return v;
}

// Builds a new tree that the caller must free. Null has no node and gives nullptr, which the
// container cases below rely on.
plist_t toNode(const PlistValue& v) {
    switch (v.type) {
    case PlistValue::Type::Null: return nullptr;
    case PlistValue::Type::Bool: return plist_new_bool(v.boolValue ? 1 : 0);
    // The cast keeps the bit pattern, so -1 goes in as 2^64 - 1, and fromNode's cast turns that
    // back into -1.
    case PlistValue::Type::Integer: return plist_new_uint(static_cast<std::uint64_t>(v.integer));
    case PlistValue::Type::Real: return plist_new_real(v.real);
    case PlistValue::Type::String: return plist_new_string(v.string.c_str());
    case PlistValue::Type::Date: {
        double rel = v.real - kSecondsFrom1970To2001;
        // Rounding down, not towards zero, keeps the microseconds from going negative for dates
        // before 2001: rel -0.25 gives whole -1 and usec 750000.
        double whole = std::floor(rel);
        auto usec = static_cast<std::int32_t>(std::lround((rel - whole) * 1e6));
        auto sec = static_cast<std::int32_t>(whole);
        // Rounding can reach a full second: a fraction of 0.9999997 rounds to 1000000
        // microseconds, which is carried into sec.
        if (usec >= 1000000) {
            ++sec;
            usec -= 1000000;
        }
        return plist_new_date(sec, usec);
    }
    case PlistValue::Type::Data: return plist_new_data(v.string.data(), v.string.size());
    case PlistValue::Type::Array: {
        plist_t a = plist_new_array();
        for (const auto& item : v.array) {
            // Appending hands n over to the array. A Null item is left out, so three items of
            // which one is Null are written as two.
            if (plist_t n = toNode(item)) plist_array_append_item(a, n);
        }
        return a;
    }
    case PlistValue::Type::Dict: {
        plist_t d = plist_new_dict();
        for (const auto& [key, item] : v.dict) {
            // As in arrays, the dictionary takes over n, and a key whose value is Null is not
            // written at all.
            if (plist_t n = toNode(item)) plist_dict_set_item(d, key.c_str(), n);
        }
        return d;
    }
    }
    return nullptr;
}

}  // namespace

PlistValue PlistValue::makeBool(bool b) {
    PlistValue v;
    v.type = Type::Bool;
    v.boolValue = b;
    return v;
}
PlistValue PlistValue::makeInteger(std::int64_t i) {
    PlistValue v;
    v.type = Type::Integer;
    v.integer = i;
    return v;
}
PlistValue PlistValue::makeReal(double d) {
    PlistValue v;
    v.type = Type::Real;
    v.real = d;
    return v;
}
PlistValue PlistValue::makeString(std::string s) {
    PlistValue v;
    v.type = Type::String;
    v.string = std::move(s);
    return v;
}
// Dates share the real field with Real, so only the type tells the two apart.
PlistValue PlistValue::makeDate(double t) {
    PlistValue v;
    v.type = Type::Date;
    v.real = t;
    return v;
}
PlistValue PlistValue::makeData(std::string b) {
    PlistValue v;
    v.type = Type::Data;
    v.string = std::move(b);
    return v;
}
PlistValue PlistValue::makeArray(Array a) {
    PlistValue v;
    v.type = Type::Array;
    v.array = std::move(a);
    return v;
}
PlistValue PlistValue::makeDict(Dict d) {
    PlistValue v;
    v.type = Type::Dict;
    v.dict = std::move(d);
    return v;
}

// A linear search, since the entries are a vector that keeps their order. The pointer leads into
// that vector, so adding or removing entries can invalidate it.
const PlistValue* PlistValue::get(const std::string& key) const {
    if (type != Type::Dict) return nullptr;
    for (const auto& kv : dict) {
        if (kv.first == key) return &kv.second;
    }
    return nullptr;
}

PlistValue* PlistValue::get(const std::string& key) {
    // Reuses the const lookup. Casting const away is allowed because this object is itself not
    // const.
    return const_cast<PlistValue*>(static_cast<const PlistValue*>(this)->get(key));
}

// The value is taken by copy or move before anything changes, so it may come from inside this same
// tree.
void PlistValue::set(const std::string& key, PlistValue value) {
    // A value of another type is discarded and becomes an empty dictionary.
    if (type != Type::Dict) *this = makeDict();
    if (PlistValue* existing = get(key)) {
        *existing = std::move(value);
        return;
    }
    dict.emplace_back(key, std::move(value));
}

// Drops the first match only, so with duplicate keys the next one becomes the one get finds.
bool PlistValue::remove(const std::string& key) {
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (it->first == key) {
            dict.erase(it);
            return true;
        }
    }
    return false;
}

// Compares only the field that the type uses. Integer 1 and Real 1.0 differ, and dictionaries with
// the same entries in another order differ too.
bool PlistValue::operator==(const PlistValue& o) const {
    if (type != o.type) return false;
    switch (type) {
    case Type::Null: return true;
    case Type::Bool: return boolValue == o.boolValue;
    case Type::Integer: return integer == o.integer;
    case Type::Real:
    case Type::Date: return real == o.real;
    case Type::String:
    case Type::Data: return string == o.string;
    case Type::Array: return array == o.array;
    case Type::Dict: return dict == o.dict;
    }
    return false;
}

std::optional<PlistValue> parsePlist(const std::string& bytes) {
    // libplist takes a 32-bit length, so a larger input would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    // The root, not the call's return value, decides whether parsing succeeded.
    if (!root) return std::nullopt;
    PlistPtr owner(root);
    return fromNode(root, 0);
}

std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::ostringstream ss;
    // An empty file yields an empty string here, which parsePlist rejects, so it is reported as
    // not a property list.
    ss << f.rdbuf();
    auto value = parsePlist(ss.str());
    if (!value && error) *error = "not a property list: " + path;
    return value;
}

std::string toPlistXml(const PlistValue& value) {
    plist_t node = toNode(value);
    if (!node) return {};
    // Frees the node tree on return; the XML is a separate buffer with its own release call.
    PlistPtr owner(node);
    char* xml = nullptr;
    std::uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    std::string out = xml ? std::string(xml, len) : std::string();
    plist_to_xml_free(xml);
    return out;
}

bool writePlistFileAtomically(const std::string& path, const PlistValue& value, std::string* error) {
    std::string xml = toPlistXml(value);
    if (xml.empty()) {
        if (error) *error = "nothing to write";
        return false;
    }
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    }
    // A hidden partial beside the list, renamed over it once complete: readers see the old list or the new.
    auto out = OutputFile::create(absolute, error);
    // Each step runs only if the one before succeeded, so the old list is replaced only after all
    // bytes were written.
    return out && out->writeAll(xml.data(), xml.size(), error) && out->commitReplacing(error);
}
