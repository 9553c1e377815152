/*
 * Computes the leg lengths that ZAVGPSPosition adds up, by two independent routes, and converts
 * speeds in knots. Both distance methods take signed arc-minutes and divide by 60 to get degrees
 * before turning them into radians. The functions keep no state, so they can be called in any
 * order.
 */
#include "ZAVGPSDistance.h"

#include <cmath>
#include <numbers>

namespace {
// Angle in degrees → radians, rounded to single precision before and after the product.
double singlePrecisionRadians(double degrees) {
    // The product itself is taken in double; dropping either rounding would change the last digits
    // of the kilometre figures.
    const float rounded = static_cast<float>(degrees);
    return static_cast<float>(static_cast<double>(rounded) * ZAVGPSDistance::kDegreesToRadians);
}
}  // namespace

double ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(double lat1, double lon1, double lat2, double lon2) {
    const double lat1Degrees = lat1 / 60.0;
    const double lon1Degrees = lon1 / 60.0;
    const double lat2Degrees = lat2 / 60.0;
    const double lon2Degrees = lon2 / 60.0;
    // The difference is formed in double and rounded afterwards, not taken between two rounded
    // angles.
    const double deltaPhi = singlePrecisionRadians(lat2Degrees - lat1Degrees);
    const double deltaLambda = singlePrecisionRadians(lon2Degrees - lon1Degrees);
    const double phi1 = singlePrecisionRadians(lat1Degrees);
    const double phi2 = singlePrecisionRadians(lat2Degrees);
    const double sinHalfPhi = std::sin(deltaPhi / 2.0);
    const double sinHalfLambda = std::sin(deltaLambda / 2.0);
    const double a = sinHalfPhi * sinHalfPhi + std::cos(phi1) * std::cos(phi2) * sinHalfLambda * sinHalfLambda;
    // One arc-minute of latitude gives about 0.000290888 radians, hence about 1.853 km.
    return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * kEarthRadiusKm;
}

double ZAVGPSDistance::getDistanceFromLatLonAtMinutesInMiles(double lat1, double lon1, double lat2, double lon2) {
    if (lat1 == lat2 && lon1 == lon2) return 0.0;
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double phi1 = lat1 / 60.0 * toRadians;
    const double phi2 = lat2 / 60.0 * toRadians;
    const double lambda1 = lon1 / 60.0 * toRadians;
    const double lambda2 = lon2 / 60.0 * toRadians;
    const double p = (phi1 + phi2) / 2.0;
    const double sinP = std::sin(p);
    const double w2 = 1.0 - kEllipsoidEccentricitySquared * sinP * sinP;
    // The radius of curvature along the meridian divides by the cube of the square root of w2; n
    // below is the radius across it.
    const double m = kEllipsoidMeridianNumeratorMetres / std::sqrt(w2 * w2 * w2);
    const double n = kEllipsoidSemiMajorAxisMetres / std::sqrt(w2);
    const double dy = m * (phi1 - phi2);
    // The cosine of the mean latitude shrinks the east-west leg as the meridians draw together
    // towards the poles.
    const double dx = n * std::cos(p) * (lambda1 - lambda2);
    return std::sqrt(dy * dy + dx * dx) / kMetresPerMile;
}

// Goes through miles per hour: 10 knots are about 11.508 mph and so about 18.52 km/h.
double ZAVGPSDistance::meterKnotToKmsPerHour(double knots) { return knots * kKnotsToMilesPerHour * kMilesToKilometres; }

double ZAVGPSDistance::meterKnotToMilesPerHour(double knots) { return knots * kKnotsToMilesPerHour; }
