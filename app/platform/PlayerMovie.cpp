#include "PlayerMovie.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr double kTolerance = 1e-4;  // frame times against piece bounds on the 1/100 s grid
// How far the master clock may pull the picture from the steady clock before the steady clock wins.
constexpr double kMasterHoldSeconds = 0.5;
// Within this of the sound the picture is drawn toward it over kMasterFollowSeconds; beyond it, at once.
constexpr double kMasterSnapSeconds = 0.1;
constexpr double kMasterFollowSeconds = 0.1;
// How often the presentation thread looks at the clock while playing.
constexpr auto kPresentPoll = std::chrono::milliseconds(4);
// How often the decode thread plans again while it waits for room.
constexpr auto kDecodeReplan = std::chrono::milliseconds(20);
// A fast piece is decoded in full only when the decoder has this much speed to spare.
constexpr double kFullDecodeMargin = 0.8;
// How far ahead of the play position (seconds of wall time at the piece's rate) pictures are decoded, and how
// soon before a piece's end the next piece's first pictures are.
constexpr double kDecodeAheadSeconds = 1.5;
// Until a full GOP has been timed, the decoder is taken to manage this many seconds of movie per second.
constexpr double kAssumedDecodeSpeed = 3.0;
// Until a key frame has been timed, one is taken to take this long to decode (1080p H.264 on a slow core).
constexpr double kAssumedKeyDecodeSeconds = 0.02;
// A decoder behind the clock gives up a GOP's tail this many of its picture times before the next GOP is due.
constexpr double kCutLeadFrames = 4;
// How much nicer than its owner the decode thread (and the decoder's threads it makes) runs.
constexpr int kDecodePriorityStep = 5;

// Raises this thread's nice value by `step` (Linux schedules threads one by one); threads it starts later
// inherit it. Lowering one's own priority needs no privilege; a failure only leaves it as it was.
void lowerThisThreadsPriority(int step) {
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, tid, std::min(19, now + step));
}
}  // namespace

