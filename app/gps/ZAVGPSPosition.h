// One GPS fix of a camera log, in signed arc-minutes, and the distance totals of a position list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZAVGPSPosition {
  public:
    // Signed arc-minutes (degrees × 60 + minutes), negative south / west, once normalised.
    double latitude = 0.0;
    double longtitude = 0.0;
    // Map projection values, written by the track map.
    double latitudeInFloat = 0.0;
    double longtitudeInFloat = 0.0;
    std::string northOrSouth = "N";
    std::string eastOrWest = "E";
    // UTC time of day of the fix in seconds; moved onto the camera clock after an option line and by
    // whole days across midnight by the content parser.
    std::int64_t timeInSecond = 0;
    double meterKnot = 0.0;  // speed over ground in knots

    // A position from the raw log values (ddmm.mmmm / dddmm.mmmm), normalised.
    static ZAVGPSPosition positionFromLatitude(double latitude, double longtitude, const std::string& northOrSouth,
                                               const std::string& eastOrWest, std::int64_t timeInSecond,
                                               double meterKnot);

    // ddmm.mmmm → arc-minutes, negated for "S" / "W".
    void normalizePostion();

    // Sum of the legs between consecutive positions, summed from the last leg down to the first;
    // 0 for fewer than two positions.
    static double totalKms(const std::vector<ZAVGPSPosition>& list);
    static double totalMiles(const std::vector<ZAVGPSPosition>& list);
};

using ZAVGPSPositionList = std::vector<ZAVGPSPosition>;
