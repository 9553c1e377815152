// One movie as the preview plays it: trimmed pieces of the file on a 1/100 s grid, played at a signed rate
// (negative = backward, from the piece's end towards its start), exact seeks, a rate-change notification,
// a readiness notification and a left-right flip. Pictures go to a PlayerSink upright, at the display size.
//
// Inside: a key-frame index built at open; a decode thread that fills a GOP cache at display size (the
// GOPs needed now in the direction of play first, then the rest of the piece, then the look-ahead piece the
// owner names); a presentation thread that reads the clock, picks the picture for that moment and hands it
// to the sink, converted to BGRA at the display size and turned as the display matrix says. The clock is a
// steady clock unless the owner installs a master clock (the sound's played position); pictures follow the
// clock, never the other way round. A fast piece that the decoder cannot decode in full in time plays key
// frames only, so it keeps time.
//
// Threading: every public call may come from any one owner thread. The rate and ready listeners run on
// the thread that made the change (the owner's own for setRate, the presentation thread when a piece
// reaches its end) without the player's lock held, and must return quickly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MediaVideoReader.h"
#include "PlayerFrameCache.h"
#include "PlayerSink.h"
#include "VideoFrameConverter.h"

struct PlayerMovieOptions {
    // Pictures are shown at this size, upright (a quarter turn exchanges width and height of the decoded
    // picture, which is cached before its turn); 0 = natural (or keep the aspect).
    int displayWidth = 0;
    int displayHeight = 0;
    // How the decoded pictures are turned to be upright; unset: as the file's display matrix says. A proxy
    // carries no display matrix and is given its source's.
    std::optional<AffineTransform> turn;
    std::size_t cacheBudgetBytes = std::size_t(256) << 20;
    int decoderThreads = 0;  // FFmpeg's decoder threads; 0 = its own choice
    // How cached pictures are kept: YUV 4:2:0 takes a third of the memory of BGRA and is turned into BGRA
    // only for the picture being shown.
    PixelLayout cacheLayout = PixelLayout::YUV420P;
};

// A piece of the movie file: [startCentis, startCentis + lengthCentis) in 1/100 s of file time.
struct PlayerPiece {
    std::int64_t startCentis = 0;
    std::int64_t lengthCentis = 0;
    double startSeconds() const { return static_cast<double>(startCentis) / 100.0; }
    double durationSeconds() const { return static_cast<double>(lengthCentis) / 100.0; }
    bool operator==(const PlayerPiece& o) const {
        return startCentis == o.startCentis && lengthCentis == o.lengthCentis;
    }
};

struct PlayerMovieStats {
    std::uint64_t shown = 0;    // pictures handed to the sink
    std::uint64_t dropped = 0;  // pictures of the plan whose moment passed before they were decoded
    double maxLateSeconds = 0;  // worst delay of a shown picture behind its moment while playing
    std::size_t cacheBytes = 0;
    std::size_t cachePeakBytes = 0;
    std::uint64_t gopsDecoded = 0;
    std::uint64_t keyOnlyGops = 0;  // GOPs of which only the key frame was decoded (fast plan)
    double decodeSpeed = 0;         // seconds of movie decoded per second of work, last measured
};

class PlayerMovie {
  public:
    using RateListener = std::function<void(float rate)>;
    using ReadyListener = std::function<void()>;
    // The position in the piece (seconds) the master says, or nothing to go by the steady clock. Called on
    // the presentation thread with the player's lock held: it must not call back into the player. Its
    // answer is held within half a second of the steady clock, so a stalled master cannot stop a piece.
    using MasterClock = std::function<std::optional<double>()>;

    // Null with *error when the movie has no decodable picture.
    static std::unique_ptr<PlayerMovie> open(const std::string& path, PlayerMovieOptions options, PlayerSink* sink,
                                             std::string* error);
    ~PlayerMovie();
    PlayerMovie(const PlayerMovie&) = delete;
    PlayerMovie& operator=(const PlayerMovie&) = delete;

    const std::vector<double>& keyFrameTimes() const { return keyTimes_; }
    double movieDurationSeconds() const { return movieDuration_; }
    double framePeriodSeconds() const { return framePeriod_; }
    // The size pictures are shown at (upright), as last set.
    int displayWidth() const;
    int displayHeight() const;
    // From the next picture converted on, pictures are shown at this size (the view was resized); from the
    // next picture decoded on, they are also decoded and cached at it. Cached pictures stay and are scaled
    // when shown. Paused, the picture on show goes out again at the new size. Any thread.
    void setDisplaySize(int width, int height);
    // The turn applied to every picture shown (fixed after open).
    const AffineTransform& turn() const { return turn_; }

    // Makes `piece` current, positioned at `atSeconds` into it (exact), keeping the rate unless `rate` gives
    // one (set in the same step, so the old rate never runs over the new piece). A pinned piece keeps its
    // pictures until a different piece becomes current (the passes of a reverse figure).
    void setPiece(PlayerPiece piece, bool pinned, double atSeconds = 0, std::optional<float> rate = std::nullopt);
    // No piece: nothing is shown until the next one.
    void clearPiece();
    bool hasPiece() const;
    double pieceDurationSeconds() const;
    // The piece that will follow (decoded while the current one plays when the budget allows), or none.
    void setLookAhead(std::optional<PlayerPiece> piece);

