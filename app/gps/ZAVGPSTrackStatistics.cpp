/*
 * Keeps running distance sums for a track, so that moving the current time needs only one index
 * lookup. setPosList builds the sums; setCurrentTime then calls updateSpeed, which finds the
 * applying fix and reads speed and distance from it. For rising times the lookup goes through
 * firstAtOrAfter, which remembers its last answer in cursor_. scanValuesAt computes the same
 * values from the list alone.
 */
#include "ZAVGPSTrackStatistics.h"

#include <algorithm>

#include "ZAVGPSDistance.h"

void ZAVGPSTrackStatistics::setPosList(const std::optional<ZAVGPSPositionList>& list, std::int64_t dateTakenInSeconds) {
    posList_ = list ? *list : ZAVGPSPositionList{};
    dateTakenInSeconds_ = dateTakenInSeconds;
    const std::size_t n = posList_.size();
    // Entry 0 stays 0 because the first position has no leg before it; legs of 0.3 and 0.2 km give
    // 0, 0.3, 0.5.
    legKmsPrefix_.assign(n, 0.0);
    legMilesPrefix_.assign(n, 0.0);
    times_.resize(n);
    cursor_ = 0;
    timesRise_ = true;
    maxKnots_ = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        maxKnots_ = std::max(maxKnots_, posList_[i].meterKnot);
        times_[i] = posList_[i].timeInSecond;
        if (i == 0) continue;
        const auto& a = posList_[i - 1];
        const auto& b = posList_[i];
        legKmsPrefix_[i] = legKmsPrefix_[i - 1] + ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(
                                                      a.latitude, a.longtitude, b.latitude, b.longtitude);
        legMilesPrefix_[i] = legMilesPrefix_[i - 1] + ZAVGPSDistance::getDistanceFromLatLonAtMinutesInMiles(
                                                          a.latitude, a.longtitude, b.latitude, b.longtitude);
        // A single step back, as in 10, 12, 11, rules out bisection for the whole track. Equal
        // neighbours do not.
        if (b.timeInSecond < a.timeInSecond) timesRise_ = false;
    }
    // The values belong to the old track until the next setCurrentTime.
    hasCurrentTime_ = false;
}

bool ZAVGPSTrackStatistics::setCurrentTime(std::int64_t t) {
    if (posList_.empty()) {
        currentTime_ = t;
        hasCurrentTime_ = true;
        // Resets speed to −1 and distance to 0, so no values of an earlier track linger.
        updateSpeed();
        return false;
    }
    const std::int64_t time = dateTakenInSeconds_ + t;
    // setPosList clears hasCurrentTime_, so the same instant is computed again for a new track.
    if (hasCurrentTime_ && time == currentTime_) return false;
    currentTime_ = time;
    hasCurrentTime_ = true;
    updateSpeed();
    return true;
}

std::size_t ZAVGPSTrackStatistics::firstAtOrAfter(std::int64_t time) {
    const std::size_t n = times_.size();
    const std::size_t c = std::min(cursor_, n);
    const auto at = [this](std::size_t i) { return times_.begin() + static_cast<std::ptrdiff_t>(i); };
    std::size_t lo = 0;
    std::size_t hi = c;  // an answer: its time is at or after `time`, or it is n
    // c may be n, the answer when no time was late enough; that case has no element to compare and
    // goes backward. Forward example with times 0, 1, 2… and cursor 10, looking for 15: indexes
    // 11, 12 and 14 are too early, 18 is not, so the range left is 15 to 18.
    if (c < n && times_[c] < time) {
        // Forward in doubling steps until a time at or after `time` bounds the range.
        lo = c + 1;
        hi = n;
        for (std::size_t step = 1; c + step < n; step *= 2) {
            if (times_[c + step] >= time) {
                hi = c + step;
                break;
            }
            lo = c + step + 1;
        }
    } else {
        // Backward in doubling steps until a time before `time` bounds the range.
        for (std::size_t step = 1; step <= c; step *= 2) {
            // From cursor 20, looking for 15 in the same times, 19, 18 and 16 lower hi and 12 sets
            // lo to 13. If no earlier time turns up, lo stays 0.
            if (times_[c - step] < time) {
                lo = c - step + 1;
                break;
            }
            hi = c - step;
        }
    }
    // If all times in the range are too early, lower_bound returns hi, which is already known to
    // be the answer.
    cursor_ = static_cast<std::size_t>(std::lower_bound(at(lo), at(hi), time) - times_.begin());
    return cursor_;
}

