// What a movie player tells its owner (the main controller). Every method is optional: the defaults do
// nothing. All calls arrive on the player's (main) thread.
#pragma once

class ZAVPlayer;

class ZAVPlayerDelegate {
  public:
    virtual ~ZAVPlayerDelegate() = default;
    // The movie is open and its picture can be shown.
    virtual void zavPlayerDidPrepare(ZAVPlayer* /*player*/) {}
    // The first picture is on show.
    virtual void zavPlayerDidReadyToPlay(ZAVPlayer* /*player*/) {}
    // A picture at `time` of the player's movie file (its item's startTime plus the timeline time) is shown;
    // `isSlow` says whether it lies in a piece that comes from a speed segment.
    virtual void zavPlayerDidPlayToFrameAtTime(ZAVPlayer* /*player*/, double /*time*/, bool /*isSlow*/) {}
    // The player's rate changed by itself (a piece ended, or the last part ended).
    virtual void zavPlayerUpdatePlayingStatus(ZAVPlayer* /*player*/) {}
    // What the preview can do for this movie changed (ZAVPlayer::previewReport): the state of its proxy, and
    // whether the source alone is too slow to decode to keep time.
    virtual void zavPlayerPreviewReportChanged(ZAVPlayer* /*player*/) {}
};
