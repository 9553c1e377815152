// Sequential reading of a file's sound in a client format of the caller's choice, with seeking by frame.
//
// Any file the media layer opens will do: movies (the first audio track, or the one asked for) and WAV files.
// Decoding is FFmpeg's; channel mapping, sample-format and rate conversion are libswresample's. Samples are
// always interleaved. The sound lies on the movie's time line: frame 0 is the picture's first moment, a sound
// track that starts later gets leading silence, a gap in its timestamps is filled with silence and an overlap is
// dropped. One reader belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

enum class SampleFormat { Int16, Float32 };

struct AudioClientFormat {
    int sampleRate = 0;  // frames per second; 0 = the source's rate
    int channels = 0;    // 0 = the source's channel count
    SampleFormat format = SampleFormat::Float32;

    int bytesPerSample() const { return format == SampleFormat::Int16 ? 2 : 4; }
    int bytesPerFrame() const { return bytesPerSample() * channels; }
};

class MediaAudioReader {
  public:
    // Opens the audio track `streamIndex` (-1: the first audio track) of `path`. Null when the file cannot be
    // opened, has no such audio track, or its decoder is missing; *error then says why.
    static std::unique_ptr<MediaAudioReader> open(const std::string& path, AudioClientFormat client,
                                                  std::string* error = nullptr, int streamIndex = -1);
    ~MediaAudioReader();
    MediaAudioReader(const MediaAudioReader&) = delete;
    MediaAudioReader& operator=(const MediaAudioReader&) = delete;

    // The client format with 0s replaced by the source's values.
    const AudioClientFormat& clientFormat() const { return client_; }
    int sourceSampleRate() const { return sourceRate_; }
    int sourceChannels() const { return sourceChannels_; }
    bool sourceIsLinearPCM() const { return sourcePCM_; }

    // Length of the sound in client frames, from the container's duration (exact for WAV files, an estimate
    // within a codec frame for compressed sound); 0 when the container does not say.
    std::int64_t lengthFrames() const { return lengthFrames_; }

    // Reads up to maxFrames interleaved client frames into dst (room for maxFrames × bytesPerFrame bytes).
    // Returns the number of frames read, 0 at the end of the sound, or -1 on a read error (the reader then
    // stays at the end). Damaged packets are skipped; a file cut short simply ends early.
    std::int64_t read(void* dst, std::int64_t maxFrames);

    // Client frame index of the next frame that read() returns.
    std::int64_t positionFrames() const;

    // Moves so that the next read() starts at client frame `frame` (0 = the start of the sound). Exact for
    // PCM sources; for compressed sound exact up to the decoder's own start-up. False when the file refuses.
    [[nodiscard]] bool seekToFrame(std::int64_t frame);

  private:
    MediaAudioReader() = default;
    struct State;
    // Converts `in` (or flushes the resampler when null) and appends the client frames to the pending buffer.
    // False when no resampler can be built for the input.
    [[nodiscard]] static bool convertInto(State& s, const AudioClientFormat& client, const AVFrame* in);
    // Appends `frames` of silence to the pending buffer.
    static void appendSilence(State& s, const AudioClientFormat& client, std::int64_t frames);
    // Compares a decoded frame's timestamp with where the sound before it ended: a gap becomes silence before
    // it, an overlap is dropped from it.
    static void placeOnTimeLine(State& s, const AudioClientFormat& client, const AVFrame& frame);
    // Decodes until some client frames are pending or the sound has ended.
    [[nodiscard]] bool decodeMore();
    std::unique_ptr<State> s_;
    AudioClientFormat client_;
    int sourceRate_ = 0;
    int sourceChannels_ = 0;
    bool sourcePCM_ = false;
    std::int64_t lengthFrames_ = 0;
    std::int64_t position_ = 0;
};
