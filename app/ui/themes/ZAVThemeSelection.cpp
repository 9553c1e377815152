/*
 * Holds the fixed tables of themes per movie count and the rules for moving a choice between them.
 * initWithNumMovie() fills both lists, selectCurrentList() picks the shown one, and selectIndex()
 * makes the choice and updates the remembered direction and style. After a list is shown,
 * selected_ is a valid index into it, which the getters rely on when they index without a further
 * check.
 */
#include "ZAVThemeSelection.h"

#include <algorithm>

namespace {

// Maps 0 or less to 1 and 5 or more to 4, so the switches below can treat their default as four
// movies.
int bucket(int movieCount) { return std::clamp(movieCount, 1, 4); }

}  // namespace

// Entries read {number, direction, meterThemeType}. The style 0 is a placeholder that
// selectIndex() overwrites with the remembered one.
std::vector<ZAVThemeEntry> ZAVThemeSelection::noGPSList(int movieCount) {
    switch (bucket(movieCount)) {
    case 1: return {{4, 0, 0}};
    case 2: return {{12, 0, 0}, {16, 1, 0}, {8, 2, 0}};
    case 3: return {{20, 3, 0}, {32, 4, 0}};
    default: return {{24, 5, 0}, {28, 6, 0}};
    }
}

// A direction has three consecutive numbers for styles 0 to 2, and the next number is its no-GPS
// theme: 13, 14 and 15 here, 16 above. recipeFor() in the thumbnail code needs the numbers to stay
// unique across both tables.
std::vector<ZAVThemeEntry> ZAVThemeSelection::gpsList(int movieCount) {
    switch (bucket(movieCount)) {
    case 1: return {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}};
    case 2:
        return {{9, 0, 0}, {10, 0, 1}, {11, 0, 2}, {13, 1, 0}, {14, 1, 1}, {15, 1, 2}, {5, 2, 0}, {6, 2, 1}, {7, 2, 2}};
    case 3: return {{17, 3, 0}, {18, 3, 1}, {19, 3, 2}, {29, 4, 0}, {30, 4, 1}, {31, 4, 2}};
    default: return {{21, 5, 0}, {22, 5, 1}, {23, 5, 2}, {25, 6, 0}, {26, 6, 1}, {27, 6, 2}};
    }
}

void ZAVThemeSelection::initWithNumMovie(int movieCount, bool showGPS) {
    noGPS_ = noGPSList(movieCount);
    gps_ = gpsList(movieCount);
    selectCurrentList(showGPS);
}

// The style is compared in the GPS list alone. With two movies, direction 1 and style 2 select
// number 15; without GPS that becomes 16, and switching back finds 15 again. When nothing matches,
// entry 0 is selected and its direction replaces the remembered one.
void ZAVThemeSelection::selectCurrentList(bool gps) {
    showsGPS_ = gps;
    selected_ = -1;
    const auto& list = currentList();
    int match = -1;
    for (size_t i = 0; i < list.size() && match < 0; ++i)
        if (list[i].direction == currentDirection && (!gps || list[i].meterThemeType == currentMeterType))
            match = static_cast<int>(i);
    if (!list.empty()) selectIndex(match >= 0 ? match : 0);
}

bool ZAVThemeSelection::selectIndex(int index) {
    auto& list = showsGPS_ ? gps_ : noGPS_;
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    selected_ = index;
    ZAVThemeEntry& entry = list[static_cast<size_t>(index)];
    currentDirection = entry.direction;
    // A no-GPS theme keeps the last meter style, so switching GPS back on finds it again.
    if (showsGPS_)
        currentMeterType = entry.meterThemeType;
    else
        entry.meterThemeType = currentMeterType;
    return true;
}

bool ZAVThemeSelection::keyDownArrow() {
    const int n = static_cast<int>(currentList().size());
    if (selected_ < 0 || selected_ + 1 >= n) return false;
    return selectIndex(selected_ + 1);
}

// Covers both the first entry (0) and no selection (-1).
bool ZAVThemeSelection::keyUpArrow() {
    if (selected_ <= 0) return false;
    return selectIndex(selected_ - 1);
}

std::int64_t ZAVThemeSelection::currentThemeLayoutDirection() const {
    return selected_ < 0 ? 0 : currentList()[static_cast<size_t>(selected_)].direction;
}

std::int64_t ZAVThemeSelection::currentMeterTheme() const {
    return selected_ < 0 ? 0 : currentList()[static_cast<size_t>(selected_)].meterThemeType;
}
