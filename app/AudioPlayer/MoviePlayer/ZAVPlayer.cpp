#include "ZAVPlayer.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/content/ZAVPlayerItem.h"

namespace {
// A seek closer than this many seconds of the part's rate to a piece's end is pulled back, so that playing
// on from there still reaches the end normally.
constexpr double kEndPullBackSeconds = 0.125;
constexpr int kProgressIntervalMs = 33;  // 1/30 s
// After a sound restart, a played position the audio player reports this soon may still be the one from
// before the restart.
constexpr double kSoundSettleSeconds = 0.3;
// The source is called too slow below this decoding speed (seconds of movie a second) and fine again above
// the second figure, so the report does not flicker with the load.
constexpr double kTooSlowBelow = 0.9;
constexpr double kFineAbove = 1.1;
// Foreseen too slow before any measurement: H.264 and HEVC from this many pixels a second (4K at 24 fps).
constexpr double kForeseenTooSlowPixelRate = 3840.0 * 2160.0 * 23.9;

void addStats(PlayerMovieStats& sum, const PlayerMovieStats& s) {
    sum.shown += s.shown;
    sum.dropped += s.dropped;
    sum.maxLateSeconds = std::max(sum.maxLateSeconds, s.maxLateSeconds);
    sum.cachePeakBytes = std::max(sum.cachePeakBytes, s.cachePeakBytes);
    sum.gopsDecoded += s.gopsDecoded;
    sum.keyOnlyGops += s.keyOnlyGops;
}
}  // namespace

ZAVPlayer::ZAVPlayer(ZAVPlayerOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    updateTimer_.setInterval(kProgressIntervalMs);
    updateTimer_.setTimerType(Qt::PreciseTimer);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { updatePlayerTimeInterval(); });
}

ZAVPlayer::~ZAVPlayer() {
    updateTimer_.stop();
    if (loader_.joinable()) loader_.join();
    if (proxyLoader_.joinable()) proxyLoader_.join();
    // The movie's threads first (they call into the audio player through the master clock).
    pendingProxy_.reset();
    movie_.reset();
    for (auto& t : retiring_) t.join();
    movieSound_.reset();
    audioPlayer_.reset();
}

void ZAVPlayer::stopMovieSound() {
    if (movieSound_) movieSound_->stop();
}

void ZAVPlayer::updateAudioPlayer(const std::string& wavPath) {
    audioPlayer_ = std::make_unique<AQPlayer>(options_.audioDevice);
    try {
        audioPlayer_->CreateQueueForFile(wavPath);
    } catch (const ZAVException& e) {
        // Nothing above the player handles this: the movie then plays without its sound.
        std::fprintf(stderr, "no preview sound for %s: %s\n", wavPath.c_str(), e.what());
        audioPlayer_.reset();
        return;
    }
    audioPlayer_->SetRateTimeCallback(
        [](double start, double end, std::vector<SlowSegment>& pieces, void* user) {
            static_cast<ZAVPlayer*>(user)->getRateTimeForBuffer(start, end, pieces);
        },
        this);
}

void ZAVPlayer::setSlowObjectList(std::shared_ptr<ZAVSlowObjectList> list) {
    slowObjectList_ = std::move(list);
    copySegments();
}

void ZAVPlayer::copySegments() {
    std::vector<SegmentCopy> copy;
    if (slowObjectList_) {
        for (const auto& s : *slowObjectList_) {
            SegmentCopy c;
            c.start = s->startSlowTime();
            c.end = s->endSlowTime();
            c.rate = s->rate();
            c.isPlayBack = s->isPlayBack();
            const auto& passes = s->slowAndReverseList();
            for (std::size_t i = 0; i < 3 && i < passes.size(); ++i) c.passRates[i] = passes[i]->rate();
            copy.push_back(c);
        }
    }
    std::lock_guard<std::mutex> lock(segmentsMutex_);
    segments_ = std::move(copy);
    segmentsOffset_ = itemStartTime_;
}

