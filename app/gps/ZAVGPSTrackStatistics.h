// The per-instant values of a GPS track: current speed, distance covered so far, highest and average
// speed. The track-map view owns one and feeds it the play position; the export owns its own copy.
//
// Times are UTC times of day in seconds on the position clock (ZAVGPSPosition::timeInSecond).
// Speeds are km/h or mph, distances kilometres or miles; −1 as a speed means no fix applies.
// Not thread-safe: one owner thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZAVGPSPosition.h"

class ZAVGPSTrackStatistics {
  public:
    // Replaces the track (a copy is kept; nothing reads as no positions) and the GPS movie's date
    // taken as a UTC time of day in seconds (T0). The current values are recomputed by the next
    // setCurrentTime.
    void setPosList(const std::optional<ZAVGPSPositionList>& list, std::int64_t dateTakenInSeconds);
    const ZAVGPSPositionList& posList() const { return posList_; }
    std::int64_t dateTakenInSeconds() const { return dateTakenInSeconds_; }

    // t: whole seconds of movie file time of the GPS movie. Moves currentTime to T0 + t and updates the
    // values. True when the overlays that show them (velocimeter, distance) must be refreshed: never for
    // an empty track, and not when the instant did not change.
    bool setCurrentTime(std::int64_t t);
    // The same for the export, which draws its own overlays from the values.
    bool exportSetCurrentTime(std::int64_t t) { return setCurrentTime(t); }
    // Recomputes speed and distance for currentTime.
    void updateSpeed();

    std::int64_t currentTime() const { return currentTime_; }
    double currentSpeedKMH() const { return currentSpeedKMH_; }
    double currentSpeedMPH() const { return currentSpeedMPH_; }
    double currentTotalKms() const { return currentTotalKms_; }
    double currentTotalMiles() const { return currentTotalMiles_; }
    double currentSpeed(bool kilometres) const { return kilometres ? currentSpeedKMH_ : currentSpeedMPH_; }
    double currentTotal(bool kilometres) const { return kilometres ? currentTotalKms_ : currentTotalMiles_; }

    // The highest fix speed in km/h or mph; 0 for an empty track.
    float getMaxSpeed(bool kilometres) const;
    // Whole-track distance over the time between the first and the last fix; 0 when that is 0.
    double getAverageSpeedKMH() const;
    double getAverageSpeedMPH() const;
    double getAverageSpeed(bool kilometres) const { return kilometres ? getAverageSpeedKMH() : getAverageSpeedMPH(); }
    double totalKms() const { return legKmsPrefix_.empty() ? 0.0 : legKmsPrefix_.back(); }
    double totalMiles() const { return legMilesPrefix_.empty() ? 0.0 : legMilesPrefix_.back(); }

    struct Values {
        double speedKMH = -1.0, speedMPH = -1.0, totalKms = 0.0, totalMiles = 0.0;
    };
    // The values at `time` by the plain scan over the list, summing the covered legs afresh. The
    // incremental path must agree with it; kept for the tests and the benchmark.
    static Values scanValuesAt(const ZAVGPSPositionList& list, std::int64_t time);

  private:
    // The first index whose time is at or after `time` (n when none), for rising times. Searches
    // outwards from the previous answer: playback asks for neighbouring seconds, so a call costs the
    // same however long the track is.
    std::size_t firstAtOrAfter(std::int64_t time);

    ZAVGPSPositionList posList_;
    std::vector<std::int64_t> times_;  // the positions' times, packed for the search
    std::size_t cursor_ = 0;           // the previous search's answer
    std::int64_t dateTakenInSeconds_ = 0;
    // prefix_[i]: distance of the legs up to position i (prefix_[0] = 0).
    std::vector<double> legKmsPrefix_, legMilesPrefix_;
    bool timesRise_ = true;  // non-decreasing times: the applying fix may be found by bisection
    double maxKnots_ = 0.0;

    std::int64_t currentTime_ = 0;
    bool hasCurrentTime_ = false;
    double currentSpeedKMH_ = -1.0, currentSpeedMPH_ = -1.0;
    double currentTotalKms_ = 0.0, currentTotalMiles_ = 0.0;
};
