/*
 * Builds a fix from raw log numbers and adds up the legs of a list of fixes. The factory stores
 * the raw values and then converts them in place, so the totals, which expect arc-minutes, must be
 * given converted positions.
 */
#include "ZAVGPSPosition.h"

#include <cmath>

#include "ZAVGPSDistance.h"

ZAVGPSPosition ZAVGPSPosition::positionFromLatitude(double latitude, double longtitude, const std::string& northOrSouth,
                                                    const std::string& eastOrWest, std::int64_t timeInSecond,
                                                    double meterKnot) {
    ZAVGPSPosition p;
    p.latitude = latitude;
    p.longtitude = longtitude;
    p.northOrSouth = northOrSouth;
    p.eastOrWest = eastOrWest;
    p.timeInSecond = timeInSecond;
    p.meterKnot = meterKnot;
    // Must run once per position: a second pass would read arc-minutes as ddmm.mmmm and flip
    // southern and western signs back.
    p.normalizePostion();
    return p;
}

namespace {
double degreesMinutesToArcMinutes(double value) {
    // Splits off the degrees: 3541.5 gives 35, then 35 × 60 + 41.5 = 2141.5.
    const double degrees = std::trunc(value / 100.0);
    return degrees * 60.0 + (value - degrees * 100.0);
}
}  // namespace

void ZAVGPSPosition::normalizePostion() {
    latitude = degreesMinutesToArcMinutes(latitude);
    // Any letter other than "S", even an empty one, leaves the value as it is.
    if (northOrSouth == "S") latitude = -latitude;
    longtitude = degreesMinutesToArcMinutes(longtitude);
    if (eastOrWest == "W") longtitude = -longtitude;
}

double ZAVGPSPosition::totalKms(const std::vector<ZAVGPSPosition>& list) {
    double total = 0.0;
    // The index is compared before it is lowered, so three positions run i = 2, 1, and an empty
    // list never enters the body.
    for (std::size_t i = list.size(); i-- > 1;) {
        total += ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(list[i - 1].latitude, list[i - 1].longtitude,
                                                                    list[i].latitude, list[i].longtitude);
    }
    return total;
}

double ZAVGPSPosition::totalMiles(const std::vector<ZAVGPSPosition>& list) {
    double total = 0.0;
    for (std::size_t i = list.size(); i-- > 1;) {
        // Each leg uses the ellipsoid formula, so this total is not simply totalKms converted.
        total += ZAVGPSDistance::getDistanceFromLatLonAtMinutesInMiles(list[i - 1].latitude, list[i - 1].longtitude,
                                                                       list[i].latitude, list[i].longtitude);
    }
    return total;
}
