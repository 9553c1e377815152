// What the main window shows, as the session tells it: the transport button, the timeline and its labels,
// the segment panel, the sound button, the preview's GPS overlays, the export's progress and end, and the
// windows of the open flow. The window implements it; every method is optional.
//
// Threading: every call arrives on the session's (main) thread. Reports that start on other threads (the
// export's writer thread, the open flow's worker) are handed over through the session's one queue first.
// The one exception is where pictures go: the PlayerSink of playerOutput() is called by that player's
// presentation thread, one picture at a time, and must return quickly (keep the frame, call update()).
#pragma once

#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"
#include "app/content/ZAVOpenFlowDelegate.h"
#include "app/gps/ZAVGPSOverlayValues.h"
#include "app/session/ZAVSessionExport.h"
#include "app/timeline/ZAVSegmentCommands.h"

#include <cstdint>
#include <string>

class PlayerSink;
class ZAVConvertWaveSoundController;

// Where one player's pictures go and at what size they are converted.
struct ZAVPlayerOutput {
    PlayerSink* sink = nullptr;  // not owned; must outlive the players (ZAVController::closePlayers)
    // The size the pictures are shown at, upright (the preview cell); 0: the movie fitted in 960 x 540.
    int displayWidth = 0;
    int displayHeight = 0;
    // The largest the cell gets (the window filling its screen): the preview proxy is made to fit it, so a
    // resize needs no new one; as the file holds its pictures (before a quarter turn); 0: the display size.
    int proxyWidth = 0;
    int proxyHeight = 0;
};

class ZAVControllerListener {
  public:
    virtual ~ZAVControllerListener() = default;

    // --- Players -------------------------------------------------------------------------------------
    // Asked once for each player as the players are made (after an open), in movie order.
    virtual ZAVPlayerOutput playerOutput(int /*index*/) { return {}; }
    // The players were made (count of them) or closed (0): lay the views out again.
    virtual void playersChanged(int /*count*/) {}
    // Player `index` has prepared its movie / shows its first picture.
    virtual void playerDidPrepare(int /*index*/) {}
    virtual void playerReadyToPlay(int /*index*/) {}
    // What the preview can do for player `index` changed: its proxy's state and progress, whether it plays
    // from it, whether the source alone is too slow to decode in time (ZAVPlayer::previewReport).
    virtual void previewReportChanged(int /*index*/, const ZAVPreviewReport& /*report*/) {}

    // --- Transport -----------------------------------------------------------------------------------
    // The play/pause button: playing shows the pause picture and the tooltip "PAUSE_BTN", else the play
    // picture and "PLAY_BTN".
    virtual void playingStatusChanged(bool /*playing*/) {}
    // A player stopped by itself (normally at its end): every player is back at timeline time 0, stopped.
    virtual void playbackDidEnd() {}
    // Every picture report of player `index` (a time of its own movie file), after the session handled it.
    virtual void playerDidPlayToFrame(int /*index*/, double /*movieTime*/, bool /*isSlow*/) {}

    // --- Timeline and labels -------------------------------------------------------------------------
    // The play head or the duration moved, or the segments changed: redraw the timeline (its model is
    // ZAVController::timeline()).
    virtual void timelineChanged() {}
    // The elapsed output time ("00:01:05") and the total output time.
    virtual void elapsedTextChanged(const std::string& /*text*/) {}
    virtual void durationTextChanged(const std::string& /*text*/) {}
    // The segment panel's enabled controls and rate button (after every command and play-head move).
    virtual void segmentPanelChanged(const ZAVSegmentPanelState& /*state*/) {}
    // The add and play-back buttons: disabled while a picture of a slow piece is shown.
    virtual void segmentAddButtonsEnabled(bool /*enabled*/) {}
    // The in and out time controls (ZAVController::inTimeControl / outTimeControl) changed their values.
    virtual void timeControlsChanged() {}

    // --- Sound ---------------------------------------------------------------------------------------
    // The sound button: muted shows picture 1, else picture 0.
    virtual void muteChanged(bool /*muted*/) {}
    // The volume slider's value (0.0-1.0), when the session changed it.
    virtual void volumeChanged(float /*volume*/) {}

    // --- GPS -----------------------------------------------------------------------------------------
    // The preview overlays' values for the GPS movie's shown picture (speed, distance, clock, date, ...).
    virtual void gpsOverlayValuesChanged(const ZAVGPSOverlayValues& /*values*/) {}
    // The track map's current time, whole seconds of the GPS movie.
    virtual void gpsMapTimeChanged(std::int64_t /*seconds*/) {}
    // The GPS positions of the open movies were read again (the map redraws its track).
    virtual void gpsPositionsChanged() {}

    // --- Keys ----------------------------------------------------------------------------------------
    // Up and Down move through the overlay themes; the theme list is the window's.
    virtual void selectNextTheme() {}
    virtual void selectPreviousTheme() {}
    // A modal window or the layout chooser is up, or the right panel is disabled: theme keys and the
    // segment nudges do nothing then.
    virtual bool isModalWindowVisible() const { return false; }

    // --- Export --------------------------------------------------------------------------------------
    // Progress of the running export, 0-100, never going back.
    virtual void exportProgress(int /*percent*/) {}
    // The export ended (the players stay paused): show the result alert of outcome.message.
    virtual void exportFinished(const ZAVExportOutcome& /*outcome*/) {}

    // --- Open flow windows (ZAVController::openContentList / applicationDidFinishLaunching) -------------
    virtual void checkVAQServiceAvailable() {}
    virtual void showAlert(const ZAVAlertText& /*alert*/) {}
    virtual void terminateApplication() {}
    virtual void showExtractionWindow(ZAVConvertWaveSoundController& /*controller*/) {}
    virtual void closeExtractionWindow() {}
    virtual void showMatchingSoundProgress() {}
    virtual void updateMatchingSoundProgress(double /*fraction*/) {}
    virtual void closeMatchingSoundProgress() {}
    virtual void bringMainWindowForward() {}
    // The open ended: the content model, start points and players are in place (result as
    // ZAVOpenFlow::openSynchronizedFileList; 1 and 2 were already shown as alerts).
    virtual void openFinished(int /*result*/) {}
};
