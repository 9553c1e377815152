// The player of one opened movie in the preview. It cuts the timeline into video parts (the speed
// segments and the normal-speed gaps between them) and plays them one after the other, each as a trimmed
// piece of the movie at the part's rate; a reverse part plays its piece forward, backward and forward
// again. The picture comes from the player layer (PlayerMovie) and goes to a PlayerSink; the sound of the
// main-sound player comes from its AQPlayer, whose played position is then the picture's clock, except in a
// backward pass, where the sound queue pauses and the movie's own sound is meant to be heard.
//
// Threading: a QObject of the main thread. Every call, the 1/30 s progress timer and the delegate's
// callbacks happen there; the layer's notifications are queued onto it. The audio player's per-buffer
// question (getRateTimeForBuffer) comes on the audio player's own thread and reads a copy of the segment
// list taken on the main thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZAVPlayerDelegate.h"
#include "app/AudioPlayer/AQPlayer.h"
#include "app/platform/PlayerMovie.h"
#include "app/platform/PlayerPieceSound.h"
#include "app/timeline/ZAVSlowObject.h"
#include "app/timeline/ZAVVideoPart.h"

class ZAVPlayerItem;

// What the preview can do for one movie, for the window to show beside it.
struct ZAVPreviewReport {
    enum class Proxy {
        Off,      // proxies are not used (`--proxy off`, or nobody makes them)
        Waiting,  // asked for, not started (another movie's is being made)
        Making,   // being made: proxyFraction says how far
        Ready,    // the player plays from it (or will at its next piece or seek)
        Failed,   // could not be made: proxyError says why; the source plays
    };
    Proxy proxy = Proxy::Off;
    double proxyFraction = 0;
    std::string proxyError;
    bool playingProxy = false;  // the pictures on show come from the proxy
    // The source cannot be decoded in real time here (measured while playing, or foreseen for 4K H.264/HEVC
    // before): the preview drops pictures until the proxy is ready.
    bool sourceTooSlow = false;
    bool operator==(const ZAVPreviewReport&) const = default;
};

struct ZAVPlayerOptions {
    PlayerSink* sink = nullptr;           // where the pictures go (not owned); null shows nothing
    PlayerMovieOptions picture;           // display size and cache budget
    AQPlayer::DeviceFactory audioDevice;  // empty: the default device
    // Where the movie's own sound goes in backward passes; empty: it is not played.
    PlayerPieceSound::DeviceFactory movieSoundDevice;
};

class ZAVPlayer : public QObject {
  public:
    explicit ZAVPlayer(ZAVPlayerOptions options, QObject* parent = nullptr);
    ~ZAVPlayer() override;

    // Creates the owned audio player for the movie's extracted sound and registers the buffer question. A
    // file the audio player cannot open leaves this player silent (the reason goes to standard error).
    void updateAudioPlayer(const std::string& wavPath);
    void setSlowObjectList(std::shared_ptr<ZAVSlowObjectList> list);
    void setIsMainSound(bool isMainSound) { isMainSound_ = isMainSound; }
    bool isMainSound() const { return isMainSound_; }
    void setDelegate(ZAVPlayerDelegate* delegate) { delegate_ = delegate; }
    ZAVPlayerDelegate* delegate() const { return delegate_; }

    // Opens the item's movie on a worker thread and, back on this thread, prepares the picture.
    void playMovieWithPlayerItem(std::shared_ptr<ZAVPlayerItem> item);
    // Rebuilds the parts from the segment list.
    // New parts from the segments; a paused player whose piece on show changed takes the new one at once.
    void updateVideoParts(const ZAVSlowObjectList& list);
    const std::vector<ZAVVideoPart>& videoParts() const { return videoParts_; }

    void play();
    void pause();
    // Jumps to timeline time t, keeping play or pause.
    void seekToTime(double t);
    void setRate(float rate);
    bool isPlayingMovie() const;
    // The volume last asked for; the sound paths follow it at the next sound update.
    void setVolume(float volume);
    float volume() const { return mediaVolume_; }
    void setIsMute(bool muted);
    bool isMute() const { return isMute_; }
    // The size the pictures are shown at (the view was resized): the movie and its proxy convert to it from
    // their next picture on, without a pause or a new open.
    void setDisplaySize(int width, int height);
    // Mirror: the picture is shown flipped left to right (not reverse playback).
    void setIsReverse(bool mirrored);
    bool isReverse() const { return isReverse_; }
    void setRequestPlayPause(bool request) { requestPlayPause_ = request; }
    bool requestPlayPause() const { return requestPlayPause_; }
    // Seconds into the current piece / its length.
    double currentTime() const;
    double duration() const;
    // 0 outside a reverse part, else its pass: 1 forward, 2 backward, 3 forward again.
    std::int64_t reversePlaybackStatus() const { return reversePlaybackStatus_.load(); }
    int currentVideoPartIndex() const { return currentVideoPartIndex_; }
    bool needPlayeAudio() const { return needPlayeAudio_; }
    const std::shared_ptr<ZAVPlayerItem>& playerItem() const { return playerItem_; }

