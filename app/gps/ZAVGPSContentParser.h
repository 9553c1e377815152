// Turns the log block of a movie into the list of fixes shown with it. One shared, stateless object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QDateTime>

#include "ZAVGPSPosition.h"

class ZAVGPSContentParser {
  public:
    static ZAVGPSContentParser& getGPSContentParser();

    // block: the log block (nothing → nothing). startTime s and duration D in seconds select the fixes
    // with s ≤ fix time − T0 ≤ s + D (both ends kept); dateTakenInSeconds T0 is the movie's date taken as
    // a UTC time of day. An option line "@Veskgpsoption/…/TA/TB" moves every later fix by A − B (the
    // camera clock minus GPS time) and sets displayDate to TB (UTC) + (T0 − A) seconds; without one
    // displayDate is left as it is. Times that fall back across midnight get whole days added, so the
    // kept times keep rising. Nothing for no block or an empty one; otherwise a list, possibly empty.
    [[nodiscard]] std::optional<ZAVGPSPositionList>
    gpsPositionListFromContentLog(const std::optional<std::string>& block, float startTime, float duration,
                                  std::int64_t dateTakenInSeconds, QDateTime& displayDate) const;
};