void ZAVPlayer::playMovieWithPlayerItem(std::shared_ptr<ZAVPlayerItem> item) {
    playerItem_ = std::move(item);
    // A proxy belongs to the movie it was made from: none is carried over to another.
    if (proxyLoader_.joinable()) proxyLoader_.join();
    pendingProxy_.reset();
    proxyPath_.clear();
    report_ = ZAVPreviewReport{};
    if (!playerItem_) return;
    itemStartTime_ = playerItem_->startTime();
    copySegments();
    if (options_.movieSoundDevice) {
        movieSound_ = std::make_unique<PlayerPieceSound>(playerItem_->url(), options_.movieSoundDevice);
    }
    auto asset = playerItem_->asset();
    const std::string path = playerItem_->url();
    const PlayerMovieOptions pictureOptions = options_.picture;
    PlayerSink* sink = options_.sink;
    // Opening reads the container and builds the key-frame index: off the main thread, as an asset's keys
    // load; the result comes back through the event queue.
    if (loader_.joinable()) loader_.join();
    loader_ = std::thread([this, asset, path, pictureOptions, sink] {
        std::string error;
        std::shared_ptr<PlayerMovie> movie;
        if (!asset || !asset->isPlayable() || asset->hasProtectedContent()) {
            error = asset && !asset->errorText().empty() ? asset->errorText() : "cannot play " + path;
        } else if (asset->firstVideoTrack()) {
            movie = PlayerMovie::open(path, pictureOptions, sink, &error);
            if (!movie && error.empty()) error = "cannot open " + path;
        }
        QMetaObject::invokeMethod(
            this, [this, movie, error] { setUpPlaybackOfPlayerItem(movie, error); }, Qt::QueuedConnection);
    });
}

void ZAVPlayer::setUpPlaybackOfPlayerItem(std::shared_ptr<PlayerMovie> movie, const std::string& error) {
    if (!error.empty()) {
        failed_ = true;  // the view stays black; nothing is shown to the user
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    if (!movie) return;  // sound only: nothing to show
    movie_ = std::move(movie);
    hasPicture_ = true;
    // The view may have been resized while the movie opened.
    movie_->setDisplaySize(options_.picture.displayWidth, options_.picture.displayHeight);
    attachMovie();
    movie_->setReadyListener([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (delegate_) delegate_->zavPlayerDidReadyToPlay(this);
            },
            Qt::QueuedConnection);
    });
    if (const auto& asset = playerItem_ ? playerItem_->asset() : nullptr; asset && asset->firstVideoTrack()) {
        const MediaTrack& v = *asset->firstVideoTrack();
        const double pixelRate = static_cast<double>(v.naturalWidth) * v.naturalHeight * v.nominalFrameRate;
        foreseenTooSlow_ = (v.codecName == "h264" || v.codecName == "hevc") && pixelRate >= kForeseenTooSlowPixelRate;
    }
    if (delegate_) delegate_->zavPlayerDidPrepare(this);
    // The whole movie is the first piece, until a seek picks a part.
    const auto length = static_cast<std::int64_t>(movie_->movieDurationSeconds() * 100);
    movie_->setPiece(PlayerPiece{0, length}, false, 0);
    if (!proxyPath_.empty()) {
        const std::string path = proxyPath_;
        proxyPath_.clear();
        useProxy(path);
    }
    updateReport();
}

void ZAVPlayer::attachMovie() {
    movie_->setRateListener([this](float rate) {
        QMetaObject::invokeMethod(
            this, [this, rate] { observeRateChange(rate); }, Qt::QueuedConnection);
    });
    movie_->setFlipped(isReverse_);
}