std::unique_ptr<PlayerMovie> PlayerMovie::open(const std::string& path, PlayerMovieOptions options, PlayerSink* sink,
                                               std::string* error) {
    std::unique_ptr<PlayerMovie> m(new PlayerMovie());
    m->path_ = path;
    m->sink_ = sink;
    // The decoder is opened on the decode thread, at that thread's lowered priority, so that the decoder's
    // own threads are made at it too: the pictures due now and the sound then never wait for the processor
    // behind decoding that is ahead of them.
    std::promise<std::string> opened;
    auto result = opened.get_future();
    m->decodeThread_ = std::thread([p = m.get(), path, options, &opened] {
        pthread_setname_np(pthread_self(), "player-decode");
        lowerThisThreadsPriority(kDecodePriorityStep);
        std::string why;
        const bool ok = p->load(path, options, &why);
        if (!ok && why.empty()) why = "cannot open " + path;
        opened.set_value(ok ? std::string() : why);
        if (ok) p->decodeLoop();
    });
    const std::string why = result.get();
    if (!why.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    m->presentThread_ = std::thread([p = m.get()] { p->presentLoop(); });
    // Named from here, so that it has its name by the time open() returns.
    pthread_setname_np(m->presentThread_.native_handle(), "player-show");
    return m;
}

bool PlayerMovie::load(const std::string& path, const PlayerMovieOptions& options, std::string* error) {
    VideoOutputOptions vo;
    vo.threads = options.decoderThreads;
    vo.layout = options.cacheLayout;
    auto reader = MediaVideoReader::open(path, vo, error);
    if (!reader) return false;
    const MediaTrack& track = reader->track();
    // Pictures are decoded and cached as the file holds them and turned upright only when shown, so the
    // decoder works at the shown size with width and height exchanged for a quarter turn.
    turn_ = options.turn ? *options.turn : track.preferredTransform;
    if (!MediaImageGenerator::turns(turn_)) turn_ = AffineTransform{};
    quarterTurn_ = turn_.isQuarterTurn();
    cacheLayout_ = options.cacheLayout;
    if (quarterTurn_)
        reader->setOutputSize(options.displayHeight, options.displayWidth);
    else
        reader->setOutputSize(options.displayWidth, options.displayHeight);
    const int decodedWidth = reader->outputWidth(), decodedHeight = reader->outputHeight();
    if (track.nominalFrameRate > 0) framePeriod_ = 1.0 / track.nominalFrameRate;
    movieDuration_ = track.durationSeconds;
    if (movieDuration_ <= 0) {
        auto asset = MediaAsset::open(path);
        movieDuration_ = asset->durationSeconds();
    }
    keyTimes_ = reader->keyFrameTimes();
    // Every picture a key frame (a preview proxy): any picture decodes alone, so backward and fast play
    // decode just the pictures they show.
    allIntra_ = keyTimes_.size() > 1 && movieDuration_ > 0 &&
                static_cast<double>(keyTimes_.size()) >= 0.9 * movieDuration_ / framePeriod_;

    // The first picture: it proves the track decodes, and its time puts the index on presentation times
    // (some containers index key frames by decoding time, which B-frames put a constant delay before).
    auto first = std::make_shared<VideoFrame>();
    if (!reader->readFrame(*first)) {
        if (error) *error = "no picture could be decoded from " + path;
        return false;
    }
    if (keyTimes_.empty()) {
        keyTimes_.push_back(first->timeSeconds);
    } else {
        const double shift = first->timeSeconds - keyTimes_.front();
        if (std::fabs(shift) > kTolerance) {
            for (double& t : keyTimes_) t += shift;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    shownWidth_ = quarterTurn_ ? decodedHeight : decodedWidth;
    shownHeight_ = quarterTurn_ ? decodedWidth : decodedHeight;
    frameBytes_ = frameBytesAt(decodedWidth, decodedHeight);
    carried_ = std::move(first);
    readerNextGop_ = 0;
    reader_ = std::move(reader);
    cache_ = PlayerFrameCache(options.cacheBudgetBytes);
    anchorTime_ = steadyNow();
    return true;
}

PlayerMovie::~PlayerMovie() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    decodeWake_.notify_all();
    presentWake_.notify_all();
    if (decodeThread_.joinable()) decodeThread_.join();
    if (presentThread_.joinable()) presentThread_.join();
}

std::size_t PlayerMovie::frameBytesAt(int width, int height) const {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    return (cacheLayout_ == PixelLayout::YUV420P ? pixels * 3 / 2 : pixels * 4) + sizeof(VideoFrame);
}

int PlayerMovie::displayWidth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shownWidth_;
}

int PlayerMovie::displayHeight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shownHeight_;
}

void PlayerMovie::setDisplaySize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (width == shownWidth_ && height == shownHeight_) return;
    shownWidth_ = width;
    shownHeight_ = height;
    pendingDecodeSize_ = quarterTurn_ ? std::pair(height, width) : std::pair(width, height);
    frameBytes_ = frameBytesAt(pendingDecodeSize_->first, pendingDecodeSize_->second);
    // Playing, the next picture comes at the new size anyway; paused, the one on show goes out again.
    if (rate_ == 0) needShow_ = true;
    wakePresenter_locked();
}

void PlayerMovie::wakePresenter_locked() {
    presentDirty_ = true;
    presentWake_.notify_all();
}

bool PlayerMovie::behindNextGop_locked(int g, double decodedSeconds, double gopSpeed) const {
    // Plain forward play only, by a decoder measured slower than the rate (over whole GOPs, or over this one
    // so far until a whole one has been timed): a pinned piece is played again from memory and needs every
    // picture.
    const double speed = decodeSpeed_ > 0 ? decodeSpeed_ : gopSpeed;
    if (!piece_ || rate_ <= 0 || speed <= 0 || speed >= rate_) return false;
    if (pinnedPiece_ && *pinnedPiece_ == *piece_) return false;
    if (g + 1 >= static_cast<int>(keyTimes_.size())) return false;
    const double nextKey = keyTimes_[g + 1];
    const double position = piece_->startSeconds() + lastPosition_;
    if (nextKey >= piece_->startSeconds() + piece_->durationSeconds() - kTolerance) return false;
    // The rest of this GOP would all be late, and so would the next one's pictures if it waited for them:
    // give up this one's tail once the next GOP is due within the time its first pictures take.
    const double lead = kCutLeadFrames * framePeriod_ / speed;
    return decodedSeconds + framePeriod_ < position && (nextKey - position) / rate_ < lead;
}

