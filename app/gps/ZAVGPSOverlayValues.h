// The texts and numbers the GPS overlays show for one instant of the GPS movie: speed, distance,
// average speed, elapsed and total time, clock and date. Shared by the preview and the export so both
// show the same figures.
#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "ZAVGPSTrackStatistics.h"

// The unit captions, looked up by the caller in the localization table ("DISTANCE_KM_UNIT_CPT",
// "DISTANCE_MILE_UNIT_CPT", "SPEED_KMH_UNIT_CPT", "SPEED_MPH_UNIT_CPT").
struct ZAVGPSUnitTexts {
    QString distanceKm = QStringLiteral("km");
    QString distanceMile = QStringLiteral("mi");
    QString speedKmh = QStringLiteral("km/h");
    QString speedMph = QStringLiteral("mph");
};

struct ZAVGPSOverlayValues {
    double speed = -1.0;              // velocimeter, in the unit of the setting; −1 when no fix applies
    QString distance;                 // "12.3 km"
    QString averageSpeed;             // "45.6 km/h"
    QString elapsed;                  // "00:01:05"
    QString totalTime;                // "00:10:00"
    QString clock;                    // wall-clock time of the instant in the movie's zone; empty without a date
    QString date;                     // short date of the display date; empty without a date
    std::int64_t statisticsTime = 0;  // what setCurrentTime received

    // The values at movie file time t of the GPS movie, whose start point is s; D is the common
    // duration. t is held inside [s, s + D], so every value stays continuous at both ends of the span.
    // Updates `statistics` through setCurrentTime (or exportSetCurrentTime when forExport).
    static ZAVGPSOverlayValues at(double t, double startTime, double duration,
                                  const std::optional<QDateTime>& displayDate, const QTimeZone& timeZone,
                                  ZAVGPSTrackStatistics& statistics, bool kilometres, const ZAVGPSUnitTexts& units = {},
                                  bool forExport = false);

    // "%.01f <unit>" of a distance or speed.
    static QString distanceText(double value, bool kilometres, const ZAVGPSUnitTexts& units = {});
    static QString averageSpeedText(double value, bool kilometres, const ZAVGPSUnitTexts& units = {});
};