void ZAVPlayer::useProxy(const std::string& proxyPath) {
    if (proxyPath.empty() || proxyPath == proxyPath_) return;
    proxyPath_ = proxyPath;
    report_.proxy = ZAVPreviewReport::Proxy::Ready;
    report_.proxyFraction = 1;
    if (!movie_) return;  // opened once the source is (its pictures' size is the proxy's too)
    PlayerMovieOptions options = options_.picture;
    // The proxy's pictures at exactly the size the source's are shown at, turned as the source's (a proxy has no
    // display matrix): the switch changes nothing on screen.
    options.displayWidth = movie_->displayWidth();
    options.displayHeight = movie_->displayHeight();
    options.turn = movie_->turn();
    options.decoderThreads = 1;  // pictures that decode alone gain nothing from frame threads
    PlayerSink* sink = options_.sink;
    if (proxyLoader_.joinable()) proxyLoader_.join();
    proxyLoader_ = std::thread([this, proxyPath, options, sink] {
        std::string error;
        std::shared_ptr<PlayerMovie> proxy = PlayerMovie::open(proxyPath, options, sink, &error);
        if (!proxy && error.empty()) error = "cannot open " + proxyPath;
        QMetaObject::invokeMethod(
            this, [this, proxy, proxyPath, error] { proxyOpened(proxy, proxyPath, error); }, Qt::QueuedConnection);
    });
}

void ZAVPlayer::proxyOpened(std::shared_ptr<PlayerMovie> proxy, const std::string& path, const std::string& error) {
    if (path != proxyPath_ || !movie_) return;  // another proxy was asked for meanwhile
    if (!proxy || std::fabs(proxy->movieDurationSeconds() - movie_->movieDurationSeconds()) >
                      std::max(0.1, 2 * movie_->framePeriodSeconds())) {
        std::fprintf(stderr, "the proxy %s cannot stand in for %s%s%s\n", path.c_str(),
                     playerItem_ ? playerItem_->url().c_str() : "its movie", error.empty() ? "" : ": ", error.c_str());
        report_.proxy = ZAVPreviewReport::Proxy::Failed;
        report_.proxyError = error.empty() ? "the proxy does not match its movie" : error;
        updateReport();
        return;
    }
    pendingProxy_ = std::move(proxy);
    pendingProxy_->setDisplaySize(movie_->displayWidth(), movie_->displayHeight());
    pendingProxy_->setStandby(true);
    pendingProxy_->setFlipped(isReverse_);
    // Decoded ahead: the piece that comes next, so that the switch there shows its first picture at once.
    const int next = currentVideoPartIndex_ + 1;
    if (next < static_cast<int>(videoParts_.size())) {
        const ZAVVideoPart& part = videoParts_[next];
        pendingProxy_->setPiece(trimmedComposition(part.startTime, part.endTime), part.isPlayReverse, 0, 0.0f);
    }
    // Paused outside a reverse figure: nothing plays that a switch could interrupt, so it happens now, at
    // the very picture on show.
    if (!isPlayingMovie() && reversePlaybackStatus_.load() == 0 && movie_->hasPiece() && !videoParts_.empty()) {
        const int index = std::clamp(currentVideoPartIndex_, 0, int(videoParts_.size()) - 1);
        const double t = videoParts_[index].startTime + movie_->currentTime();
        auto* keepDelegate = delegate_;
        delegate_ = nullptr;  // the same picture again: nothing to tell
        seekToTime(t);
        delegate_ = keepDelegate;
    }
    updateReport();
}

void ZAVPlayer::switchToProxy() {
    if (!pendingProxy_) return;
    std::shared_ptr<PlayerMovie> old = std::move(movie_);
    const float rate = old->rate();
    old->setRateListener(nullptr);
    old->setReadyListener(nullptr);
    old->setMasterClock(nullptr);
    old->setStandby(true);
    addStats(retiredStats_, old->stats());
    movie_ = std::move(pendingProxy_);
    // No piece while it leaves standby (the caller gives it one next), and the rate the source had, set
    // before anyone listens, so that taking over is not taken for a piece that stopped by itself.
    movie_->clearPiece();
    movie_->setRate(rate);
    movie_->setStandby(false);
    attachMovie();
    // Its threads are joined away from this thread.
    retiring_.emplace_back([old = std::move(old)]() mutable { old.reset(); });
    report_.playingProxy = true;
}