bool PlayerMovie::freeReleased(std::unique_lock<std::mutex>& lock) {
    auto released = cache_.takeReleased();
    if (released.empty()) return false;
    lock.unlock();
    released.clear();
    lock.lock();
    return true;
}

bool PlayerMovie::pictureAdded_locked() {
    // While playing, the presentation thread looks at the clock every few milliseconds anyway; waking it for
    // every decoded picture would only let it take the processor from the decoder while the lock is held.
    presentDirty_ = true;
    return rate_ == 0 || needShow_;
}

double PlayerMovie::steadyNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int PlayerMovie::gopFor(double seconds) const {
    auto it = std::upper_bound(keyTimes_.begin(), keyTimes_.end(), seconds + kTolerance);
    return std::max(0, static_cast<int>(it - keyTimes_.begin()) - 1);
}

std::pair<int, int> PlayerMovie::gopRange(const PlayerPiece& p) const {
    const double end = p.startSeconds() + p.durationSeconds();
    return {gopFor(p.startSeconds()), gopFor(std::max(p.startSeconds(), end - 1e-3))};
}

double PlayerMovie::position_locked(double now) {
    if (!piece_) return 0;
    const double duration = piece_->durationSeconds();
    const double steady = anchorPosition_ + rate_ * (now - anchorTime_);
    double pos = steady;
    if (master_ && rate_ != 0) {
        if (auto m = master_()) {
            // The sound's position moves in the device's steps, which can be longer than a picture's period:
            // the picture keeps the steady clock's pace and is drawn toward the sound, smoothly while they are
            // close, at once when they are far apart (a seek, the sound starting).
            const double wanted = *m - steady;
            if (std::fabs(wanted - masterOffset_) > kMasterSnapSeconds) {
                masterOffset_ = wanted;
            } else {
                const double dt = std::max(0.0, now - masterCorrectedAt_);
                masterOffset_ += (wanted - masterOffset_) * std::min(1.0, dt / kMasterFollowSeconds);
            }
            masterCorrectedAt_ = now;
            masterOffset_ = std::clamp(masterOffset_, -kMasterHoldSeconds, kMasterHoldSeconds);
            pos = steady + masterOffset_;
            // A master that lags (sound starting up) holds the picture; it never steps it back.
            pos = rate_ > 0 ? std::max(pos, lastPosition_) : std::min(pos, lastPosition_);
        }
    }
    return std::clamp(pos, 0.0, std::max(0.0, duration));
}

void PlayerMovie::anchor_locked(double position, double now) {
    anchorPosition_ = position;
    anchorTime_ = now;
    lastPosition_ = position;
    masterOffset_ = 0;
    masterCorrectedAt_ = now;
}

void PlayerMovie::resetTracking_locked() {
    ++generation_;
    tracking_ = false;
}

bool PlayerMovie::wantsKeyOnly_locked() const {
    const double r = std::fabs(rate_);
    if (r <= 1.0 || allIntra_) return false;
    const double speed = decodeSpeed_ > 0 ? decodeSpeed_ : kAssumedDecodeSpeed;
    return r > kFullDecodeMargin * speed;
}

void PlayerMovie::repin_locked(std::optional<PlayerPiece> newPinned) {
    if (pinnedPiece_ && newPinned && *pinnedPiece_ == *newPinned) return;
    if (pinnedPiece_) {
        auto [a, b] = gopRange(*pinnedPiece_);
        for (int g = a; g <= b; ++g) cache_.unpin(g);
    }
    pinnedPiece_ = newPinned;
    if (pinnedPiece_) {
        auto [a, b] = gopRange(*pinnedPiece_);
        for (int g = a; g <= b; ++g) cache_.pin(g);
    }
}

