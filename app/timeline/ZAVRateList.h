// The fixed vocabulary of playback rates and the rate list offered by the rate drop-down.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class ZAVRateKind { Fast, Normal, Slow };

struct ZAVRateEntry {
    std::string listEntry;  // what the drop-down shows, e.g. "x 1/8"
    float rate;             // playback rate factor
    std::string rateStr;    // what segments store and the rate button shows, e.g. "x1/8"
    ZAVRateKind kind;
};

// The kind rule: 2, 4, 8 and 16 are fast, exactly 1 is normal, anything else is slow.
ZAVRateKind rateKindForRate(float rate);
bool rateIsFast(float rate);
bool rateIsNormal(float rate);
const char* rateKindName(ZAVRateKind kind);  // "fast", "normal", "slow"

// All eight rates, fastest first ("x 16" … "x 1/8").
const std::vector<ZAVRateEntry>& fullRateTable();
// The table entry with exactly this rate, if any.
std::optional<ZAVRateEntry> rateEntryForRate(float rate);

// The rate list in force, chosen once when the main window is set up.
class ZAVRateList {
  public:
    // Linux: the platform version query answers nothing, so the newest platform's list (all eight) is used.
    ZAVRateList();
    explicit ZAVRateList(std::vector<ZAVRateEntry> entries);

    // Chooses the list from a product version compared as text, case-insensitively, with "10.8" and "10.9";
    // no version at all means the newest platform.
    static ZAVRateList forProductVersion(const std::optional<std::string>& productVersion);
    // The list for the platform this runs on (its version query).
    static ZAVRateList forThisPlatform();

    const std::vector<ZAVRateEntry>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }
    // Entry i of the list; nothing for an index outside it.
    std::optional<ZAVRateEntry> entryAtIndex(int index) const;

    // The slowest rate of the list and its string: what a new segment gets when the user chose nothing.
    float defaultSlowRate() const;
    std::string defaultSlowRateStr() const;

  private:
    std::vector<ZAVRateEntry> entries_;
};