void ZAVPlayer::setDisplaySize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    options_.picture.displayWidth = width;
    options_.picture.displayHeight = height;
    if (movie_) movie_->setDisplaySize(width, height);
    if (pendingProxy_) pendingProxy_->setDisplaySize(width, height);
}

void ZAVPlayer::setProxyState(ZAVPreviewReport::Proxy state, double fraction, const std::string& error) {
    if (report_.playingProxy || (!proxyPath_.empty() && state != ZAVPreviewReport::Proxy::Ready)) return;
    report_.proxy = state;
    report_.proxyFraction = fraction;
    report_.proxyError = error;
    updateReport();
}

PlayerMovieStats ZAVPlayer::pictureStats() const {
    PlayerMovieStats s = retiredStats_;
    if (movie_) {
        const PlayerMovieStats now = movie_->stats();
        addStats(s, now);
        s.cacheBytes = now.cacheBytes;
        s.decodeSpeed = now.decodeSpeed;
    }
    return s;
}

void ZAVPlayer::updateReport() {
    ZAVPreviewReport r = report_;
    if (r.playingProxy) {
        r.sourceTooSlow = false;
    } else if (movie_) {
        const double speed = movie_->stats().decodeSpeed;
        if (speed <= 0) {
            r.sourceTooSlow = foreseenTooSlow_;
        } else if (speed < kTooSlowBelow) {
            r.sourceTooSlow = true;
        } else if (speed > kFineAbove) {
            r.sourceTooSlow = false;
        }
    }
    if (r == reported_) return;
    report_ = r;
    reported_ = r;
    if (delegate_) delegate_->zavPlayerPreviewReportChanged(this);
}

void ZAVPlayer::updateVideoParts(const ZAVSlowObjectList& list) {
    const int index = currentVideoPartIndex_;
    const bool paused =
        movie_ && movie_->hasPiece() && !isPlayingMovie() && index >= 0 && index < static_cast<int>(videoParts_.size());
    const ZAVVideoPart before = paused ? videoParts_[index] : ZAVVideoPart{};
    const double t = paused ? before.startTime + movie_->currentTime() : 0;
    rebuildVideoParts(list);
    if (!paused) return;
    // Paused on a piece the edit changed (a segment added by one command and its end set by the next, with
    // no seek between): the piece on show is given its new bounds at the same moment, or play would start
    // on the old piece and this movie's figure would run apart from the others'.
    const int now = partIndexForTime(t, nullptr);
    if (now >= 0 && sameVideoPart(videoParts_[now], before)) {
        currentVideoPartIndex_ = now;
        return;
    }
    auto* keepDelegate = delegate_;
    delegate_ = nullptr;  // the same moment again: nothing to tell
    seekToTime(t);
    delegate_ = keepDelegate;
}

void ZAVPlayer::rebuildVideoParts(const ZAVSlowObjectList& list) {
    videoParts_ = ::updateVideoParts(list, playerItem_ ? playerItem_->durationSoundMatching() : 0);
    if (currentVideoPartIndex_ >= static_cast<int>(videoParts_.size())) currentVideoPartIndex_ = 0;
}

PlayerPiece ZAVPlayer::trimmedComposition(double start, double end) const {
    PlayerPiece p;
    p.lengthCentis = static_cast<std::int64_t>((end - start) * 100);
    p.startCentis = static_cast<std::int64_t>((itemStartTime_ + start) * 100);
    return p;
}

