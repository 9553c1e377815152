// The movie's own sound for a piece played backward (the backward pass of a reverse figure, where the
// pitch-keeping sound player pauses): the piece's samples read once, reversed, stretched to the rate by
// linear interpolation (so a half-speed pass sounds an octave lower, as a tape played backward would) and
// played through an audio queue on a device of the owner's choosing.
//
// Threading: the owner's calls come from one thread; the queue's buffer callback runs on the device's
// thread and only reads the prepared samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioOutput.h"

class PlayerPieceSound {
  public:
    using DeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;

    PlayerPieceSound(std::string path, DeviceFactory deviceFactory);
    ~PlayerPieceSound();
    PlayerPieceSound(const PlayerPieceSound&) = delete;
    PlayerPieceSound& operator=(const PlayerPieceSound&) = delete;

    // Plays file seconds [startSeconds, endSeconds] from the end towards the start at `rate` (> 0), at
    // `volume`, replacing whatever played. False with *error when the sound cannot be read or played.
    [[nodiscard]] bool playBackward(double startSeconds, double endSeconds, float rate, float volume,
                                    std::string* error);
    // Stops at once and finishes the device (a file device's recording is written here).
    void stop();
    bool isPlaying() const { return queue_ != nullptr; }
    // Frames handed to the device from the prepared samples, for tests.
    std::uint64_t framesSent() const { return sent_.load(); }
    // Why the device could not keep what it played, when stop() found so.
    const std::string& deviceError() const { return deviceError_; }

  private:
    void fill(AudioQueueBuffer& buffer);

    std::string path_;
    DeviceFactory deviceFactory_;
    std::unique_ptr<AudioOutputQueue> queue_;
    std::string deviceError_;
    // The reversed, stretched samples (interleaved 16-bit stereo at 48 kHz) -- written before the queue
    // starts, read by the device thread through position_.
    std::vector<std::int16_t> samples_;
    std::atomic<std::size_t> position_{0};  // frames already handed out
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> stopping_{false};
};
