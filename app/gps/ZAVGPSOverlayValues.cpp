/*
 * Turns one movie time into the overlay figures. The time is first held inside the span, then
 * handed as whole seconds to the statistics object, and the speed, distance and average are read
 * back from it. Elapsed time and clock come from the held time directly, so they do not depend on
 * the statistics.
 */
#include "ZAVGPSOverlayValues.h"

#include <algorithm>
#include <cmath>

#include "ZAVUtility.h"

QString ZAVGPSOverlayValues::distanceText(double value, bool kilometres, const ZAVGPSUnitTexts& units) {
    return QString::asprintf("%.01f ", value) + (kilometres ? units.distanceKm : units.distanceMile);
}

QString ZAVGPSOverlayValues::averageSpeedText(double value, bool kilometres, const ZAVGPSUnitTexts& units) {
    return QString::asprintf("%.01f ", value) + (kilometres ? units.speedKmh : units.speedMph);
}

ZAVGPSOverlayValues ZAVGPSOverlayValues::at(double t, double startTime, double duration,
                                            const std::optional<QDateTime>& displayDate, const QTimeZone& timeZone,
                                            ZAVGPSTrackStatistics& statistics, bool kilometres,
                                            const ZAVGPSUnitTexts& units, bool forExport) {
    ZAVGPSOverlayValues values;
    // A negative duration would put this before startTime; the max below keeps the bounds of clamp
    // in order, as it requires. A time that is not finite falls back to startTime.
    const double spanEnd = startTime + duration;
    // Outside the span the values stop at the span's edge, like the elapsed time does.
    const double shown = std::isfinite(t) ? std::clamp(t, startTime, std::max(startTime, spanEnd)) : startTime;

    values.statisticsTime = static_cast<std::int64_t>(std::trunc(shown));
    // Must come before the reads below, which report for the time set last.
    if (forExport)
        statistics.exportSetCurrentTime(values.statisticsTime);
    else
        statistics.setCurrentTime(values.statisticsTime);

    values.speed = statistics.currentSpeed(kilometres);
    values.distance = distanceText(statistics.currentTotal(kilometres), kilometres, units);
    values.averageSpeed = averageSpeedText(statistics.getAverageSpeed(kilometres), kilometres, units);
    // Counted from startTime, whereas the statistics receive the movie file time: with startTime
    // 60 and t 65.5 they get 65 and this gets 5.5.
    values.elapsed = QString::fromStdString(ZAVUtility::stringFromTime(shown - startTime));
    values.totalTime = QString::fromStdString(ZAVUtility::stringFromTime(duration));
    if (displayDate && displayDate->isValid()) {
        // Rounds to the nearest second where the statistics time is truncated: 12.6 adds 13 here
        // but gives 12 there.
        const QDateTime instant = displayDate->addSecs(std::llround(shown));
        values.clock = ZAVUtility::timeStringFromDateTaken(instant, timeZone);
        // Taken from displayDate, not from instant, so the date stays put when the clock runs past
        // midnight.
        values.date = ZAVUtility::dateStringFromDateTaken(*displayDate, timeZone);
    }
    return values;
}