int ZAVPlayer::partIndexForTime(double t, double* offset) const {
    for (std::size_t i = 0; i < videoParts_.size(); ++i) {
        const ZAVVideoPart& p = videoParts_[i];
        if (p.startTime <= t && t <= p.endTime) {
            if (offset) *offset = t - p.startTime;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ZAVPlayer::updateLookAhead() {
    if (!movie_) return;
    const int next = currentVideoPartIndex_ + 1;
    if (next < static_cast<int>(videoParts_.size())) {
        movie_->setLookAhead(trimmedComposition(videoParts_[next].startTime, videoParts_[next].endTime));
    } else {
        movie_->setLookAhead(std::nullopt);
    }
}

void ZAVPlayer::startTimer() {
    if (!updateTimer_.isActive()) updateTimer_.start();
}

void ZAVPlayer::play() {
    if (!movie_ || videoParts_.empty()) return;
    const ZAVVideoPart& part = videoParts_[std::clamp(currentVideoPartIndex_, 0, int(videoParts_.size()) - 1)];
    const std::int64_t status = reversePlaybackStatus_.load();
    const float rate = status == 3 ? part.rate3 : status == 2 ? -part.rate2 : part.rate1;
    needPlayeAudio_ = true;
    setRate(rate);
    startTimer();
}

void ZAVPlayer::pause() {
    updateTimer_.stop();
    stopMovieSound();
    if (movie_) {
        movie_->setMasterClock(nullptr);
        const float before = movie_->rate();
        movie_->setRate(0);
        noteOwnRateChange(before);
    }
    if (audioPlayer_) audioPlayer_->PauseQueue();
}

void ZAVPlayer::setRate(float rate) {
    if (movie_ && movie_->rate() != rate) {
        const float before = movie_->rate();
        movie_->setRate(rate);
        noteOwnRateChange(before);
    }
}

bool ZAVPlayer::isPlayingMovie() const { return movie_ && movie_->rate() != 0; }

void ZAVPlayer::seekToTime(double t) {
    std::lock_guard<std::mutex> lock(seekLock_);
    if (!movie_) return;
    stopMovieSound();
    const float r0 = movie_->rate();
    switchToProxy();
    if (slowObjectList_) rebuildVideoParts(*slowObjectList_);
    copySegments();
    double offset = 0;
    const int index = partIndexForTime(t, &offset);
    reversePlaybackStatus_ = 0;
    if (index < 0) {
        movie_->setMasterClock(nullptr);
        movie_->clearPiece();
        return;
    }
    currentVideoPartIndex_ = index;
    const ZAVVideoPart part = videoParts_[index];
    const PlayerPiece piece = trimmedComposition(part.startTime, part.endTime);
    const double d = piece.durationSeconds();
    double target = offset;
    if (d - offset < part.rate1 * kEndPullBackSeconds) target = d - part.rate1 * kEndPullBackSeconds;
    if (target <= 0) target = 0;  // no seek: the piece starts at its beginning

    const bool playing = r0 != 0 && part.rate1 != 0;
    const std::int64_t status = part.rate1 != 0 && part.isPlayReverse ? 1 : 0;
    const float newRate = playing ? part.rate1 : r0;
    // The seek's own rate change is not a piece stopping by itself.
    if (newRate != r0) requestPlayPause_ = true;
    movie_->setMasterClock(nullptr);
    movie_->setTag(static_cast<int>(status));
    movie_->setPiece(piece, part.isPlayReverse, target, newRate);
    noteOwnRateChange(r0);
    const double now = movie_->currentTime();
    if (delegate_ && now >= 0 && now <= d) {
        delegate_->zavPlayerDidPlayToFrameAtTime(this, itemStartTime_ + part.startTime + offset, part.isPlaySlow);
    }
    reversePlaybackStatus_ = status;
    needPlayeAudio_ = playing;
    updateLookAhead();
}

void ZAVPlayer::noteOwnRateChange(float before) {
    if (requestPlayPause_ && movie_ && movie_->rate() != before) {
        requestPlayPause_ = false;
        ++ownReportsPending_;
    }
}

void ZAVPlayer::observeRateChange(float /*rate*/) {
    // Reports arrive queued: a play and a pause in one turn of the event loop give two, and each of the
    // changes the flag asked to keep quiet is swallowed, not only the first.
    if (ownReportsPending_ > 0) {
        --ownReportsPending_;
        return;
    }
    if (requestPlayPause_) {
        requestPlayPause_ = false;
        return;
    }
    updatePlayingStatus();
    if (delegate_) delegate_->zavPlayerUpdatePlayingStatus(this);
}

void ZAVPlayer::updatePlayingStatus() {
    if (!movie_ || videoParts_.empty()) return;
    stopMovieSound();
    const std::int64_t status = reversePlaybackStatus_.load();
    const int index = std::clamp(currentVideoPartIndex_, 0, int(videoParts_.size()) - 1);
    const ZAVVideoPart& part = videoParts_[index];
    if (status == 0 || status == 3) {
        if (index + 1 >= static_cast<int>(videoParts_.size())) return;  // the last part: playback ends
        currentVideoPartIndex_ = index + 1;
        const ZAVVideoPart next = videoParts_[index + 1];
        std::int64_t newStatus = 0;
        std::optional<float> rate;
        if (next.rate1 != 0) {
            requestPlayPause_ = true;
            needPlayeAudio_ = true;
            if (next.isPlayReverse) newStatus = 1;
            rate = next.rate1;
        }
        reversePlaybackStatus_ = newStatus;
        switchToProxy();
        movie_->setMasterClock(nullptr);
        movie_->setTag(static_cast<int>(newStatus));
        const float before = movie_->rate();
        movie_->setPiece(trimmedComposition(next.startTime, next.endTime), next.isPlayReverse, 0, rate);
        noteOwnRateChange(before);
        updateLookAhead();
        if (pendingProxy_) {
            // The proxy, still waiting, decodes the piece after this one.
            const int after = currentVideoPartIndex_ + 1;
            if (after < static_cast<int>(videoParts_.size())) {
                const ZAVVideoPart& p = videoParts_[after];
                pendingProxy_->setPiece(trimmedComposition(p.startTime, p.endTime), p.isPlayReverse, 0, 0.0f);
            }
        }
        updateReport();
        return;
    }
    if (!part.isPlayReverse) return;
    const std::int64_t newStatus = status == 1 ? 2 : 3;
    reversePlaybackStatus_ = newStatus;
    needPlayeAudio_ = true;
    requestPlayPause_ = true;
    movie_->setMasterClock(nullptr);
    movie_->setTag(static_cast<int>(newStatus));
    // Backward from the piece's end, then forward from its start: the piece stopped there.
    const float before = movie_->rate();
    movie_->setRate(newStatus == 2 ? -part.rate2 : part.rate3);
    noteOwnRateChange(before);
}

void ZAVPlayer::updatePlayerTimeInterval() {
    if (!movie_ || videoParts_.empty()) return;
    const double t = movie_->currentTime();
    const ZAVVideoPart& part = videoParts_[std::clamp(currentVideoPartIndex_, 0, int(videoParts_.size()) - 1)];
    if (needPlayeAudio_) {
        updateSound(part.startTime + t);
        needPlayeAudio_ = false;
    }
    if (delegate_ && t >= 0 && t <= movie_->pieceDurationSeconds()) {
        delegate_->zavPlayerDidPlayToFrameAtTime(this, itemStartTime_ + part.startTime + t, part.isPlaySlow);
    }
    updateReport();
}

void ZAVPlayer::updateSound(double t) {
    stopMovieSound();
    if (!isMainSound_ || isMute_) {
        if (audioPlayer_) audioPlayer_->SetVolume(0);
        mediaVolume_ = 0;
        if (movie_) movie_->setMasterClock(nullptr);
        return;
    }
    if (reversePlaybackStatus_.load() == 2) {
        mediaVolume_ = volumeSet_;
        if (audioPlayer_) audioPlayer_->PauseQueue();
        if (movie_) movie_->setMasterClock(nullptr);
        // The movie's own sound, backward from where the picture is now to the piece's start.
        if (movieSound_ && movie_ && mediaVolume_ > 0) {
            const int index = std::clamp(currentVideoPartIndex_, 0, int(videoParts_.size()) - 1);
            const ZAVVideoPart& part = videoParts_[index];
            const double pieceStart = trimmedComposition(part.startTime, part.endTime).startSeconds();
            std::string error;
            if (!movieSound_->playBackward(pieceStart, pieceStart + movie_->currentTime(), part.rate2, mediaVolume_,
                                           &error)) {
                std::fprintf(stderr, "no sound for the backward pass: %s\n", error.c_str());
            }
        }
        return;
    }
    mediaVolume_ = 0;
    if (!audioPlayer_) return;
    AQPlayer* aq = audioPlayer_.get();
    aq->SetVolume(volumeSet_);
    const double fileTime = itemStartTime_ + t;
    aq->Seek(static_cast<float>(fileTime));
    if (aq->CurrentPacket() > 0) {
        aq->ResumeQueue();
    } else {
        aq->StartQueue();
    }
    if (!movie_) return;
    // From here the sound heard is the picture's clock: file time back to piece time.
    const int index = std::clamp(currentVideoPartIndex_, 0, int(videoParts_.size()) - 1);
    const double pieceStart =
        trimmedComposition(videoParts_[index].startTime, videoParts_[index].endTime).startSeconds();
    const double held = fileTime - pieceStart;
    const auto installed = std::chrono::steady_clock::now();
    auto settled = std::make_shared<bool>(false);
    movie_->setMasterClock([aq, pieceStart, held, installed, settled]() -> std::optional<double> {
        bool known = false;
        const double heard = aq->PlayedSourceTime(&known);
        if (!known) {
            *settled = true;  // the restart has been taken: what comes next is the new sound
            return held;
        }
        if (!*settled &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - installed).count() < kSoundSettleSeconds) {
            return std::nullopt;
        }
        *settled = true;
        return heard - pieceStart;
    });
}

void ZAVPlayer::setVolume(float volume) {
    volumeSet_ = volume;
    if (isMainSound_ && !isMute_) {
        mediaVolume_ = volume;
        if (audioPlayer_) audioPlayer_->SetVolume(volume);
    }
}

void ZAVPlayer::setIsMute(bool muted) {
    isMute_ = muted;
    setVolume(volumeSet_);
}

void ZAVPlayer::setIsReverse(bool mirrored) {
    isReverse_ = mirrored;
    if (movie_) movie_->setFlipped(mirrored);
}

double ZAVPlayer::currentTime() const { return movie_ ? movie_->currentTime() : 0; }

double ZAVPlayer::duration() const { return movie_ ? movie_->pieceDurationSeconds() : 0; }

void ZAVPlayer::getRateTimeForBuffer(double bs, double be, std::vector<SlowSegment>& out) const {
    out.clear();
    const std::int64_t status = reversePlaybackStatus_.load();
    std::lock_guard<std::mutex> lock(segmentsMutex_);
    const double o = segmentsOffset_;
    double cur = bs;
    float curRate = 1;
    auto add = [&out](double a, double b, float r) {
        out.push_back(SlowSegment{static_cast<float>(a), static_cast<float>(b), r});
    };
    for (const SegmentCopy& s : segments_) {
        const double S = o + s.start, E = o + s.end;
        float r = s.rate;
        if (s.isPlayBack) r = status == 1 ? s.passRates[0] : status == 3 ? s.passRates[2] : s.rate;
        if (S >= cur && S <= be) {
            add(cur, S, 1);
            cur = S;
            curRate = r;
        } else if (cur <= E && E <= be) {
            add(cur, E, r);
            cur = E;
            curRate = 1;
        } else if (S <= bs && be <= E) {
            add(bs, be, r);
            return;
        }
    }
    if (cur < be) add(cur, be, curRate);
}
