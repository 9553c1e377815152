// Writes a new movie: one H.264 video track (libx264) and one AAC audio track in a QuickTime-family
// container. The export hands it composed pictures and the soundtrack's samples; everything about codecs,
// time bases and muxing stays here.
//
// Pictures come in as 32-bit pixels in memory order B, G, R, A (QImage::Format_ARGB32 /
// Format_RGB32 on a little-endian machine) at the writer's size. One writer belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct MovieWriterSettings {
    int width = 1920;
    int height = 1080;
    std::int64_t videoBitRate = 14700000;  // average, bits per second
    // Frame rate as a fraction; 2997/100 is 29.97 frames per second.
    int frameRateNumerator = 2997;
    int frameRateDenominator = 100;
    // The bit rate is fixed; the preset only trades encoding speed for quality at that rate.
    std::string x264Preset = "medium";
    bool audio = true;
    int audioSampleRate = 48000;
    int audioChannels = 2;
    std::int64_t audioBitRate = 128000;  // 64000 per channel
    int threads = 0;                     // encoder threads; 0 = as many as the encoder finds useful
};

// Rows [rowBegin, rowEnd) (both even) of opaque full-range packed B, G, R, A pixels into planar 4:2:0
// studio-range BT.709, as the writer's stream is tagged: each chroma sample is the mean of its 2 × 2 block.
// The width is even. Bands of rows can be converted on separate threads.
void convertBgraToYuv420(const std::uint8_t* bgra, int strideBytes, int width, int rowBegin, int rowEnd,
                         std::uint8_t* y, int yStride, std::uint8_t* u, int uStride, std::uint8_t* v, int vStride);

class MediaMovieWriter {
  public:
    // Creates the file (the container follows the settings, not the name's extension). Null on failure,
    // *error says why; nothing is left behind then.
    static std::unique_ptr<MediaMovieWriter> create(const std::string& path, const MovieWriterSettings& settings,
                                                    std::string* error = nullptr);
    // The same into a file the caller has created (and will put in place): written through `fd` (the
    // writer keeps its own copy of it), never opened again by name. `path` names it in messages.
    static std::unique_ptr<MediaMovieWriter> createOnDescriptor(int fd, const std::string& path,
                                                                const MovieWriterSettings& settings,
                                                                std::string* error = nullptr);
    ~MediaMovieWriter();  // without finish(): the file is closed as it stands (the caller deletes it)
    MediaMovieWriter(const MediaMovieWriter&) = delete;
    MediaMovieWriter& operator=(const MediaMovieWriter&) = delete;

    const MovieWriterSettings& settings() const { return settings_; }

    // Picture number `frameIndex` (shown at frameIndex × denominator ÷ numerator seconds). Indices must rise.
    [[nodiscard]] bool appendVideoFrame(const std::uint8_t* bgra, int strideBytes, std::int64_t frameIndex,
                                        std::string* error = nullptr);
    // The same from a picture already in the stream's own format: planar 4:2:0 studio-range BT.709, the
    // planes Y, Cb, Cr (chroma at half width and height) with their strides.
    [[nodiscard]] bool appendVideoPlanes(const std::uint8_t* const planes[3], const int strides[3],
                                         std::int64_t frameIndex, std::string* error = nullptr);
    // Interleaved signed 16-bit samples of the writer's channel count, following on from the previous call.
    [[nodiscard]] bool appendAudioSamples(const std::int16_t* interleaved, std::size_t frames,
                                          std::string* error = nullptr);
    // Seconds of sound handed over so far.
    double audioSecondsWritten() const;

    // Drains both encoders and writes the container's index. False when anything failed.
    [[nodiscard]] bool finish(std::string* error = nullptr);

  private:
    MediaMovieWriter() = default;
    static std::unique_ptr<MediaMovieWriter> createOn(int fd, const std::string& path,
                                                      const MovieWriterSettings& settings, std::string* error);
    [[nodiscard]] bool ready(std::int64_t frameIndex, std::string* error);
    [[nodiscard]] bool send(std::int64_t frameIndex, std::string* error);
    struct State;
    std::unique_ptr<State> s_;
    MovieWriterSettings settings_;
};
