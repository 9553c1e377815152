/*
 * Classifies playback rates, names them and picks the rates a platform version may offer.
 * fullRateTable() is the single source: the default list copies it whole, forProductVersion() may
 * cut an index range out of it, and rateEntryForRate() searches it. A ZAVRateList keeps its own
 * copy of the entries, so an index is a position in that list and not in the table.
 */
#include "ZAVRateList.h"

#include <algorithm>
#include <cctype>

#include "app/CommonUtility.h"

ZAVRateKind rateKindForRate(float rate) {
    // Powers of two are exact in float, so == is reliable here; 3 or 1.5 matches nothing and comes
    // out slow.
    if (rate == 2.0f || rate == 8.0f || rate == 16.0f || rate == 4.0f) return ZAVRateKind::Fast;
    if (rate == 1.0f) return ZAVRateKind::Normal;
    return ZAVRateKind::Slow;
}

bool rateIsFast(float rate) { return rateKindForRate(rate) == ZAVRateKind::Fast; }
bool rateIsNormal(float rate) { return rateKindForRate(rate) == ZAVRateKind::Normal; }

const char* rateKindName(ZAVRateKind kind) {
    switch (kind) {
    case ZAVRateKind::Fast: return "fast";
    case ZAVRateKind::Normal: return "normal";
    case ZAVRateKind::Slow: return "slow";
    }
    return "slow";
}

const std::vector<ZAVRateEntry>& fullRateTable() {
    // The order matters: tableRange() picks by position, so moving or inserting a row changes what
    // forProductVersion() offers.
    static const std::vector<ZAVRateEntry> table = {
        {"x 16", 16.0f, "x16", ZAVRateKind::Fast},   {"x 8", 8.0f, "x8", ZAVRateKind::Fast},
        {"x 4", 4.0f, "x4", ZAVRateKind::Fast},      {"x 2", 2.0f, "x2", ZAVRateKind::Fast},
        {"x 1", 1.0f, "x1", ZAVRateKind::Normal},    {"x 1/2", 0.5f, "x1/2", ZAVRateKind::Slow},
        {"x 1/4", 0.25f, "x1/4", ZAVRateKind::Slow}, {"x 1/8", 0.125f, "x1/8", ZAVRateKind::Slow},
    };
    return table;
}

std::optional<ZAVRateEntry> rateEntryForRate(float rate) {
    for (const auto& e : fullRateTable()) {
        if (e.rate == rate) return e;
    }
    return std::nullopt;
}

namespace {
// Text comparison, case-insensitive, like the platform's string compare.
int compareCaseInsensitive(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast is needed because tolower is undefined for negative char values other than EOF.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // After an equal prefix the shorter text sorts first, so "10.8.5" comes after "10.8".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::vector<ZAVRateEntry> tableRange(size_t first, size_t last) {
    const auto& t = fullRateTable();
    // The last index is inclusive, hence the + 1: (3, 5) yields three entries.
    return std::vector<ZAVRateEntry>(t.begin() + static_cast<long>(first), t.begin() + static_cast<long>(last) + 1);
}
}  // namespace

ZAVRateList::ZAVRateList() : entries_(fullRateTable()) {}

ZAVRateList::ZAVRateList(std::vector<ZAVRateEntry> entries) : entries_(std::move(entries)) {}

ZAVRateList ZAVRateList::forProductVersion(const std::optional<std::string>& productVersion) {
    if (!productVersion) return ZAVRateList();
    const std::string& v = *productVersion;
    // "10.8.5" lies between the two bounds and gets six rates.
    if (compareCaseInsensitive(v, "10.8") > 0 && compareCaseInsensitive(v, "10.9") < 0) {
        return ZAVRateList(tableRange(0, 5));  // "x 16" … "x 1/2"
    }
    if (compareCaseInsensitive(v, "10.9") > 0) return ZAVRateList();
    return ZAVRateList(tableRange(3, 5));  // "x 2", "x 1", "x 1/2"
}

ZAVRateList ZAVRateList::forThisPlatform() { return forProductVersion(CommonUtility::getOSVersion()); }

std::optional<ZAVRateEntry> ZAVRateList::entryAtIndex(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    return entries_[static_cast<size_t>(index)];
}

float ZAVRateList::defaultSlowRate() const {
    if (entries_.empty()) return 0.5f;
    // The full list gives 0.125 here, the three-entry list 0.5.
    return std::min_element(entries_.begin(), entries_.end(),
                            [](const ZAVRateEntry& a, const ZAVRateEntry& b) { return a.rate < b.rate; })
        ->rate;
}

std::string ZAVRateList::defaultSlowRateStr() const {
    // The string is looked up in the full table, not in entries_, so a custom slowest rate of 0.3
    // yields "x1/2".
    if (auto e = rateEntryForRate(defaultSlowRate())) return e->rateStr;
    return "x1/2";
}
