// The main job without its window: one controller owns the open movies' players, the timeline and its
// segment commands, the transport (play, pause, seek, the delayed restart), volume and mute, the key table,
// the preview's GPS overlay values and the export's inputs. The window translates its events into calls
// here and draws what the listener is told; `ostrel play`, `ostrel export` and `ostrel render` drive the
// same object, so the tool's tests run the code the window runs.
//
// Timeline time t shows movie file time startTime(i) + t of movie i (the content model's start points).
// The player at mainMovieContentIndex drives the timeline and the elapsed time, the one at
// mainGPSContentIndex the GPS overlays, the one at mainSoundContentIndex is heard and is the clock the
// others start on.
//
// Preview proxies (setProxies): when on, a ZAVProxyMaker makes a small all-intra copy of each open movie in
// the background and each player takes its copy up as soon as it is ready; the export never reads one.
//
// Threading: a main-thread object. Every method is called there; the players' reports, the timers and the
// listener's calls happen there. Worker threads (the export's writer, the open flow's extraction and
// matching, the proxy maker) reach the listener only through mainThread(). Pictures are the exception: each player's
// sink (ZAVControllerListener::playerOutput) is called on that player's presentation thread.
#pragma once

#include "app/AudioPlayer/AQPlayer.h"
#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"
#include "app/AudioPlayer/MoviePlayer/ZAVPlayerDelegate.h"
#include "app/content/ZAVContents.h"
#include "app/gps/ZAVGPSOverlayValues.h"
#include "app/gps/ZAVGPSTrackStatistics.h"
#include "app/platform/PlayerPieceSound.h"
#include "app/session/ZAVControllerListener.h"
#include "app/session/ZAVKeyRouting.h"
#include "app/session/ZAVMainThreadQueue.h"
#include "app/session/ZAVSessionExport.h"
#include "app/timeline/ZAVPlaybackState.h"
#include "app/timeline/ZAVSegmentCommands.h"
#include "app/timeline/ZAVTimeControlModel.h"
#include "app/timeline/ZAVVideoMeterModel.h"

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QTimer;
class ZAVOpenFlow;
class ZAVProxyMaker;
struct ZAVProxyStatus;
class ZAVSoundMatchingPass;

// Where the players' sound goes. Only the main-sound player is heard; the others pace themselves silently.
struct ZAVSessionAudio {
    AQPlayer::DeviceFactory mainSound;           // empty: the default device
    PlayerPieceSound::DeviceFactory movieSound;  // backward passes' own sound; empty: the default device
    std::size_t cacheBudgetBytes = 0;            // the players' picture caches together; 0: 400 MiB
};

// The preview proxies of the open movies. Off by default: the window turns them on (its setting), the tool
// only when asked (`ostrel play --proxy auto`).
struct ZAVSessionProxies {
    bool enabled = false;
    std::string cacheFolder;      // empty: the user's cache folder (ZAVProxyCache::standardFolder)
    std::int64_t limitBytes = 0;  // the cache's cap; 0: the setting "ZAVProxyCacheLimitBytes" (10 GiB)
    // The window's: the setting "ZAVProxyEnabled" (on when unset) and the cache's cap setting.
    static ZAVSessionProxies fromSettings();
};

class ZAVController : public ZAVPlaybackState, private ZAVPlayerDelegate, private ZAVSegmentEditingHost {
  public:
    // The one-shot delay of a restart after a resize, a screen change or a grabbed play head.
    static constexpr int kRestartDelayMs = 800;
    // The longest the other players wait for the main sound to reach the device before they start anyway.
    static constexpr int kStartTogetherLimitMs = 2000;

    ZAVController();
    ~ZAVController() override;
    ZAVController(const ZAVController&) = delete;
    ZAVController& operator=(const ZAVController&) = delete;

    void setListener(ZAVControllerListener* listener) { listener_ = listener; }
    ZAVControllerListener* listener() const { return listener_; }
    // Before the players are made (the next open).
    void setAudio(ZAVSessionAudio audio) { audio_ = std::move(audio); }
    ZAVContents& contents() const;
    ZAVMainThreadQueue& mainThread() { return queue_; }

    // --- Opening ---------------------------------------------------------------------------------------
    // The launch: the "--f" walk, extraction, matching, model, players (the open flow); the windows it
    // needs go to the listener. True when an open was started.
    [[nodiscard]] bool applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    // Opens these movies as the Open panel does (extraction and matching on workers; returns at once).
    // Paths that are missing or folders are dropped; when none is left, the movies on show stay.
    void openContentList(const std::vector<std::string>& paths);
    // The synchronous end of an open, for movies whose sound is already extracted (the tools, the tests):
    // the model, GPS positions, start points (from contents().startTimeInterval(), a start point past its
    // movie's end played from 0), the timeline duration and, with makePlayers, the players. The host's
    // hand-over file is left for the window's own open.
    [[nodiscard]] int openSynchronizedFileList(const std::vector<std::string>& movies,
                                               const std::vector<std::string>& wavFiles, bool makePlayers = true);
    // The open flow's matching pass; a different one only for tests (not owned; set before an open).
    void setSoundMatchingPass(ZAVSoundMatchingPass* pass);