void PlayerMovie::setPiece(PlayerPiece piece, bool pinned, double atSeconds, std::optional<float> rate) {
    RateListener listener;
    std::unique_lock<std::mutex> lock(mutex_);
    piece.lengthCentis = std::max<std::int64_t>(0, piece.lengthCentis);
    if (pinned) {
        repin_locked(piece);
    } else if (pinnedPiece_ && !(*pinnedPiece_ == piece)) {
        repin_locked(std::nullopt);
    }
    piece_ = piece;
    ranOut_ = false;
    anchor_locked(std::clamp(atSeconds, 0.0, piece.durationSeconds()), steadyNow());
    if (rate && *rate != rate_) {
        rate_ = *rate;
        listener = rateListener_;
    }
    resetTracking_locked();
    needShow_ = true;
    decodeWake_.notify_all();
    wakePresenter_locked();
    lock.unlock();
    if (listener) listener(*rate);
}

void PlayerMovie::clearPiece() {
    std::lock_guard<std::mutex> lock(mutex_);
    piece_.reset();
    repin_locked(std::nullopt);
    resetTracking_locked();
    needShow_ = false;
    decodeWake_.notify_all();
    wakePresenter_locked();
}

bool PlayerMovie::hasPiece() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return piece_.has_value();
}

double PlayerMovie::pieceDurationSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return piece_ ? piece_->durationSeconds() : 0;
}

void PlayerMovie::setLookAhead(std::optional<PlayerPiece> piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    lookAhead_ = piece;
    decodeWake_.notify_all();
}

void PlayerMovie::setRate(float rate) {
    RateListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rate == rate_) return;
        const double now = steadyNow();
        anchor_locked(position_locked(now), now);
        // Play from a pause starts with the picture on show (the one at 0 when playing from the start): it
        // is the first picture of the play, not one left over from before it. A piece that ran out is
        // different: its last picture belongs to the pass that ended.
        if (rate_ == 0 && !ranOut_) needShow_ = true;
        ranOut_ = false;
        rate_ = rate;
        resetTracking_locked();
        listener = rateListener_;
        decodeWake_.notify_all();
        wakePresenter_locked();
    }
    if (listener) listener(rate);
}

float PlayerMovie::rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

void PlayerMovie::seek(double pieceSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!piece_) return;
    ranOut_ = false;
    anchor_locked(std::clamp(pieceSeconds, 0.0, piece_->durationSeconds()), steadyNow());
    resetTracking_locked();
    needShow_ = true;
    decodeWake_.notify_all();
    wakePresenter_locked();
}

double PlayerMovie::currentTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return const_cast<PlayerMovie*>(this)->position_locked(steadyNow());
}

void PlayerMovie::setMasterClock(MasterClock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    const double now = steadyNow();
    anchor_locked(position_locked(now), now);
    master_ = std::move(clock);
}

void PlayerMovie::setRateListener(RateListener l) {
    std::lock_guard<std::mutex> lock(mutex_);
    rateListener_ = std::move(l);
}

void PlayerMovie::setReadyListener(ReadyListener l) {
    std::lock_guard<std::mutex> lock(mutex_);
    readyListener_ = std::move(l);
}

void PlayerMovie::setFlipped(bool flipped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flipped_ == flipped) return;
    flipped_ = flipped;
    needShow_ = true;  // the view turns the picture it shows now
    wakePresenter_locked();
}

bool PlayerMovie::flipped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flipped_;
}

void PlayerMovie::setStandby(bool standby) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (standby_ == standby) return;
    standby_ = standby;
    if (!standby) needShow_ = true;
    wakePresenter_locked();
}

void PlayerMovie::setTag(int tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    tag_ = tag;
}

PlayerMovieStats PlayerMovie::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    PlayerMovieStats s = stats_;
    s.cacheBytes = cache_.bytes();
    s.cachePeakBytes = cache_.peakBytes();
    s.decodeSpeed = decodeSpeed_;
    return s;
}

// --- decoding ---------------------------------------------------------------------------------------------

