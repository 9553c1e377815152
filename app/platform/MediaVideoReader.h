// Decoded pictures of a movie's video track, for the players (a key-frame index, exact seeks, frames at
// display size) and the export (frames in order, at the size it composes).
//
// Pictures come out as 32-bit pixels in memory order B, G, R, A (one 0xAARRGGBB word per pixel on a
// little-endian machine, the layout of QImage::Format_ARGB32), alpha 255, in the decoded picture's own
// orientation: the caller applies the track's preferred transform (or asks MediaImageGenerator to).
// One reader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaAsset.h"

// How VideoFrame::pixels is laid out.
enum class PixelLayout {
    BGRA,     // 32-bit pixels as described above, strideBytes per row
    YUV420P,  // limited-range BT.601 planes one after the other: Y (strideBytes = width per row), then U and V at
              // half width and half height (rounded up); a third of the memory of BGRA, for frame caches
};

// Spare bytes allocated past a picture that swscale writes or reads: its vector code handles whole vectors
// past the last pixel of a row (seen: 16 bytes past the end of a 1036-wide BGRA picture).
inline constexpr std::size_t kSwscaleSlackBytes = 256;

struct VideoFrame {
    double timeSeconds = 0;      // presentation time in the movie's own time
    double durationSeconds = 0;  // how long it is shown (one frame period when the file does not say)
    bool keyFrame = false;
    int width = 0;
    int height = 0;
    int strideBytes = 0;  // bytes from one row to the next (at least width × 4; the Y plane's for YUV420P)
    PixelLayout layout = PixelLayout::BGRA;
    std::vector<std::uint8_t> pixels;

    bool isEmpty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * strideBytes; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * strideBytes; }
};

struct VideoOutputOptions {
    int width = 0;  // output size; 0 = the natural size (or keep the aspect when only one is given)
    int height = 0;
    int threads = 0;  // decoder threads; 0 = as many as FFmpeg finds useful
    PixelLayout layout = PixelLayout::BGRA;
    // YUV420P only: the planes re-expressed in studio-range BT.709, the writer's format, from the picture read
    // as BT.601 the way the BGRA path reads it; so a picture composed in 4:2:0 matches one composed in BGRA
    // and converted (RGB overshoot is clamped per channel there, per plane here).
    bool bt709 = false;
};

class MediaVideoReader {
  public:
    // Opens the video track `streamIndex` (-1: the first video track). Null when there is none, its decoder is
    // missing, or the file cannot be opened; *error then says why.
    static std::unique_ptr<MediaVideoReader> open(const std::string& path, VideoOutputOptions options = {},
                                                  std::string* error = nullptr, int streamIndex = -1);
    ~MediaVideoReader();
    MediaVideoReader(const MediaVideoReader&) = delete;
    MediaVideoReader& operator=(const MediaVideoReader&) = delete;

    const MediaTrack& track() const { return track_; }
    int outputWidth() const { return outWidth_; }
    int outputHeight() const { return outHeight_; }
    // Pictures read from now on come at this size (0 as in VideoOutputOptions); those read before keep theirs.
    void setOutputSize(int width, int height);

    // Presentation times (seconds) of the key frames the container lists, in order; empty when it lists none.
    std::vector<double> keyFrameTimes() const;

    // The next picture in presentation order into `out` (its buffer is reused). False at the end of the track
    // or on a read error (damaged packets are skipped; a file cut short ends early).
    [[nodiscard]] bool readFrame(VideoFrame& out);

    // Moves so that the next readFrame() gives the picture shown at `seconds`: decodes from the key frame
    // before it and drops what comes earlier. False when the file refuses to seek.
    [[nodiscard]] bool seekToTime(double seconds);
    // Moves so that readFrame() gives every picture from the key frame at or before `seconds` on.
    [[nodiscard]] bool seekToKeyFrameBefore(double seconds);

    // The key frame at or before `seconds` alone: the decoder is given that one picture and drained, so a
    // threaded decoder does not decode the pictures after it first. Afterwards readFrame() gives nothing
    // until the next seekToTime().
    [[nodiscard]] bool readKeyFrameAt(double seconds, VideoFrame& out);

  private:
    MediaVideoReader() = default;
    struct State;
    std::unique_ptr<State> s_;
    MediaTrack track_;
    int outWidth_ = 0;
    int outHeight_ = 0;
};

class MediaImageGenerator {
  public:
    // The picture shown at `seconds` (exactly: decoded from the previous key frame), with the track's preferred
    // transform applied when asked (quarter turns and mirrors; other transforms are left out) and mirrored left
    // to right afterwards when asked (each x goes to width − 1 − x). Empty frame when nothing can be decoded.
    static VideoFrame imageAtTime(const std::string& path, double seconds, bool appliesPreferredTransform,
                                  bool mirrored = false, std::string* error = nullptr);

    // The picture turned by a transform whose a, b, c, d are each −1, 0 or 1; other transforms give it back as is.
    // BGRA and YUV420P pictures (each plane turned alike).
    static VideoFrame applyTransform(const VideoFrame& in, const AffineTransform& t);
    // Whether applyTransform changes pictures of this transform.
    [[nodiscard]] static bool turns(const AffineTransform& t);
    // A YUV420P picture as BGRA (a BGRA one is copied as is).
    static VideoFrame toBGRA(const VideoFrame& in);
    static void mirrorHorizontally(VideoFrame& frame);  // BGRA and YUV420P
};