    // The audio player's question: how the file time span [bs, be] of one buffer splits into pieces of
    // different rates. Any thread.
    void getRateTimeForBuffer(double bs, double be, std::vector<SlowSegment>& slowSegments) const;

    // The movie's preview proxy (a complete one, from ZAVProxyMaker): opened in the background and used from
    // the next piece or seek on. It has the source's time line, so nothing moves on screen at the switch.
    void useProxy(const std::string& proxyPath);
    // The proxy's state as its maker reports it (the player itself only knows whether it plays from one).
    void setProxyState(ZAVPreviewReport::Proxy state, double fraction = 0, const std::string& error = {});
    const ZAVPreviewReport& previewReport() const { return report_; }
    // The picture statistics of this player, over the source's and the proxy's layer together.
    PlayerMovieStats pictureStats() const;

    // The layer and the audio player, for statistics and for tests.
    PlayerMovie* movie() const { return movie_.get(); }
    AQPlayer* audioPlayer() const { return audioPlayer_.get(); }
    PlayerPieceSound* movieSound() const { return movieSound_.get(); }
    // True once the movie failed to open (the view stays black).
    bool failed() const { return failed_; }

  private:
    struct SegmentCopy {
        double start = 0, end = 0;
        float rate = 1;
        bool isPlayBack = false;
        float passRates[3] = {1, 1, 1};
    };

    void setUpPlaybackOfPlayerItem(std::shared_ptr<PlayerMovie> movie, const std::string& error);
    void proxyOpened(std::shared_ptr<PlayerMovie> proxy, const std::string& path, const std::string& error);
    // At a piece change or a seek: the proxy, when it waits ready, takes over from the source.
    void switchToProxy();
    void attachMovie();
    void updateReport();
    // The part containing t becomes current and its piece is placed at `at` seconds into it (or, without
    // `at`, at t); false (no piece) when no part contains t.
    [[nodiscard]] bool makePartCurrent(int index, double atSeconds, std::optional<float> rate);
    int partIndexForTime(double t, double* offset) const;
    PlayerPiece trimmedComposition(double start, double end) const;
    void updateLookAhead();
    void observeRateChange(float rate);
    // After a rate change of ours: when the request flag was set and the rate really changed, that
    // change's report is counted to be swallowed and the flag is taken.
    void noteOwnRateChange(float before);
    void updatePlayingStatus();
    void updatePlayerTimeInterval();
    void updateSound(double t);
    void copySegments();
    void rebuildVideoParts(const ZAVSlowObjectList& list);
    void startTimer();
    void stopMovieSound();

    ZAVPlayerOptions options_;
    ZAVPlayerDelegate* delegate_ = nullptr;
    std::shared_ptr<PlayerMovie> movie_;
    std::thread loader_;                         // opens the movie; joined before the player goes
    std::thread proxyLoader_;                    // opens the proxy; joined before the player goes
    std::shared_ptr<PlayerMovie> pendingProxy_;  // open, in standby, until the next piece or seek
    std::string proxyPath_;
    std::vector<std::thread> retiring_;  // closes the source's layer once the proxy took over
    PlayerMovieStats retiredStats_;
    ZAVPreviewReport report_;
    ZAVPreviewReport reported_;  // what the delegate was last told
    bool foreseenTooSlow_ = false;
    std::unique_ptr<AQPlayer> audioPlayer_;
    std::unique_ptr<PlayerPieceSound> movieSound_;
    std::shared_ptr<ZAVSlowObjectList> slowObjectList_;
    std::shared_ptr<ZAVPlayerItem> playerItem_;
    std::vector<ZAVVideoPart> videoParts_;
    QTimer updateTimer_;
    bool requestPlayPause_ = true;
    int ownReportsPending_ = 0;  // queued reports of our own rate changes still to come
    bool isReverse_ = false;
    bool needPlayeAudio_ = false;
    float volumeSet_ = 1.0f;
    float mediaVolume_ = 0.0f;  // the movie's own sound (heard in backward passes)
    bool isMainSound_ = false;
    bool isMute_ = false;
    bool failed_ = false;
    bool hasPicture_ = false;
    int currentVideoPartIndex_ = 0;
    std::atomic<std::int64_t> reversePlaybackStatus_{0};
    std::mutex seekLock_;
    double itemStartTime_ = 0;

    // The copy of the segment list the audio thread reads -- guarded by segmentsMutex_.
    mutable std::mutex segmentsMutex_;
    std::vector<SegmentCopy> segments_;
    double segmentsOffset_ = 0;
};