    // Signed rate; 0 pauses. Tells the rate listener when it changes.
    void setRate(float rate);
    float rate() const;
    // Exact seek within the current piece (clamped to it); the picture at that moment is shown.
    void seek(double pieceSeconds);
    // Seconds into the current piece.
    double currentTime() const;

    void setMasterClock(MasterClock clock);
    void setRateListener(RateListener l);
    void setReadyListener(ReadyListener l);
    void setFlipped(bool flipped);
    bool flipped() const;
    // Carried with every picture shown from now on.
    void setTag(int tag);
    // In standby the player decodes for its piece as usual but shows nothing and counts nothing: a player
    // made ready to take over from another (a proxy's) without a gap.
    void setStandby(bool standby);
    // Every picture is a key frame (a preview proxy).
    bool allIntra() const { return allIntra_; }

    PlayerMovieStats stats() const;

  private:
    PlayerMovie() = default;
    struct Job {
        int gop = -1;
        bool keyOnly = false;
    };
    // Opens the reader and reads the first picture (on the decode thread); false with *error when it fails.
    [[nodiscard]] bool load(const std::string& path, const PlayerMovieOptions& options, std::string* error);
    void decodeLoop();
    void presentLoop();
    [[nodiscard]] std::optional<Job> nextJob_locked(std::set<int>& keep);
    void decodeGop(const Job& job, std::unique_lock<std::mutex>& lock);
    int gopFor(double seconds) const;
    std::pair<int, int> gopRange(const PlayerPiece& p) const;
    double steadyNow() const;
    double position_locked(double now);
    void anchor_locked(double position, double now);
    void resetTracking_locked();
    bool wantsKeyOnly_locked() const;
    void repin_locked(std::optional<PlayerPiece> newPinned);
    void wakePresenter_locked();
    // Notes a decoded picture; true when the presentation thread should be woken for it (after unlocking).
    [[nodiscard]] bool pictureAdded_locked();
    // True when the decoder, behind the clock, should leave GOP g (decoded up to `decodedSeconds`, at
    // `gopSpeed` seconds of movie a second so far) for the next.
    bool behindNextGop_locked(int g, double decodedSeconds, double gopSpeed) const;
    // Frees the pictures the cache let go, with the lock released meanwhile; false when there were none.
    [[nodiscard]] bool freeReleased(std::unique_lock<std::mutex>& lock);
    // The size the reader is to decode at from now on, when it changed; taken under the lock, applied to the
    // reader by the decode thread after it lets the lock go.
    std::optional<std::pair<int, int>> takeDecodeSize_locked() { return std::exchange(pendingDecodeSize_, {}); }
    std::size_t frameBytesAt(int width, int height) const;

    std::string path_;
    PlayerSink* sink_ = nullptr;
    std::unique_ptr<MediaVideoReader> reader_;  // decode thread only
    std::vector<double> keyTimes_;              // presentation times, fixed after open
    double movieDuration_ = 0;
    double framePeriod_ = 1.0 / 30;
    bool allIntra_ = false;  // fixed after open
    AffineTransform turn_;   // fixed after open
    bool quarterTurn_ = false;
    PixelLayout cacheLayout_ = PixelLayout::YUV420P;

    // Everything below is guarded by mutex_.
    int shownWidth_ = 0, shownHeight_ = 0;                  // upright
    std::optional<std::pair<int, int>> pendingDecodeSize_;  // for the decode thread's reader, before the turn
    std::size_t frameBytes_ = 0;                            // one cached picture, with its bookkeeping

    mutable std::mutex mutex_;
    std::condition_variable decodeWake_;
    std::condition_variable presentWake_;
    bool quit_ = false;
    std::optional<PlayerPiece> piece_;
    std::optional<PlayerPiece> pinnedPiece_;
    std::optional<PlayerPiece> lookAhead_;
    float rate_ = 0;
    double anchorPosition_ = 0;  // piece seconds at anchorTime_
    double anchorTime_ = 0;      // steady seconds
    double lastPosition_ = 0;
    double masterOffset_ = 0;       // the sound's position less the steady clock's, smoothed
    double masterCorrectedAt_ = 0;  // steady time of the last look at the master
    MasterClock master_;
    RateListener rateListener_;
    ReadyListener readyListener_;
    bool flipped_ = false;
    int tag_ = 0;
    std::uint64_t generation_ = 0;  // bumped by every seek, piece or rate change
    bool needShow_ = true;          // the picture for the current position must go out even when paused
    bool standby_ = false;
    bool ranOut_ = false;        // the piece stopped by itself at its end (and nothing moved since)
    bool presentDirty_ = false;  // something the presentation thread looks at changed
    std::shared_ptr<const VideoFrame> lastShown_;
    int lastShownGop_ = -1;
    bool tracking_ = false;  // lastShown_ counts for dropped pictures (same piece, same direction)
    bool readySent_ = false;
    PlayerFrameCache cache_{0};
    std::optional<Job> busy_;                    // the job the decode thread works on
    int readerNextGop_ = -1;                     // the GOP the reader's next picture starts, -1 when unknown
    std::shared_ptr<const VideoFrame> carried_;  // read ahead: the first picture of readerNextGop_
    double decodeSpeed_ = 0;                     // 0 until measured
    double keyDecodeSeconds_ = 0;                // one key frame alone, smoothed; 0 until measured
    PlayerMovieStats stats_;

    VideoFrameConverter converter_;  // presentation thread only
    std::thread decodeThread_;
    std::thread presentThread_;
};
