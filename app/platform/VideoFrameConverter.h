// Turns cached YUV 4:2:0 pictures into BGRA for showing, keeping its conversion context and a few output
// buffers between calls (a player shows up to 60 pictures a second). One thread at a time.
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

    // The picture as BGRA; a BGRA picture is handed back as it is. Null when it cannot be converted.
    std::shared_ptr<const VideoFrame> toBGRA(const std::shared_ptr<const VideoFrame>& in);

  private:
    struct State;
    std::unique_ptr<State> s_;
};
