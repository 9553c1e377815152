// A wall-clock stopwatch in milliseconds. Used to bound the MP4 reader's walks on damaged files or
// slow volumes. Not shared between threads.
#pragma once

#include <chrono>
#include <cstdint>

class TimeCounter {
  public:
    TimeCounter();

    // Starts counting again from now.
    void reset();
    // Whole milliseconds since construction or the last reset (a monotonic clock, so never negative).
    std::int64_t elapsedMilliseconds() const;

  private:
    std::chrono::steady_clock::time_point start_;
};
