// Where a movie player's pictures go: the Qt view in the editor, a recording sink for the tests and the
// command line. A sink is called on the player's presentation thread, one frame at a time, and must return
// quickly (it may keep the frame: the pixels are shared and never change).
#pragma once

#include <cstdint>
#include <memory>

#include "MediaVideoReader.h"

struct PlayerFrame {
    std::shared_ptr<const VideoFrame> picture;  // at display size, upright (the track's display matrix applied)
    double sourceSeconds = 0;                   // the picture's presentation time in the movie file
    double pieceSeconds = 0;                    // the player's position in its piece when it was shown
    float rate = 0;                             // the rate the piece was playing at (0 after a seek while paused)
    bool flipped = false;                       // show mirrored left to right (the view's transform, not the pixels)
    int tag = 0;             // what the owner set with PlayerMovie::setTag when it was shown (a pass number)
    double lateSeconds = 0;  // how long after it was due it came out (0 for a paused seek)
};

class PlayerSink {
  public:
    virtual ~PlayerSink() = default;
    virtual void showFrame(const PlayerFrame& frame) = 0;
};