std::optional<PlayerMovie::Job> PlayerMovie::nextJob_locked(std::set<int>& keep) {
    keep.clear();
    if (!piece_) return std::nullopt;
    const auto [g0, g1] = gopRange(*piece_);
    const bool forward = rate_ >= 0;
    const bool keyOnly = wantsKeyOnly_locked();
    // The key-frame plan starts where the play position will be once a key frame is decoded: a decoder
    // that always took the GOP at the position would finish each one after its moment and show nothing.
    double lead = 0;
    if (keyOnly && rate_ != 0) {
        lead = rate_ * 1.5 * (keyDecodeSeconds_ > 0 ? keyDecodeSeconds_ : kAssumedKeyDecodeSeconds);
    }
    const int here = std::clamp(gopFor(piece_->startSeconds() + lastPosition_ + lead), g0, g1);

    // In order of need: from here to the piece's end in the direction of play, then (for a piece that is
    // played again, backward) the rest of it, then the look-ahead piece.
    // Only so far ahead: a decoder that raced to the end of its piece would take the processor from the
    // other movies' pictures that are due now, and fill memory with pictures long before their time.
    const double speed = std::max(1.0, static_cast<double>(std::fabs(rate_)));
    const double position = piece_->startSeconds() + lastPosition_;
    const double ahead = kDecodeAheadSeconds * speed;
    std::vector<std::pair<int, bool>> order;  // GOP, key frame only
    const double step = std::fabs(rate_) > 1.5 ? std::round(std::fabs(rate_)) : 1.0;
    if (allIntra_ && (step > 1 || !forward)) {
        // One picture per GOP: only those on the grid the presentation shows, each decoded alone.
        const double q = step * framePeriod_;
        const double pieceStart = piece_->startSeconds();
        const double pieceEnd = pieceStart + piece_->durationSeconds();
        const double last = std::max(pieceStart, pieceEnd - 1e-3);
        const double base =
            forward ? std::floor((position - pieceStart) / q + 1e-6) : std::floor((pieceEnd - position) / q + 1e-6);
        for (int k = 0;; ++k) {
            const double t = forward ? pieceStart + (base + k) * q : pieceEnd - (base + k) * q - 1e-3;
            if (forward ? t > last + kTolerance : t < pieceStart - kTolerance) break;
            if (k > 0 && std::fabs(t - position) > ahead) break;
            const int g = std::clamp(gopFor(std::clamp(t, pieceStart, last)), g0, g1);
            if (order.empty() || order.back().first != g) order.push_back({g, true});
        }
    } else if (forward) {
        for (int g = here; g <= g1 && (g == here || keyTimes_[g] <= position + ahead); ++g)
            order.push_back({g, keyOnly});
    } else {
        for (int g = here; g >= g0; --g) {
            const double gopEnd = g + 1 < static_cast<int>(keyTimes_.size()) ? keyTimes_[g + 1] : movieDuration_;
            if (g != here && gopEnd < position - ahead) break;
            order.push_back({g, keyOnly});
        }
    }
    if (pinnedPiece_ && *pinnedPiece_ == *piece_ && !keyOnly) {
        if (forward) {
            for (int g = here - 1; g >= g0; --g) order.push_back({g, false});
        } else {
            for (int g = here + 1; g <= g1; ++g) order.push_back({g, false});
        }
    }
    const double remaining = (forward ? piece_->durationSeconds() - lastPosition_ : lastPosition_) / speed;
    if (lookAhead_ && (rate_ == 0 || remaining < kDecodeAheadSeconds)) {
        const auto [l0, l1] = gopRange(*lookAhead_);
        for (int g = l0; g <= l1 && (g == l0 || keyTimes_[g] <= lookAhead_->startSeconds() + kDecodeAheadSeconds);
             ++g) {
            order.push_back({g, false});
        }
    }
    for (const auto& [g, k] : order) keep.insert(g);

    const std::size_t frameBytes = frameBytes_;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto [g, k] = order[i];
        const PlayerGop* entry = cache_.find(g);
        const bool whole = entry && (entry->complete || (entry->cut && entry->cutGeneration == generation_));
        const bool satisfied = entry && (k ? !entry->frames.empty() : (whole && !entry->keyOnly));
        if (satisfied) continue;
        // The two GOPs at the play position are decoded whatever the budget says; the rest only into room.
        if (i >= 2) {
            const double span =
                (g + 1 < static_cast<int>(keyTimes_.size()) ? keyTimes_[g + 1] : movieDuration_) - keyTimes_[g];
            const std::size_t frames = k ? 1 : static_cast<std::size_t>(std::max(1.0, span / framePeriod_ + 1));
            if (!cache_.makeRoom(frames * frameBytes, keep)) return std::nullopt;
        }
        return Job{g, k};
    }
    return std::nullopt;
}

