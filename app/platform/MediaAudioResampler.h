// Rate and channel conversion of interleaved 16-bit samples already in memory (libswresample), for writers
// that receive frames at one rate and store them at another. One resampler belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MediaAudioResampler {
  public:
    // Null when libswresample refuses the formats (rates and channel counts must be positive).
    static std::unique_ptr<MediaAudioResampler> create(int inRateHz, int inChannels, int outRateHz, int outChannels);
    ~MediaAudioResampler();
    MediaAudioResampler(const MediaAudioResampler&) = delete;
    MediaAudioResampler& operator=(const MediaAudioResampler&) = delete;

    // Converts `frames` interleaved input frames and appends the output frames to `out`; frames == 0 flushes
    // what the filter still holds (call once at the end). False on a conversion error.
    [[nodiscard]] bool convert(const std::int16_t* in, std::int64_t frames, std::vector<std::int16_t>& out);

  private:
    MediaAudioResampler() = default;
    struct State;
    std::unique_ptr<State> s_;
    int outChannels_ = 0;
};
