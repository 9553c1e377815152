// The real sound output: a PulseAudio playback stream whose write requests pull from the queue.
// libpulse's threaded main loop runs the requests on its own thread.
#pragma once

#include <memory>
#include <string>

#include "AudioOutput.h"

// Whether a PulseAudio server answers at `server` (empty: libpulse's default, $PULSE_SERVER included).
[[nodiscard]] bool pulseServerAnswers(std::string* why, const std::string& server = {});

class PulseAudioDevice : public AudioDevice {
  public:
    // Empty names take libpulse's defaults ($PULSE_SERVER, $PULSE_SINK, the server's default sink).
    explicit PulseAudioDevice(std::string server = {}, std::string sink = {});
    ~PulseAudioDevice() override;
    const char* kind() const override { return "pulse"; }
    [[nodiscard]] bool open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) override;
    void setPlaying(bool playing) override;
    void flush() override;
    std::uint64_t latencyFrames() override;
    [[nodiscard]] bool close(std::string* error) override;
    bool lost(std::string* why) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};
