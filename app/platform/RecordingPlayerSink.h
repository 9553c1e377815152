// A sink that keeps a line per shown frame (wall time, source time, tag, flip, the picture's mean
// brightness) instead of drawing it, for the tests and `ostrel play --frames`. Thread-safe.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "PlayerSink.h"

struct RecordedFrame {
    double wallSeconds = 0;  // since the sink was made (steady clock)
    double sourceSeconds = 0;
    double pieceSeconds = 0;
    float rate = 0;
    int tag = 0;
    bool flipped = false;
    double lateSeconds = 0;
    double meanLuma = 0;  // 0..255 over a sparse grid of the picture
    int width = 0, height = 0;
};

class RecordingPlayerSink : public PlayerSink {
  public:
    RecordingPlayerSink();
    // Starts the wall times of this sink at `origin` (so several sinks share one time line).
    explicit RecordingPlayerSink(std::chrono::steady_clock::time_point origin);
    void showFrame(const PlayerFrame& frame) override;
    std::vector<RecordedFrame> frames() const;
    std::size_t count() const;
    void clear();

    // Mean brightness (BT.601 luma) of a picture on a sparse grid.
    static double meanLuma(const VideoFrame& picture);

  private:
    std::chrono::steady_clock::time_point origin_;
    mutable std::mutex mutex_;
    std::vector<RecordedFrame> frames_;  // guarded by mutex_
};
