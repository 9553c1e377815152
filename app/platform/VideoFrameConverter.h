// Turns cached YUV 4:2:0 pictures into BGRA for showing, at the size they are shown at and upright: swscale
// converts (and scales, when the picture was cached at another size), then the converted picture is turned
// as the track's display matrix says, the way the export turns it (MediaImageGenerator::applyTransform).
// Keeps its conversion context and a few output buffers between calls (a player shows up to 60 pictures a
// second). One thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "MediaVideoReader.h"

class VideoFrameConverter {
  public:
    VideoFrameConverter();
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // The picture as BGRA at width x height as shown (after the turn; 0: the picture's own size, turned),
    // turned by `turn` (quarter turns and mirrors; other transforms are left out). A BGRA picture that needs
    // neither is handed back as it is. Null when it cannot be converted.
    std::shared_ptr<const VideoFrame> toBGRA(const std::shared_ptr<const VideoFrame>& in, int width = 0, int height = 0,
                                             const AffineTransform& turn = {});

    // Turns BGRA pixels of w x h (strides in bytes) by a transform of MediaImageGenerator::turns into `out`,
    // which holds the turned size; exactly as applyTransform places them, but tiled so that a quarter turn of
    // a full-size picture stays within the caches.
    static void turnBGRA(const std::uint8_t* in, int w, int h, int inStride, std::uint8_t* out, int outStride,
                         const AffineTransform& turn);

  private:
    struct State;
    std::unique_ptr<State> s_;
};