void ZAVGPSTrackStatistics::updateSpeed() {
    const std::size_t n = posList_.size();
    std::optional<std::size_t> applying;
    // Before the first fix nothing applies. Otherwise the next fix counts, not the previous one:
    // with fixes at 10, 20 and 30, time 15 takes speed and distance from the fix at 20.
    if (n > 0 && posList_.front().timeInSecond <= currentTime_) {
        if (timesRise_) {
            const std::size_t i = firstAtOrAfter(currentTime_);
            if (i < n) applying = i;
        } else {
            // Times that step back need the first match in list order, which bisection could miss.
            for (std::size_t i = 0; i < n; ++i) {
                if (posList_[i].timeInSecond >= currentTime_) {
                    applying = i;
                    break;
                }
            }
        }
    }
    currentSpeedKMH_ = currentSpeedMPH_ = -1.0;
    currentTotalKms_ = currentTotalMiles_ = 0.0;
    std::optional<std::size_t> lastCovered;
    if (applying) {
        currentSpeedKMH_ = ZAVGPSDistance::meterKnotToKmsPerHour(posList_[*applying].meterKnot);
        currentSpeedMPH_ = ZAVGPSDistance::meterKnotToMilesPerHour(posList_[*applying].meterKnot);
        lastCovered = *applying;
    }
    // Past the last fix the distance stays at the full total while the speed is −1. With times
    // that step back this also overrides the applying fix: for 10, 40, 20 at time 30, speed comes
    // from the fix at 40 but distance covers the whole track.
    if (n > 0 && posList_.back().timeInSecond < currentTime_) lastCovered = n - 1;
    if (lastCovered) {
        currentTotalKms_ = legKmsPrefix_[*lastCovered];
        currentTotalMiles_ = legMilesPrefix_[*lastCovered];
    }
}

float ZAVGPSTrackStatistics::getMaxSpeed(bool kilometres) const {
    return static_cast<float>(kilometres ? ZAVGPSDistance::meterKnotToKmsPerHour(maxKnots_)
                                         : ZAVGPSDistance::meterKnotToMilesPerHour(maxKnots_));
}

namespace {
// Standing time counts too: 3 km in 600 s is 3 ÷ (600 ÷ 3600) = 18 km/h. A single fix spans 0 s
// and gives 0.
double averageOver(const ZAVGPSPositionList& list, double total) {
    if (list.empty()) return 0.0;
    const std::int64_t seconds = list.back().timeInSecond - list.front().timeInSecond;
    if (seconds == 0) return 0.0;
    return total / (static_cast<double>(seconds) / 3600.0);
}
}  // namespace

double ZAVGPSTrackStatistics::getAverageSpeedKMH() const { return averageOver(posList_, totalKms()); }
double ZAVGPSTrackStatistics::getAverageSpeedMPH() const { return averageOver(posList_, totalMiles()); }

ZAVGPSTrackStatistics::Values ZAVGPSTrackStatistics::scanValuesAt(const ZAVGPSPositionList& list, std::int64_t time) {
    Values values;
    ZAVGPSPositionList covered;
    if (!list.empty() && list.front().timeInSecond <= time) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].timeInSecond >= time) {
                values.speedKMH = ZAVGPSDistance::meterKnotToKmsPerHour(list[i].meterKnot);
                values.speedMPH = ZAVGPSDistance::meterKnotToMilesPerHour(list[i].meterKnot);
                // The + 1 includes the applying fix itself, matching the prefix sum at its index.
                covered.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                break;
            }
        }
    }
    // Must follow the loop, so that it overrides the result in the same order as updateSpeed.
    if (!list.empty() && list.back().timeInSecond < time) covered = list;
    values.totalKms = ZAVGPSPosition::totalKms(covered);
    values.totalMiles = ZAVGPSPosition::totalMiles(covered);
    return values;
}
