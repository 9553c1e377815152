// A time as the in and out point controls show it: hours, minutes, seconds and frames at 30 per second.
#pragma once

#include <cstdint>
#include <string>

struct ZAVTime {
    std::int32_t hour = 0;
    std::int32_t minutes = 0;
    std::int32_t second = 0;
    std::int32_t frame = 0;

    bool operator==(const ZAVTime&) const = default;
    // "hour: %d, minutes: %d, second: %d, frame: %d"
    std::string description() const;
};

// Seconds (not negative) to hours, minutes, seconds and frames; the frame is truncated, not rounded.
ZAVTime convertTimeIntervalToZAVTime(double seconds);
// hour × 3600 + minutes × 60 + second + frame / 30.
double getInputTime(const ZAVTime& time);
