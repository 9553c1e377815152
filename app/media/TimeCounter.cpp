/*
 * A start instant taken from the steady clock is subtracted from now and cut to whole
 * milliseconds.
 */
#include "TimeCounter.h"

TimeCounter::TimeCounter() : start_(std::chrono::steady_clock::now()) {}

void TimeCounter::reset() { start_ = std::chrono::steady_clock::now(); }

std::int64_t TimeCounter::elapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}
