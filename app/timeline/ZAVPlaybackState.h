// What the time mapping needs to know about playback; the main controller implements it, so the
// mapping does not depend on the players.
#pragma once

class ZAVPlaybackState {
  public:
    virtual ~ZAVPlaybackState() = default;
    // Whether any movie player is playing.
    virtual bool isPlayingMovie() const = 0;
    // The pass of a reverse segment the main movie's player is in: 1, 2, 3 for the first (forward),
    // second (backward) and third (forward) pass, 0 outside a reverse segment.
    virtual int reversePlaybackStatus() const = 0;
};

// No player runs: for the command line, the export and the editor while paused.
class ZAVStoppedPlayback : public ZAVPlaybackState {
  public:
    bool isPlayingMovie() const override { return false; }
    int reversePlaybackStatus() const override { return 0; }
};