    // --- Players ---------------------------------------------------------------------------------------
    // One player per item of the model, in item order, their outputs asked of the listener.
    void initMovieLayoutForContentNumber(int count);
    // Stops and removes the players (before the window's sinks go).
    void closePlayers();
    int playerCount() const { return static_cast<int>(players_.size()); }
    ZAVPlayer* player(int index) const;
    // The players' layout direction (0-6), which the window and the export use; set by the theme choice.
    int layoutDirection() const { return layoutDirection_; }
    void setLayoutDirection(int direction) { layoutDirection_ = direction; }

    // --- Preview proxies -------------------------------------------------------------------------------
    // Applied at once: turned on with movies open, their proxies are looked up or made (each player's state
    // follows, ZAVControllerListener::previewReportChanged); turned off, the making stops (its temporary
    // removed) and players already on a proxy keep it. The proxies are made for the players as they are
    // now; new players (an open, a re-layout) start them again, a re-layout of the same movies keeps the
    // making that runs.
    void setProxies(ZAVSessionProxies proxies);
    const ZAVSessionProxies& proxies() const { return proxies_; }
    // The running maker (statuses, for tools and tests); null while proxies are off or nothing is open.
    const ZAVProxyMaker* proxyMaker() const { return proxyMaker_.get(); }

    // --- Transport -------------------------------------------------------------------------------------
    // At least one player, and every player plays (or waits to start on the main player's clock).
    bool isPlayingMovie() const override;
    // The main movie's player's reverse pass (for the elapsed time inside a reverse segment).
    int reversePlaybackStatus() const override;
    // The main-sound player first; the others once its sound has reached the device (its picture moves),
    // so no movie runs ahead of the one that is heard. Cancels a pending delayed restart.
    void play();
    void pause() override;
    // Every player to timeline time t (each places its own movie); keeps play or pause.
    void seekToTime(double t) override;
    // Restart after kRestartDelayMs (one timer per player, as the window has always done).
    void playAgainWithDelayTime() override;
    bool checkDelay() const { return checkDelay_; }
    // The transport button: pause when playing, else play; then the segment panel is refreshed.
    void clickPlaybackButton();
    // Window moved to another screen, or resized: pause and restart after the delay when playing.
    void windowDidChangeScreen();
    void windowDidResize();
    // True while the other players wait for the main sound to be heard.
    bool isWaitingForMainClock() const { return waitingForMainClock_; }

    // --- Sound -----------------------------------------------------------------------------------------
    // The slider: unmutes, then the volume.
    void volumeSliderDidChange(float value);
    void setVolume(float volume);
    float volume() const { return volume_; }
    void soundOnOffClicked();
    void setIsMute(bool muted);
    bool isMute() const { return isMute_; }

    // --- Keys ------------------------------------------------------------------------------------------
    // A key press of the application (any window): does the table's action; answers whether the event
    // goes on to the focused control.
    bool keyDown(int key, Qt::KeyboardModifiers modifiers);
    void keyDownArrow();
    void keyUpArrow();

    // --- Timeline and segment editing ------------------------------------------------------------------
    // The timeline (the view draws it and feeds ZAVVideoMeterInteraction with it; its delegate is
    // segmentCommands()).
    ZAVVideoMeterModel& timeline() { return timeline_; }
    ZAVSegmentCommands& segmentCommands() { return *commands_; }
    ZAVTimeControlModel& inTimeControl() { return inControl_; }
    ZAVTimeControlModel& outTimeControl() { return outControl_; }
    void setTimelineDuration(double seconds);
    // The commands' buttons: the command, then the players' parts, the labels and the panel.
    bool addSlowRangeClicked();
    bool playBackButtonClicked();
    void deleteSlowRangeBtnClicked();
    bool inLeftBtnClicked();
    bool inRightBtnClicked();
    bool outLeftBtnClicked();
    bool outRightBtnClicked();
    void rateComboboxSelectionDidChange(int index);
    // A typed in (control 0) or out (1) time was accepted by its control.
    void timeControlTextDidChange(ZAVTimeControlModel& control);
    // After the view changed the timeline through ZAVVideoMeterInteraction (drags of handles or blocks):
    // the players' parts, the labels and the panel follow.
    void segmentsChanged();
    // The labels' texts as shown now.
    std::string elapsedText() const;
    std::string durationText() const;

    // --- GPS -------------------------------------------------------------------------------------------
    // The GPS movie (--gps-movie, the GPS choice of the window); reads its positions again.
    void setMainGPSContentIndex(int index);
    // The GPS movie's statistics over the shown stretch (the track map draws from it); null without GPS.
    ZAVGPSTrackStatistics* gpsStatistics() { return statistics_.get(); }
    const std::optional<ZAVGPSPositionList>& gpsPositions() const { return positions_; }
    const ZAVGPSOverlayValues& gpsOverlayValues() const { return overlayValues_; }
    // The localized unit captions for the overlays' texts.
    void setUnitTexts(ZAVGPSUnitTexts units) { units_ = std::move(units); }
    // The speed setting changed ("ZAVApplySetting"): the overlays' texts are made again.
    void updateParamUnitString();