void PlayerMovie::decodeLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::set<int> keep;
    while (!quit_) {
        auto job = nextJob_locked(keep);
        if (freeReleased(lock)) continue;  // the lock was let go meanwhile: plan again
        if (!job) {
            decodeWake_.wait_for(lock, kDecodeReplan);
            continue;
        }
        decodeGop(*job, lock);
    }
}

void PlayerMovie::decodeGop(const Job& job, std::unique_lock<std::mutex>& lock) {
    const int g = job.gop;
    const std::size_t frameBytes = frameBytes_;
    std::set<int> keep;
    if (job.keyOnly) {
        const auto resized = takeDecodeSize_locked();
        lock.unlock();
        if (resized) reader_->setOutputSize(resized->first, resized->second);
        auto f = std::make_shared<VideoFrame>();
        const auto started = std::chrono::steady_clock::now();
        const bool ok = reader_->readKeyFrameAt(keyTimes_[g], *f);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        lock.lock();
        if (ok) keyDecodeSeconds_ = keyDecodeSeconds_ > 0 ? 0.7 * keyDecodeSeconds_ + 0.3 * wall : wall;
        readerNextGop_ = -1;
        carried_.reset();
        if (!ok || quit_) return;
        PlayerGop& entry = cache_.obtain(g);
        if (entry.frames.empty()) {
            (void)nextJob_locked(keep);  // only for the GOPs it keeps
            keep.insert(g);
            (void)cache_.makeRoom(frameBytes, keep);  // what must stay stays, over the budget if need be
            cache_.addFrame(entry, std::move(f));
            // A GOP of one picture is whole with its key frame.
            entry.keyOnly = !allIntra_;
            entry.complete = allIntra_;
            if (!allIntra_) ++stats_.keyOnlyGops;
        }
        wakePresenter_locked();
        return;
    }

    if (PlayerGop* old = cache_.find(g); old && (!old->complete || old->keyOnly)) cache_.erase(g);
    const std::uint64_t generation = generation_;
    const bool needSeek = readerNextGop_ != g || !carried_;
    std::shared_ptr<const VideoFrame> carried = needSeek ? nullptr : carried_;
    carried_.reset();
    readerNextGop_ = -1;
    const double gopStart = keyTimes_[g];
    const double nextKey =
        g + 1 < static_cast<int>(keyTimes_.size()) ? keyTimes_[g + 1] : std::numeric_limits<double>::infinity();
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();
    bool ok = true;
    if (needSeek) ok = reader_->seekToTime(gopStart);
    lock.lock();
    if (!ok || quit_) return;
    cache_.obtain(g).frames.reserve(
        static_cast<std::size_t>(std::max(1.0, (std::min(nextKey, movieDuration_) - gopStart) / framePeriod_)) + 2);
    std::size_t count = 0;
    if (carried) {
        cache_.addFrame(*cache_.find(g), std::move(carried));
        ++count;
        wakePresenter_locked();
    }
    bool complete = false;
    bool wake = false;
    while (!quit_) {
        auto released = cache_.takeReleased();
        const auto resized = takeDecodeSize_locked();
        lock.unlock();
        if (wake) presentWake_.notify_all();
        wake = false;
        released.clear();
        if (resized) reader_->setOutputSize(resized->first, resized->second);
        auto f = std::make_shared<VideoFrame>();
        const bool got = reader_->readFrame(*f);
        lock.lock();
        if (quit_) return;
        if (!got) {
            complete = true;  // end of the track
            break;
        }
        if (f->timeSeconds >= nextKey - kTolerance) {
            carried_ = std::move(f);
            readerNextGop_ = g + 1;
            complete = true;
            break;
        }
        if (f->timeSeconds < gopStart - kTolerance) continue;  // the seek landed on an earlier key frame
        // Nothing here allocates or frees unless the budget is reached: the presentation thread may be
        // waiting on the lock for the picture due now.
        if (cache_.bytes() + frameBytes > cache_.budgetBytes()) {
            (void)nextJob_locked(keep);  // only for the GOPs it keeps
            keep.insert(g);
            (void)cache_.makeRoom(frameBytes, keep);  // what must stay stays, over the budget if need be
        }
        PlayerGop* entry = cache_.find(g);
        if (!entry) entry = &cache_.obtain(g);
        cache_.addFrame(*entry, std::move(f));
        ++count;
        wake = pictureAdded_locked();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double gopSpeed = count >= 8 && elapsed > 0 ? static_cast<double>(count) * framePeriod_ / elapsed : 0;
        if (behindNextGop_locked(g, entry->frames.back()->timeSeconds, gopSpeed)) {
            entry->cut = true;
            entry->cutGeneration = generation_;
            break;
        }
        // A seek elsewhere: stop this GOP unless it is still the one wanted first.
        if (generation_ != generation) {
            auto next = nextJob_locked(keep);
            if (next && next->gop != g) break;
        }
    }
    PlayerGop* entry = cache_.find(g);
    if (!entry) return;
    if (complete || entry->cut) {
        entry->complete = complete;
        ++stats_.gopsDecoded;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (count >= 4 && wall > 0) {
            const double speed = static_cast<double>(count) * framePeriod_ / wall;
            decodeSpeed_ = decodeSpeed_ > 0 ? 0.5 * decodeSpeed_ + 0.5 * speed : speed;
        }
    }
    wakePresenter_locked();
}

