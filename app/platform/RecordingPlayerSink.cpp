/*
 * Turns each shown frame into a small record of times, flags, size and mean brightness, without
 * keeping the picture. One mutex guards the list, so frames can be read or cleared while a player
 * is still adding to it.
 */
#include "RecordingPlayerSink.h"

RecordingPlayerSink::RecordingPlayerSink() : origin_(std::chrono::steady_clock::now()) {}
RecordingPlayerSink::RecordingPlayerSink(std::chrono::steady_clock::time_point origin) : origin_(origin) {}

double RecordingPlayerSink::meanLuma(const VideoFrame& p) {
    if (p.isEmpty()) return 0;
    double sum = 0;
    int n = 0;
    // Samples about 16 by 16 points, starting half a step in: a width of 1920 gives step 120 and
    // columns 60, 180 up to 1860. The minimum of 1 keeps tiny pictures from looping forever.
    const int stepX = std::max(1, p.width / 16), stepY = std::max(1, p.height / 16);
    for (int y = stepY / 2; y < p.height; y += stepY) {
        const std::uint8_t* row = p.row(y);
        for (int x = stepX / 2; x < p.width; x += stepX) {
            const std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;  // B, G, R, A
            sum += 0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2];
            ++n;
        }
    }
    return n ? sum / n : 0;
}

void RecordingPlayerSink::showFrame(const PlayerFrame& f) {
    RecordedFrame r;
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    r.sourceSeconds = f.sourceSeconds;
    r.pieceSeconds = f.pieceSeconds;
    r.rate = f.rate;
    r.tag = f.tag;
    r.flipped = f.flipped;
    r.lateSeconds = f.lateSeconds;
    if (f.picture) {
        r.meanLuma = meanLuma(*f.picture);
        r.width = f.picture->width;
        r.height = f.picture->height;
    }
    // Locked only now, so measuring the brightness never holds up readers.
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(r);
}

std::vector<RecordedFrame> RecordingPlayerSink::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, which later frames do not change.
    return frames_;
}

std::size_t RecordingPlayerSink::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

void RecordingPlayerSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}
