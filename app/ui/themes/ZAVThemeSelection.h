// Which overlay themes are offered for a movie count and which one is chosen: the no-GPS and GPS
// lists of thumbnails, the shown list, its selection and the last direction and meter style chosen.
// No widgets: the theme list view draws this and forwards clicks and the Up/Down keys to it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct ZAVThemeEntry {
    int number = 0;     // the artwork's thumbnail number, 1 to 32
    int direction = 0;  // layout direction 0-6
    int meterThemeType = 0;
    bool operator==(const ZAVThemeEntry&) const = default;
};

class ZAVThemeSelection {
  public:
    // Thumbnail pitch and frame of entry i inside the list (origin top left).
    static constexpr double kPitch = 96.0, kX = 24.5, kY0 = 5.0, kWidth = 154.0, kHeight = 91.0;

    // The entries offered for `movieCount` movies (four or more share one list).
    static std::vector<ZAVThemeEntry> noGPSList(int movieCount);
    static std::vector<ZAVThemeEntry> gpsList(int movieCount);

    // Rebuilds both lists for the count and shows the GPS list when `showGPS`; the remembered
    // direction and style survive, so the same kind of theme is chosen again when offered.
    void initWithNumMovie(int movieCount, bool showGPS);
    // Shows one list and selects in it the entry matching the remembered choice (the first otherwise).
    void selectCurrentList(bool gps);
    // Applies entry `index` of the shown list; false for an index outside it.
    bool selectIndex(int index);
    // Down selects the entry after the selected one unless it is the last; Up the one before unless it
    // is the first. True when the selection moved.
    bool keyDownArrow();
    bool keyUpArrow();

    bool showsGPSList() const { return showsGPS_; }
    const std::vector<ZAVThemeEntry>& currentList() const { return showsGPS_ ? gps_ : noGPS_; }
    // Index of the selected entry of the shown list, -1 when none.
    int selectedIndex() const { return selected_; }
    // Direction and type of the selected entry (0 when none is selected).
    std::int64_t currentThemeLayoutDirection() const;
    std::int64_t currentMeterTheme() const;

    int currentDirection = 0;
    int currentMeterType = 0;

  private:
    std::vector<ZAVThemeEntry> noGPS_, gps_;
    bool showsGPS_ = false;
    int selected_ = -1;
};