    // --- Export ----------------------------------------------------------------------------------------
    // The layout the export and the render use for `choices` (one movie: 2), or nothing with *refusal
    // saying which layouts fit the open movies.
    [[nodiscard]] std::optional<int> exportLayout(const ZAVExportChoices& choices, std::string* refusal) const;
    // The export's inputs from the open model and the timeline, ready to run; null with *refusal when the
    // choices do not fit (checked before any work) or nothing is open.
    std::unique_ptr<ZAVExportJob> prepareExport(const ZAVExportChoices& choices, std::string* refusal);
    // The window's export: pauses, then runs the job on a worker thread; progress and the end reach the
    // listener on the main thread. False with *refusal when it could not start.
    [[nodiscard]] bool startExport(const ZAVExportChoices& choices, std::string* refusal);
    void cancelExport();
    bool isExporting() const { return exportJob_ != nullptr; }

  private:
    class OpenDelegate;

    // ZAVPlayerDelegate
    void zavPlayerDidPrepare(ZAVPlayer* player) override;
    void zavPlayerDidReadyToPlay(ZAVPlayer* player) override;
    void zavPlayerDidPlayToFrameAtTime(ZAVPlayer* player, double time, bool isSlow) override;
    void zavPlayerUpdatePlayingStatus(ZAVPlayer* player) override;
    void zavPlayerPreviewReportChanged(ZAVPlayer* player) override;
    // ZAVSegmentEditingHost
    bool isModalWindowVisible() const override;
    void stopForEditing() override;
    void cancelDelayedRestart() override;
    void refreshDurationLabel() override;
    void refreshElapsedLabel() override;
    // (isPlayingMovie, pause, seekToTime, playAgainWithDelayTime are the public ones.)

    int indexOf(const ZAVPlayer* player) const;
    ZAVPlayer* mainSoundPlayer() const;
    void startOthersOnMainClock();
    void stopWaitingForMainClock();
    void readGPSPositions();
    void refreshOverlays();
    void updateGPSOverlays(double movieTime);
    void afterSegmentCommand();
    void finishExport(ZAVExportOutcome outcome);
    // The players go; the proxy maker stays (closePlayers stops it too).
    void removePlayers();
    void startProxies();
    void stopProxies();
    // Destroys the stopping makers whose workers ended, waiting up to `seconds` for each.
    void collectStoppedMakers(double seconds);
    void applyProxyStatus(const ZAVProxyStatus& status);

    ZAVMainThreadQueue queue_;
    ZAVControllerListener* listener_ = nullptr;
    ZAVSessionAudio audio_;
    std::vector<std::unique_ptr<ZAVPlayer>> players_;
    int layoutDirection_ = 0;

    ZAVVideoMeterModel timeline_;
    std::unique_ptr<ZAVSegmentCommands> commands_;
    ZAVTimeControlModel inControl_{0};
    ZAVTimeControlModel outControl_{1};

    bool checkDelay_ = false;
    std::vector<std::unique_ptr<QTimer>> timerArr_;
    std::unique_ptr<QTimer> mainClockTimer_;
    bool waitingForMainClock_ = false;
    std::int64_t mainClockWaitStartedMs_ = 0;
    std::deque<std::pair<std::int64_t, double>> mainClockSamples_;  // (ms, main position) since its sound started

    float volume_ = 1.0f;
    bool isMute_ = false;

    std::optional<ZAVGPSPositionList> positions_;
    std::unique_ptr<ZAVGPSTrackStatistics> statistics_;
    ZAVGPSOverlayValues overlayValues_;
    ZAVGPSUnitTexts units_;

    std::unique_ptr<OpenDelegate> openDelegate_;
    std::unique_ptr<ZAVSoundMatchingPass> ownMatching_;
    ZAVSoundMatchingPass* matching_ = nullptr;
    std::unique_ptr<ZAVOpenFlow> openFlow_;

    std::unique_ptr<ZAVExportJob> exportJob_;
    std::thread exportThread_;

    ZAVSessionProxies proxies_;
    std::vector<std::pair<int, int>> proxySizes_;  // per player: the size its proxy is made to fit
    std::vector<std::string> proxySources_;        // what the running maker makes, sorted
    std::uint64_t proxyGeneration_ = 0;            // a stopped maker's queued statuses carry an old one
    std::unique_ptr<ZAVProxyMaker> proxyMaker_;
    // Makers asked to stop whose workers have not ended yet: the main thread never waits for a worker that
    // only gets idle processor time. Collected as they end, and at the latest when the session goes.
    std::vector<std::unique_ptr<ZAVProxyMaker>> stoppingMakers_;
    // The makers' listeners post through here while the session lives (closed by the destructor).
    struct ProxyGate;
    std::shared_ptr<ProxyGate> proxyGate_;
};
