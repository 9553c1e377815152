// Distances between fixes and speed unit conversions.
//
// Kilometres use a sphere (haversine) with single-precision intermediate angles; miles use an
// ellipsoid (Hubeny's formula). The two therefore disagree slightly: miles × 1.609344 is close to,
// not equal to, the kilometres. Both keep these exact steps because the overlays' figures must not
// drift from what users already see.
#pragma once

class ZAVGPSDistance {
  public:
    static constexpr double kEarthRadiusKm = 6371.0;
    static constexpr double kDegreesToRadians = 0.017453292519943295;
    static constexpr double kEllipsoidSemiMajorAxisMetres = 6377397.0;
    static constexpr double kEllipsoidMeridianNumeratorMetres = 6334834.0;  // a(1 − e²)
    static constexpr double kEllipsoidEccentricitySquared = 0.006674;
    static constexpr double kMetresPerMile = 1609.344;
    static constexpr double kKnotsToMilesPerHour = 1.1507790088653564;
    static constexpr double kMilesToKilometres = 1.609344;

    // Inputs in signed arc-minutes.
    static double getDistanceFromLatLonAtMinutesInKm(double lat1, double lon1, double lat2, double lon2);
    static double getDistanceFromLatLonAtMinutesInMiles(double lat1, double lon1, double lat2, double lon2);

    static double meterKnotToKmsPerHour(double knots);
    static double meterKnotToMilesPerHour(double knots);
};
