#include "ZAVTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

std::string ZAVTime::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "hour: %d, minutes: %d, second: %d, frame: %d", hour, minutes, second, frame);
    return buf;
}

ZAVTime convertTimeIntervalToZAVTime(double seconds) {
    if (!(seconds > 0)) return {};  // negative and NaN show as zero, like the fields do
    // Counting whole frames with a tolerance of a millionth of a frame: a time reached by adding 1/30 s
    // steps (0.7 = 21 frames lies just below 21 × 1/30 in binary) must not show one frame less.
    const double frames = std::floor(seconds * 30.0 + 1e-6);
    const double maxFrames = static_cast<double>(std::numeric_limits<std::int32_t>::max()) * 3600.0;
    const auto total = static_cast<std::int64_t>(std::min(frames, maxFrames));
    const std::int64_t whole = total / 30;
    ZAVTime t;
    t.hour = static_cast<std::int32_t>(whole / 3600);
    t.minutes = static_cast<std::int32_t>((whole - static_cast<std::int64_t>(t.hour) * 3600) / 60);
    t.second = static_cast<std::int32_t>(whole % 60);
    t.frame = static_cast<std::int32_t>(total % 30);
    return t;
}

double getInputTime(const ZAVTime& time) {
    return time.hour * 3600.0 + time.minutes * 60.0 + time.second + time.frame / 30.0;
}