// --- presentation -----------------------------------------------------------------------------------------

void PlayerMovie::presentLoop() {
    pthread_setname_np(pthread_self(), "player-show");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        // Playing: look at the clock every few milliseconds. Paused: sleep until something changes (a seek,
        // a rate, a decoded picture the pending seek waits for).
        if (rate_ != 0) {
            presentWake_.wait_for(lock, kPresentPoll);
        } else {
            presentWake_.wait(lock, [&] { return quit_ || presentDirty_ || rate_ != 0; });
        }
        presentDirty_ = false;
        if (quit_) break;
        if (!piece_ || standby_) {
            needShow_ = false;
            continue;
        }
        const PlayerPiece piece = *piece_;
        const double duration = piece.durationSeconds();
        const double now = steadyNow();
        double p = position_locked(now);
        bool ended = false;
        if ((rate_ > 0 && p >= duration) || (rate_ < 0 && p <= 0)) {
            p = rate_ > 0 ? duration : 0;
            ended = true;
        }
        lastPosition_ = p;
        const float playingRate = rate_;
        const double pieceStart = piece.startSeconds();
        const double pieceEnd = pieceStart + duration;
        // The picture on show at the piece's very end is the last one that starts inside it.
        double s = std::min(pieceStart + p, std::max(pieceStart, pieceEnd - 1e-3));
        const bool keyOnly = wantsKeyOnly_locked();
        const double step = (!keyOnly && std::fabs(rate_) > 1.5) ? std::round(std::fabs(rate_)) : 1.0;
        if (step > 1 && !ended) {
            // The fast plan shows every step-th picture of the piece, one per picture period of wall time.
            const double q = step * framePeriod_;
            s = rate_ > 0 ? pieceStart + std::floor((s - pieceStart) / q + 1e-6) * q
                          : pieceEnd - std::floor((pieceEnd - s) / q + 1e-6) * q - 1e-3;
            s = std::clamp(s, pieceStart, std::max(pieceStart, pieceEnd - 1e-3));
        }
        const int g = gopFor(s);
        PlayerGop* entry = cache_.find(g);
        std::shared_ptr<const VideoFrame> frame;
        if (entry) {
            cache_.touch(*entry);
            // The key-frame plan shows each GOP's first picture; otherwise the picture on show at s.
            if (keyOnly && !entry->frames.empty() && entry->frames.front()->timeSeconds <= s + kTolerance) {
                frame = entry->frames.front();
            } else if (!keyOnly) {
                frame = entry->sharedFrameAt(s);
            }
        }
        bool show = false;
        if (frame) {
            const double frameDuration = frame->durationSeconds > 0 ? frame->durationSeconds : framePeriod_;
            const double frameEnd = frame->timeSeconds + frameDuration;
            // The picture decoded so far may be older than the one due (its GOP is still being decoded).
            const bool exact = frameEnd > s + kTolerance || entry->complete || entry->keyOnly;
            bool acceptable = exact;
            if (playingRate != 0 && !ended) {
                if (keyOnly) {
                    acceptable = true;
                } else if (step > 1) {
                    acceptable = std::fabs(frame->timeSeconds - s) < 0.5 * framePeriod_;
                } else if (playingRate > 0 && !exact) {
                    // Forward behind a slow decoder: a late picture is better than none, but never one from
                    // before the seek or the piece, nor one older than the last shown.
                    const double lowest = std::max(pieceStart, pieceStart + anchorPosition_ - frameDuration);
                    acceptable = frame->timeSeconds >= lowest - kTolerance &&
                                 (!tracking_ || !lastShown_ || frame->timeSeconds > lastShown_->timeSeconds);
                }
                show = acceptable && (frame != lastShown_ || needShow_);
            } else if (needShow_ || ended) {
                show = exact && (needShow_ || frame != lastShown_);
            }
        }
        PlayerFrame out;
        PlayerSink* sink = nullptr;
        ReadyListener ready;
        int shownWidth = 0, shownHeight = 0;
        if (show) {
            shownWidth = shownWidth_;
            shownHeight = shownHeight_;
            out.picture = frame;
            out.sourceSeconds = frame->timeSeconds;
            out.pieceSeconds = p;
            out.rate = ended ? 0 : playingRate;
            out.flipped = flipped_;
            out.tag = tag_;
            if (playingRate != 0 && !ended) {
                const double frameDuration = frame->durationSeconds > 0 ? frame->durationSeconds : framePeriod_;
                const double anchorSource = pieceStart + anchorPosition_;
                const double rawSource = pieceStart + p;
                double late = 0;
                if (playingRate > 0) {
                    const double due = std::max(frame->timeSeconds, anchorSource);
                    late = (rawSource - due) / playingRate;
                } else {
                    const double due = std::min(frame->timeSeconds + frameDuration, anchorSource);
                    late = (due - rawSource) / -playingRate;
                }
                out.lateSeconds = std::max(0.0, late);
                stats_.maxLateSeconds = std::max(stats_.maxLateSeconds, out.lateSeconds);
                if (tracking_ && lastShown_) {
                    double missed = 0;
                    if (keyOnly) {
                        missed = std::abs(g - lastShownGop_) - 1;
                    } else if (step > 1) {
                        missed = std::round(std::fabs(frame->timeSeconds - lastShown_->timeSeconds) /
                                            (framePeriod_ * step)) -
                                 1;
                    } else {
                        // By the pictures' own durations, so that the gaps of a movie with a variable frame
                        // rate (a picture shown for two periods) are not taken for dropped pictures.
                        const double lastDuration =
                            lastShown_->durationSeconds > 0 ? lastShown_->durationSeconds : framePeriod_;
                        const double gap = playingRate > 0
                                               ? frame->timeSeconds - (lastShown_->timeSeconds + lastDuration)
                                               : lastShown_->timeSeconds - (frame->timeSeconds + frameDuration);
                        missed = std::round(gap / framePeriod_);
                    }
                    if (missed > 0) stats_.dropped += static_cast<std::uint64_t>(missed);
                }
                tracking_ = true;
            }
            ++stats_.shown;
            lastShown_ = frame;
            lastShownGop_ = g;
            needShow_ = false;
            sink = sink_;
            if (!readySent_) {
                readySent_ = true;
                ready = readyListener_;
            }
        }
        RateListener stopped;
        if (ended) {
            anchor_locked(p, now);
            rate_ = 0;
            ranOut_ = true;
            resetTracking_locked();
            stopped = rateListener_;
            decodeWake_.notify_all();
        }
        if (sink || ready || stopped) {
            lock.unlock();
            if (sink) {
                out.picture = converter_.toBGRA(out.picture, shownWidth, shownHeight, turn_);
                if (out.picture) sink->showFrame(out);
            }
            if (ready) ready();
            if (stopped) stopped(0);
            lock.lock();
        }
    }
}
