#include "ZAVController.h"

#include "app/CommonUtility.h"
#include "app/ZAVUtility.h"
#include "app/content/ZAVOpenFlow.h"
#include "app/content/ZAVPlayerItem.h"
#include "app/content/ZAVSoundMatchingDriverPass.h"
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/AudioOutput.h"
#include "app/platform/MediaAsset.h"
#include "app/proxy/ZAVProxyMaker.h"
#include "app/timeline/ZAVRateList.h"
#include "app/timeline/ZAVTimeMapping.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <unistd.h>

namespace {

constexpr int kMainClockPollMs = 5;
// The main picture counts as moving once it has kept this share of its rate's pace over the window.
constexpr int kMainClockWindowMs = 80;
constexpr double kMainClockPace = 0.75;
constexpr std::size_t kDefaultCacheBudget = std::size_t(400) << 20;
constexpr std::size_t kSmallestCacheBudget = std::size_t(96) << 20;

// The movie as shown (upright, the pixel aspect applied) fitted in 960 x 540 (the size a movie gets in a
// two-movie window), keeping its aspect.
void fittedDisplaySize(const MediaTrack& track, int& width, int& height) {
    width = static_cast<int>(std::lround(track.displayWidth()));
    height = static_cast<int>(std::lround(track.displayHeight()));
    if (width <= 0 || height <= 0) return;
    const double scale = std::min({1.0, 960.0 / width, 540.0 / height});
    width = std::max(2, static_cast<int>(std::lround(width * scale)) & ~1);
    height = std::max(2, static_cast<int>(std::lround(height * scale)) & ~1);
}

constexpr double kOneFrameSeconds = 1.0 / 30.0;

// Where a player is on the timeline, outside the backward and last passes of a reverse figure (where its
// piece time does not run with the timeline).
std::optional<double> timelinePosition(const ZAVPlayer& p) {
    const auto& parts = p.videoParts();
    if (parts.empty() || !p.movie() || p.reversePlaybackStatus() >= 2) return std::nullopt;
    const auto index = static_cast<std::size_t>(std::clamp(p.currentVideoPartIndex(), 0, int(parts.size()) - 1));
    return parts[index].startTime + p.currentTime();
}

std::int64_t nowMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

// The open flow's steps: the main controller's are done here, the windows' go to the listener on the main
// thread (the matching window's calls come on the matching worker and are handed over).
class ZAVController::OpenDelegate : public ZAVOpenFlowDelegate {
  public:
    explicit OpenDelegate(ZAVController& owner) : owner_(owner) {}
    bool makePlayers = true;

    void performOnMainThreadAndWait(const std::function<void()>& work) override { owner_.queue_.postAndWait(work); }
    void checkVAQServiceAvailable() override {
        if (auto* l = owner_.listener_) l->checkVAQServiceAvailable();
    }
    void showAlert(const ZAVAlertText& alert) override {
        if (auto* l = owner_.listener_) l->showAlert(alert);
    }
    void terminateApplication() override {
        if (auto* l = owner_.listener_) l->terminateApplication();
    }
    void showExtractionWindow(ZAVConvertWaveSoundController& controller) override {
        if (auto* l = owner_.listener_) l->showExtractionWindow(controller);
    }
    void closeExtractionWindow() override {
        if (auto* l = owner_.listener_) l->closeExtractionWindow();
    }
    void showMatchingSoundProgress() override {
        owner_.queue_.post([&o = owner_] {
            if (o.listener_) o.listener_->showMatchingSoundProgress();
        });
    }
    void updateMatchingSoundProgress(double fraction) override {
        owner_.queue_.post([&o = owner_, fraction] {
            if (o.listener_) o.listener_->updateMatchingSoundProgress(fraction);
        });
    }
    void closeMatchingSoundProgress() override {
        owner_.queue_.post([&o = owner_] {
            if (o.listener_) o.listener_->closeMatchingSoundProgress();
        });
    }
    void bringMainWindowForward() override {
        if (auto* l = owner_.listener_) l->bringMainWindowForward();
    }
    void setTimelineDuration(float seconds) override { owner_.setTimelineDuration(seconds); }
    void readGPSPositions() override { owner_.readGPSPositions(); }
    void showGPSPositions() override {
        if (auto* l = owner_.listener_) l->gpsPositionsChanged();
    }
    void refreshOverlays() override { owner_.refreshOverlays(); }
    void initMovieLayoutForContentNumber(int count) override {
        if (makePlayers) owner_.initMovieLayoutForContentNumber(count);
        if (auto* l = owner_.listener_) l->openFinished(ZAVContents::kContentsBuilt);
    }

  private:
    ZAVController& owner_;
};

struct ZAVController::ProxyGate {
    std::mutex lock;
    ZAVMainThreadQueue* queue = nullptr;  // guarded by lock; null once the session is going
};

ZAVController::ZAVController()
    : timeline_(ZAVRateList::forThisPlatform()), statistics_(std::make_unique<ZAVGPSTrackStatistics>()),
      openDelegate_(std::make_unique<OpenDelegate>(*this)) {
    timeline_.initWithMovieDuration(1.0);
    commands_.reset(
        new ZAVSegmentCommands(timeline_, static_cast<ZAVSegmentEditingHost&>(*this), ZAVRateList::forThisPlatform()));
    commands_->setTimeControls(&inControl_, &outControl_);
    timeline_.setNeedsDisplayHandler([this] {
        if (listener_) listener_->timelineChanged();
    });
    proxyGate_ = std::make_shared<ProxyGate>();
    proxyGate_->queue = &queue_;
    mainClockTimer_ = std::make_unique<QTimer>();
    mainClockTimer_->setInterval(kMainClockPollMs);
    QObject::connect(mainClockTimer_.get(), &QTimer::timeout, [this] { startOthersOnMainClock(); });
}

ZAVController::~ZAVController() {
    if (exportJob_) exportJob_->cancel();
    if (exportThread_.joinable()) exportThread_.join();
    for (auto& t : timerArr_) t->stop();
    mainClockTimer_->stop();
    openFlow_.reset();  // waits for nothing: the flow's workers finish against the model, not us
    closePlayers();     // the proxy maker too
    {
        std::lock_guard<std::mutex> lock(proxyGate_->lock);
        proxyGate_->queue = nullptr;  // a worker still running tells nobody from here on
    }
    // A worker that has not ended after a few seconds (starved by other programs) is left to the process's
    // end, its temporary removed now so nothing half written stays behind.
    collectStoppedMakers(5.0);
    for (auto& maker : stoppingMakers_) {
        const std::string mine = "." + std::to_string(::getpid()) + ".partial";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(maker->cache().folder(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() > mine.size() && name.front() == '.' && name.ends_with(mine))
                std::filesystem::remove(e.path(), ec);
        }
        (void)maker.release();  // never joined: the process ends it
    }
}

ZAVContents& ZAVController::contents() const { return ZAVContents::getInstance(); }

// --- Opening -----------------------------------------------------------------------------------------------

void ZAVController::setSoundMatchingPass(ZAVSoundMatchingPass* pass) {
    matching_ = pass;
    openFlow_.reset();
}

bool ZAVController::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    if (!matching_) {
        ownMatching_ = std::make_unique<ZAVSoundMatchingDriverPass>();
        matching_ = ownMatching_.get();
    }
    if (!openFlow_) openFlow_ = std::make_unique<ZAVOpenFlow>(*openDelegate_, *matching_);
    openDelegate_->makePlayers = true;
    return openFlow_->applicationDidFinishLaunching(arguments);
}

void ZAVController::openContentList(const std::vector<std::string>& paths) {
    if (!matching_) {
        ownMatching_ = std::make_unique<ZAVSoundMatchingDriverPass>();
        matching_ = ownMatching_.get();
    }
    if (!openFlow_) openFlow_ = std::make_unique<ZAVOpenFlow>(*openDelegate_, *matching_);
    openDelegate_->makePlayers = true;
    // A list with nothing usable in it changes nothing: the movies on show stay, players and all.
    if (ZAVOpenFlow::usablePaths(paths).empty()) return;
    closePlayers();
    openFlow_->openContentList(paths);
}

int ZAVController::openSynchronizedFileList(const std::vector<std::string>& movies,
                                            const std::vector<std::string>& wavFiles, bool makePlayers) {
    // The synchronous end of the flow needs no matching pass.
    struct NoMatching : ZAVSoundMatchingPass {
        void synchronizeTimeInList(const std::vector<std::string>&, double, Progress, Completion done) override {
            done(std::nullopt);
        }
    } none;
    closePlayers();
    ZAVOpenFlow flow(*openDelegate_, matching_ ? *matching_ : none);
    openDelegate_->makePlayers = makePlayers;
    // The host's hand-over is the window's launch's, never a tool's.
    const int result = flow.openSynchronizedFileList(movies, wavFiles, ZAVContents::HandOver::Leave);
    openDelegate_->makePlayers = true;
    return result;
}

void ZAVController::readGPSPositions() { positions_ = contents().getGPSTraceLogAtTheFirstTime(); }

// The rest of a start-point change: the play head to 0, the segments inside the new duration, the GPS
// positions for the new stretch, every player to 0.
void ZAVController::refreshOverlays() {
    ZAVContents& c = contents();
    timeline_.setCurrentTime(0);
    timeline_.updateSlowObjectsAfterSoundMatching();
    timeline_.update();
    if (c.hasGPS()) positions_ = c.getGPSTraceLog();
    const std::int64_t gps = c.mainGPSContentIndex();
    statistics_->setPosList(c.hasGPS() ? positions_ : std::nullopt, c.getMainDateTakenInSecondsForItemIndex(gps));
    if (listener_) listener_->gpsPositionsChanged();
    for (auto& p : players_) p->seekToTime(0);
    afterSegmentCommand();
}

void ZAVController::setMainGPSContentIndex(int index) {
    ZAVContents& c = contents();
    if (!c.isValidMovieIndex(index)) return;
    c.setMainGPSContentIndex(index);
    positions_ = c.getGPSTraceLog();
    statistics_->setPosList(c.hasGPS() ? positions_ : std::nullopt, c.getMainDateTakenInSecondsForItemIndex(index));
    if (listener_) listener_->gpsPositionsChanged();
}

// --- Players -----------------------------------------------------------------------------------------------

void ZAVController::initMovieLayoutForContentNumber(int count) {
    removePlayers();
    const auto& items = contents().itemList();
    const std::size_t n = std::min(items.size(), static_cast<std::size_t>(std::max(count, 0)));
    if (n == 0) {
        stopProxies();
        return;
    }
    const std::size_t total = audio_.cacheBudgetBytes ? audio_.cacheBudgetBytes : kDefaultCacheBudget;
    const std::size_t each = std::max(kSmallestCacheBudget, total / n);
    const int soundIndex = contents().mainSoundContentIndex();
    proxySizes_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& item = items[i];
        const ZAVPlayerOutput out = listener_ ? listener_->playerOutput(static_cast<int>(i)) : ZAVPlayerOutput{};
        ZAVPlayerOptions options;
        options.sink = out.sink;
        options.picture.displayWidth = out.displayWidth;
        options.picture.displayHeight = out.displayHeight;
        if ((out.displayWidth <= 0 || out.displayHeight <= 0) && item->asset() && item->asset()->firstVideoTrack()) {
            fittedDisplaySize(*item->asset()->firstVideoTrack(), options.picture.displayWidth,
                              options.picture.displayHeight);
        }
        options.picture.cacheBudgetBytes = each;
        if (out.proxyWidth > 0 && out.proxyHeight > 0)
            proxySizes_.emplace_back(out.proxyWidth, out.proxyHeight);
        else if (item->isPortrait())  // the proxy is made before the turn, the display size is after it
            proxySizes_.emplace_back(options.picture.displayHeight, options.picture.displayWidth);
        else
            proxySizes_.emplace_back(options.picture.displayWidth, options.picture.displayHeight);
        const bool heard = static_cast<int>(i) == soundIndex;
        if (heard) {
            options.audioDevice = audio_.mainSound;
            options.movieSoundDevice =
                audio_.movieSound ? audio_.movieSound : [] { return makeAudioDevice("default", nullptr, nullptr); };
        } else {
            // Never heard: the sound queue paces itself so the player's parts still follow the clock.
            options.audioDevice = [](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
                return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
            };
        }
        auto player = std::make_unique<ZAVPlayer>(std::move(options));
        // The order of the window's layout set-up: sound, volume, segments, then the movie.
        // The launch's empty stand-in (a movie without sound, a failed extraction) is no sound to play: the
        // movie itself is read, which plays its sound or says it has none.
        std::error_code ec;
        const bool extracted =
            item->wavFile() && !item->wavFile()->empty() && std::filesystem::file_size(*item->wavFile(), ec) > 0 && !ec;
        player->updateAudioPlayer(extracted ? *item->wavFile() : item->url());
        player->setVolume(volume_);
        player->setIsMute(isMute_);
        player->setSlowObjectList(timeline_.slowRegionLst());
        player->setIsMainSound(heard);
        player->setDelegate(this);
        player->playMovieWithPlayerItem(item);
        player->updateVideoParts(timeline_.slowRegions());
        player->setIsReverse(item->isReverse());
        players_.push_back(std::move(player));
    }
    if (listener_) listener_->playersChanged(playerCount());
    startProxies();
}

void ZAVController::closePlayers() {
    removePlayers();
    // After the players: the making then has the processor to itself and stops within a picture.
    stopProxies();
}

void ZAVController::removePlayers() {
    stopWaitingForMainClock();
    for (auto& t : timerArr_) t->stop();
    timerArr_.clear();
    checkDelay_ = false;
    if (players_.empty()) return;
    for (auto& p : players_) p->setDelegate(nullptr);
    players_.clear();
    if (listener_) listener_->playersChanged(0);
}

ZAVPlayer* ZAVController::player(int index) const {
    return index >= 0 && index < playerCount() ? players_[static_cast<std::size_t>(index)].get() : nullptr;
}

int ZAVController::indexOf(const ZAVPlayer* p) const {
    for (std::size_t i = 0; i < players_.size(); ++i) {
        if (players_[i].get() == p) return static_cast<int>(i);
    }
    return -1;
}

ZAVPlayer* ZAVController::mainSoundPlayer() const { return player(contents().mainSoundContentIndex()); }

// --- Preview proxies ---------------------------------------------------------------------------------------

ZAVSessionProxies ZAVSessionProxies::fromSettings() {
    ZAVSessionProxies p;
    p.enabled = ZAVUtility::settings()->value("ZAVProxyEnabled", true).toBool();
    p.limitBytes = ZAVProxyCache::limitFromSettings();
    return p;
}

void ZAVController::setProxies(ZAVSessionProxies proxies) {
    const bool changed = proxies.enabled != proxies_.enabled || proxies.cacheFolder != proxies_.cacheFolder ||
                         proxies.limitBytes != proxies_.limitBytes;
    proxies_ = std::move(proxies);
    if (!changed) return;
    stopProxies();
    startProxies();
}

void ZAVController::startProxies() {
    if (!proxies_.enabled || players_.empty()) {
        stopProxies();
        return;
    }
    std::vector<ZAVProxyRequest> requests;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < players_.size(); ++i) {
        const auto& item = players_[i]->playerItem();
        if (!item || players_[i]->failed()) continue;
        ZAVProxyRequest r;
        r.source = item->url();
        if (i < proxySizes_.size() && proxySizes_[i].first > 0 && proxySizes_[i].second > 0) {
            r.maxWidth = proxySizes_[i].first;
            r.maxHeight = proxySizes_[i].second;
        }
        sources.push_back(r.source + "\n" + std::to_string(r.maxWidth) + "x" + std::to_string(r.maxHeight));
        requests.push_back(std::move(r));
    }
    std::sort(sources.begin(), sources.end());
    if (proxyMaker_ && sources == proxySources_) {
        // The same movies laid out again (a swap, a new layout): the making goes on; the new players learn
        // where it stands.
        for (const ZAVProxyStatus& s : proxyMaker_->statuses()) applyProxyStatus(s);
        return;
    }
    stopProxies();
    if (requests.empty()) return;
    ZAVProxyCache cache(proxies_.cacheFolder.empty() ? ZAVProxyCache::standardFolder() : proxies_.cacheFolder,
                        proxies_.limitBytes > 0 ? proxies_.limitBytes : ZAVProxyCache::limitFromSettings());
    proxyMaker_ = std::make_unique<ZAVProxyMaker>(std::move(cache), ZAVProxyMaker::Options{});
    proxySources_ = std::move(sources);
    const std::uint64_t generation = ++proxyGeneration_;
    // The maker tells its worker thread's news; the players hear it on the main thread (work still queued
    // when the session goes is dropped with the queue).
    proxyMaker_->start(std::move(requests),
                       [gate = proxyGate_, this, generation](std::size_t, const ZAVProxyStatus& status) {
                           std::lock_guard<std::mutex> lock(gate->lock);
                           if (!gate->queue) return;
                           gate->queue->post([this, generation, status] {
                               if (generation == proxyGeneration_) applyProxyStatus(status);
                           });
                       });
}

void ZAVController::stopProxies() {
    collectStoppedMakers(0);
    if (!proxyMaker_) return;
    ++proxyGeneration_;  // what it still has queued is of no use now
    // Asked to stop, not waited for: its worker removes its temporary as it ends.
    proxyMaker_->requestStop();
    stoppingMakers_.push_back(std::move(proxyMaker_));
    collectStoppedMakers(0.05);
    proxySources_.clear();
    for (auto& p : players_) p->setProxyState(ZAVPreviewReport::Proxy::Off);
}

void ZAVController::collectStoppedMakers(double seconds) {
    std::erase_if(stoppingMakers_,
                  [seconds](const std::unique_ptr<ZAVProxyMaker>& m) { return !m->running() || m->wait(seconds); });
}

void ZAVController::applyProxyStatus(const ZAVProxyStatus& status) {
    using State = ZAVProxyStatus::State;
    using Proxy = ZAVPreviewReport::Proxy;
    for (auto& p : players_) {
        if (!p->playerItem() || p->playerItem()->url() != status.source) continue;
        switch (status.state) {
        case State::Ready: p->useProxy(status.proxyPath); break;
        case State::Making: p->setProxyState(Proxy::Making, status.fraction); break;
        case State::Waiting: p->setProxyState(Proxy::Waiting); break;
        case State::Failed:
            std::fprintf(stderr, "no preview proxy for %s: %s\n", status.source.c_str(), status.error.c_str());
            p->setProxyState(Proxy::Failed, 0, status.error);
            break;
        case State::Cancelled: p->setProxyState(Proxy::Off); break;
        }
    }
    // Once the making has begun, every movie still in line says so (the ones found in the cache are told
    // before any making starts, so no movie shows "waiting" only to be ready a moment later).
    if (status.state == State::Making && status.fraction == 0 && proxyMaker_) {
        for (const ZAVProxyStatus& s : proxyMaker_->statuses()) {
            if (s.state != State::Waiting) continue;
            for (auto& p : players_) {
                if (p->playerItem() && p->playerItem()->url() == s.source && p->previewReport().proxy == Proxy::Off)
                    p->setProxyState(Proxy::Waiting);
            }
        }
    }
}

void ZAVController::zavPlayerPreviewReportChanged(ZAVPlayer* p) {
    const int index = indexOf(p);
    if (index >= 0 && listener_) listener_->previewReportChanged(index, p->previewReport());
}

// --- Transport ---------------------------------------------------------------------------------------------

bool ZAVController::isPlayingMovie() const {
    if (players_.empty()) return false;
    const ZAVPlayer* main = mainSoundPlayer();
    for (const auto& p : players_) {
        if (p->isPlayingMovie()) continue;
        if (waitingForMainClock_ && p.get() != main) continue;  // asked to play, starts with the main sound
        return false;
    }
    return true;
}

int ZAVController::reversePlaybackStatus() const {
    const ZAVPlayer* p = player(contents().mainMovieContentIndex());
    return p ? static_cast<int>(p->reversePlaybackStatus()) : 0;
}

void ZAVController::play() {
    checkDelay_ = false;
    stopWaitingForMainClock();
    ZAVPlayer* main = mainSoundPlayer();
    // Only a player whose rate really changes gets the request flag: a flag left on a player that was
    // already playing would swallow its next own report (the end of a piece) and stop it there.
    auto start = [](ZAVPlayer& p) {
        if (p.isPlayingMovie()) return;
        p.setRequestPlayPause(true);
        p.play();
        if (!p.isPlayingMovie()) p.setRequestPlayPause(false);
    };
    const bool heard = main && !isMute_ && main->audioPlayer() && !main->failed();
    if (!heard || players_.size() < 2) {
        for (auto& p : players_) start(*p);
        return;
    }
    // The main picture follows its sound, which takes a while to reach the device; the others wait for it.
    start(*main);
    if (!main->isPlayingMovie()) {
        for (auto& p : players_) start(*p);
        return;
    }
    waitingForMainClock_ = true;
    mainClockSamples_.clear();
    mainClockWaitStartedMs_ = nowMs();
    mainClockTimer_->start();
}

void ZAVController::startOthersOnMainClock() {
    ZAVPlayer* main = mainSoundPlayer();
    if (!waitingForMainClock_ || !main) {
        stopWaitingForMainClock();
        return;
    }
    // The main picture holds until its sound is heard (or the player's hold runs out) and then moves: the
    // others start when it moves. Its position only counts once the sound has been started (before that
    // it runs by the steady clock for a tick); in a backward pass its sound queue pauses and the picture
    // goes by the steady clock.
    bool heard = false;
    if (AQPlayer* aq = main->audioPlayer()) aq->PlayedSourceTime(&heard);
    // Moving means keeping pace with its rate over a short window: while held, the picture only creeps
    // towards the sound.
    bool moved = false;
    if (!main->needPlayeAudio() && main->movie()) {
        const std::int64_t now = nowMs();
        mainClockSamples_.emplace_back(now, main->currentTime());
        while (mainClockSamples_.size() > 2 && now - mainClockSamples_[1].first >= kMainClockWindowMs) {
            mainClockSamples_.pop_front();
        }
        const auto& [then, was] = mainClockSamples_.front();
        const double rate = std::fabs(main->movie()->rate());
        if (now - then >= kMainClockWindowMs && rate > 0) {
            moved = std::fabs(mainClockSamples_.back().second - was) >= kMainClockPace * rate * (now - then) / 1000.0;
        }
    }
    const bool ownClock = main->reversePlaybackStatus() == 2;
    const bool late = nowMs() - mainClockWaitStartedMs_ >= kStartTogetherLimitMs;
    if (!heard && !moved && !ownClock && !late && main->isPlayingMovie()) return;
    stopWaitingForMainClock();
    // While the main picture was held it crept a little way on: the others start from where it is now.
    const std::optional<double> mainAt = timelinePosition(*main);
    for (auto& p : players_) {
        if (p.get() == main || p->isPlayingMovie()) continue;
        const std::optional<double> at = timelinePosition(*p);
        if (mainAt && at && std::fabs(*mainAt - *at) > kOneFrameSeconds) p->seekToTime(*mainAt);
        p->setRequestPlayPause(true);
        p->play();
        if (!p->isPlayingMovie()) p->setRequestPlayPause(false);
    }
}

void ZAVController::stopWaitingForMainClock() {
    waitingForMainClock_ = false;
    if (mainClockTimer_) mainClockTimer_->stop();
}

void ZAVController::pause() {
    stopWaitingForMainClock();
    for (auto& p : players_) {
        if (!p->isPlayingMovie()) {
            p->pause();  // stops a sound that may still run, no rate change to swallow
            continue;
        }
        p->setRequestPlayPause(true);
        p->pause();
        if (p->isPlayingMovie()) p->setRequestPlayPause(false);
    }
}

void ZAVController::seekToTime(double t) {
    const bool regate = waitingForMainClock_ || (players_.size() > 1 && isPlayingMovie());
    if (regate && mainSoundPlayer() && !isMute_) {
        // The main sound starts again from the new place: the others wait for it once more.
        pause();
        for (auto& p : players_) p->seekToTime(t);
        play();
        return;
    }
    for (auto& p : players_) p->seekToTime(t);
}

void ZAVController::playAgainWithDelayTime() {
    // Timers that fired or were cancelled are dropped first, so the list does not grow without bound.
    timerArr_.erase(std::remove_if(timerArr_.begin(), timerArr_.end(), [](const auto& t) { return !t->isActive(); }),
                    timerArr_.end());
    for (auto& p : players_) {
        checkDelay_ = true;
        p->setRequestPlayPause(true);
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this] { play(); });
        timer->start(kRestartDelayMs);
        timerArr_.push_back(std::move(timer));
    }
}

void ZAVController::cancelDelayedRestart() {
    for (auto& t : timerArr_) t->stop();
    checkDelay_ = false;
    // A player whose request flag was set for the restart that will not come reports normally again.
    for (auto& p : players_) {
        if (!p->isPlayingMovie()) p->setRequestPlayPause(false);
    }
}

void ZAVController::clickPlaybackButton() {
    if (isPlayingMovie()) {
        pause();
        if (listener_) listener_->playingStatusChanged(false);
    } else {
        play();
        if (listener_) listener_->playingStatusChanged(true);
    }
    afterSegmentCommand();
}

void ZAVController::windowDidChangeScreen() {
    if (!isPlayingMovie()) return;
    pause();
    playAgainWithDelayTime();
}

void ZAVController::windowDidResize() { windowDidChangeScreen(); }

// --- Player reports ----------------------------------------------------------------------------------------

void ZAVController::zavPlayerDidPrepare(ZAVPlayer* p) {
    const int index = indexOf(p);
    if (index < 0) return;
    ZAVContents& c = contents();
    if (c.isValidMovieIndex(c.mainGPSContentIndex()) && index == c.mainGPSContentIndex() && c.hasGPS()) {
        const auto& item = c.itemList()[static_cast<std::size_t>(index)];
        updateGPSOverlays(item->startTime());
    }
    if (listener_) listener_->playerDidPrepare(index);
}

void ZAVController::zavPlayerDidReadyToPlay(ZAVPlayer* p) {
    const int index = indexOf(p);
    if (index < 0) return;
    const auto& items = contents().itemList();
    if (static_cast<std::size_t>(index) < items.size()) {
        timeline_.setDuration(items[static_cast<std::size_t>(index)]->durationSoundMatching());
        refreshDurationLabel();
        timeline_.update();
    }
    if (listener_) listener_->playerReadyToPlay(index);
}

void ZAVController::updateGPSOverlays(double t) {
    ZAVContents& c = contents();
    const auto item = c.getGPSPlayerItem();
    if (!item) return;
    const bool km = ZAVUtility::getcurrentSpeedSetting();
    overlayValues_ =
        ZAVGPSOverlayValues::at(t, item->startTime(), item->durationSoundMatching(), c.getMainDisplayDate(),
                                c.getMainTimeZone().value_or(QTimeZone::utc()), *statistics_, km, units_);
    if (listener_) {
        listener_->gpsOverlayValuesChanged(overlayValues_);
        listener_->gpsMapTimeChanged(overlayValues_.statisticsTime);
    }
}

void ZAVController::updateParamUnitString() {
    ZAVContents& c = contents();
    if (auto item = c.getGPSPlayerItem()) updateGPSOverlays(item->startTime() + timeline_.currentTime());
}

void ZAVController::zavPlayerDidPlayToFrameAtTime(ZAVPlayer* p, double t, bool isSlow) {
    const int index = indexOf(p);
    if (index < 0) return;
    ZAVContents& c = contents();
    const auto& items = c.itemList();
    if (static_cast<std::size_t>(index) >= items.size()) return;
    const double S = items[static_cast<std::size_t>(index)]->startTime();
    const double L = items[static_cast<std::size_t>(index)]->durationSoundMatching();
    if (c.hasGPS() && c.isValidMovieIndex(c.mainGPSContentIndex()) && index == c.mainGPSContentIndex()) {
        updateGPSOverlays(t);
    }
    if (listener_) listener_->segmentAddButtonsEnabled(!isSlow);
    if (index == c.mainMovieContentIndex()) {
        double elapsedAt = 0;
        if (t >= S && t <= S + L) {
            timeline_.setCurrentTime(t - S);
            elapsedAt = timeline_.currentTime();
            timeline_.update();
        } else if (t > S + L) {
            elapsedAt = L;
        }
        if (listener_) {
            const auto& list = timeline_.slowRegions();
            listener_->elapsedTextChanged(
                CommonUtility::timeInReadableUnit(static_cast<float>(calculationElapsedTime(list, elapsedAt, *this))));
        }
    }
    if (listener_) listener_->playerDidPlayToFrame(index, t, isSlow);
}

void ZAVController::zavPlayerUpdatePlayingStatus(ZAVPlayer* p) {
    if (p->isPlayingMovie()) {
        if (listener_) listener_->playingStatusChanged(true);
        return;
    }
    // One player stopping by itself (at its end) returns everything to the start, stopped.
    if (listener_) listener_->playingStatusChanged(false);
    pause();
    seekToTime(0.0);
    statistics_->setCurrentTime(0);
    if (listener_) listener_->gpsMapTimeChanged(0);
    timeline_.setCurrentTime(0.0);
    timeline_.update();
    refreshElapsedLabel();
    if (listener_) listener_->playbackDidEnd();
}

// --- Sound -------------------------------------------------------------------------------------------------

void ZAVController::volumeSliderDidChange(float value) {
    setIsMute(false);
    setVolume(value);
}

void ZAVController::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    for (auto& p : players_) p->setVolume(volume_);
    if (listener_) listener_->volumeChanged(volume_);
}

void ZAVController::soundOnOffClicked() { setIsMute(!isMute_); }

void ZAVController::setIsMute(bool muted) {
    isMute_ = muted;
    for (auto& p : players_) p->setIsMute(muted);
    if (listener_) listener_->muteChanged(muted);
}

// --- Keys --------------------------------------------------------------------------------------------------

bool ZAVController::keyDown(int key, Qt::KeyboardModifiers modifiers) {
    const ZAVKeyRoute route = ZAVKeyRouting::routeKeyDown(key, modifiers);
    switch (route.action) {
    case ZAVKeyAction::None: break;
    case ZAVKeyAction::ThemeNext: keyDownArrow(); break;
    case ZAVKeyAction::ThemePrevious: keyUpArrow(); break;
    case ZAVKeyAction::OutPointRight: outRightBtnClicked(); break;
    case ZAVKeyAction::OutPointLeft: outLeftBtnClicked(); break;
    case ZAVKeyAction::InPointRight: inRightBtnClicked(); break;
    case ZAVKeyAction::InPointLeft: inLeftBtnClicked(); break;
    case ZAVKeyAction::SegmentRight:
        commands_->moveSlowSegmentRight();
        afterSegmentCommand();
        break;
    case ZAVKeyAction::SegmentLeft:
        commands_->moveSlowSegmentLeft();
        afterSegmentCommand();
        break;
    }
    return route.passOn;
}

void ZAVController::keyDownArrow() {
    if (isModalWindowVisible()) return;
    if (listener_) listener_->selectNextTheme();
}

void ZAVController::keyUpArrow() {
    if (isModalWindowVisible()) return;
    if (listener_) listener_->selectPreviousTheme();
}

// --- Timeline and segment editing --------------------------------------------------------------------------

bool ZAVController::isModalWindowVisible() const { return listener_ && listener_->isModalWindowVisible(); }

void ZAVController::stopForEditing() {
    pause();
    if (listener_) listener_->playingStatusChanged(false);
}

void ZAVController::refreshDurationLabel() {
    if (listener_) listener_->durationTextChanged(durationText());
}

void ZAVController::refreshElapsedLabel() {
    if (listener_) listener_->elapsedTextChanged(elapsedText());
}

std::string ZAVController::elapsedText() const {
    return CommonUtility::timeInReadableUnit(
        static_cast<float>(calculationElapsedTime(timeline_.slowRegions(), timeline_.currentTime(), *this)));
}

std::string ZAVController::durationText() const {
    return CommonUtility::timeInReadableUnit(
        static_cast<float>(outputDuration(timeline_.slowRegions(), timeline_.duration())));
}

void ZAVController::setTimelineDuration(double seconds) {
    timeline_.setDuration(seconds);
    timeline_.update();
    refreshDurationLabel();
}

void ZAVController::afterSegmentCommand() {
    // A playing player takes the new parts at its next seek (every command that changes them seeks).
    for (auto& p : players_) {
        if (!p->isPlayingMovie()) p->updateVideoParts(timeline_.slowRegions());
    }
    const ZAVSegmentPanelState& state = commands_->updateStatusButtonInSlow();
    timeline_.update();
    if (listener_) {
        listener_->segmentPanelChanged(state);
        listener_->durationTextChanged(durationText());
        listener_->elapsedTextChanged(elapsedText());
        listener_->timeControlsChanged();
    }
}

void ZAVController::segmentsChanged() { afterSegmentCommand(); }

bool ZAVController::addSlowRangeClicked() {
    const bool added = commands_->addSlowRangeClicked();
    afterSegmentCommand();
    return added;
}

bool ZAVController::playBackButtonClicked() {
    const bool added = commands_->playBackButtonClicked();
    afterSegmentCommand();
    return added;
}

void ZAVController::deleteSlowRangeBtnClicked() {
    commands_->deleteSlowRangeBtnClicked();
    afterSegmentCommand();
}

bool ZAVController::inLeftBtnClicked() {
    const bool moved = commands_->moveInSlowSegmentLeft();
    afterSegmentCommand();
    return moved;
}

bool ZAVController::inRightBtnClicked() {
    const bool moved = commands_->moveInSlowSegmentRight();
    afterSegmentCommand();
    return moved;
}

bool ZAVController::outLeftBtnClicked() {
    const bool moved = commands_->moveOutSlowSegmentLeft();
    afterSegmentCommand();
    return moved;
}

bool ZAVController::outRightBtnClicked() {
    const bool moved = commands_->moveOutSlowSegmentRight();
    afterSegmentCommand();
    return moved;
}

void ZAVController::rateComboboxSelectionDidChange(int index) {
    commands_->rateComboboxSelectionDidChange(index);
    afterSegmentCommand();
}

void ZAVController::timeControlTextDidChange(ZAVTimeControlModel& control) {
    commands_->timeControlTextDidChange(control);
    afterSegmentCommand();
}

// --- Export ------------------------------------------------------------------------------------------------

std::optional<int> ZAVController::exportLayout(const ZAVExportChoices& choices, std::string* refusal) const {
    const int count = static_cast<int>(contents().itemList().size());
    if (count == 0) {
        if (refusal) *refusal = "no movie is open";
        return std::nullopt;
    }
    int layout = choices.layout.value_or(layoutDirection_);
    if (!choices.layout && !ZAVLayoutGeometry::layoutFitsMovieCount(layout, count)) {
        layout = ZAVLayoutGeometry::defaultDirectionForMovieCount(count);
    }
    if (!ZAVLayoutGeometry::layoutFitsMovieCount(layout, count)) {
        if (refusal) *refusal = ZAVLayoutGeometry::layoutMismatchMessage(layout, count);
        return std::nullopt;
    }
    return ZAVLayoutGeometry::effectiveLayout(layout, count);
}

std::unique_ptr<ZAVExportJob> ZAVController::prepareExport(const ZAVExportChoices& choices, std::string* refusal) {
    const auto layout = exportLayout(choices, refusal);
    if (!layout) return nullptr;
    ZAVContents& c = contents();
    const auto& items = c.itemList();
    const double common = c.minDuration();
    if (!(common > 0) || common >= std::numeric_limits<float>::max()) {
        if (refusal) *refusal = "the movies do not overlap once lined up by their sound";
        return nullptr;
    }
    std::unique_ptr<ZAVExportJob> job(new ZAVExportJob());
    ZAVEditMovieController& e = job->controller_;
    for (const auto& item : items) {
        const MediaTrack* video = item->asset() ? item->asset()->firstVideoTrack() : nullptr;
        if (!video) {
            if (refusal) *refusal = item->url() + " has no picture";
            return nullptr;
        }
        ZAVExportItem x;
        x.path = item->url();
        // As shown: the pixel aspect applied and a quarter turn exchanging width and height.
        x.naturalWidth = video->displayWidth();
        x.naturalHeight = video->displayHeight();
        x.isPortrait = video->preferredTransform.isQuarterTurn();
        x.startTime = item->startTime();
        x.durationSoundMatching = common;
        x.wavFile = item->wavFile().value_or(std::string());
        x.exportDir = !choices.outputFolder.empty() ? choices.outputFolder : item->exportDir().value_or(std::string());
        x.isReverse = item->isReverse();
        x.dateTaken = item->dateTaken();
        x.timeZone = item->timeZone().value_or(QTimeZone::utc());
        x.hasGPS = item->hasGPS();
        e.items.push_back(std::move(x));
    }
    e.minDuration = common;
    e.mainSoundContentIndex = std::max(0, c.mainSoundContentIndex());
    const bool gps = c.hasGPS() && c.getGPSPlayerItem() != nullptr;
    e.mainGPSContentIndex = gps ? static_cast<int>(c.mainGPSContentIndex()) : -1;
    e.listSlowObject = timeline_.slowRegions();
    e.layout = *layout;
    e.exportSetting = choices.exportSetting;
    e.x264Preset = choices.x264Preset;
    if (choices.showGPS && gps) {
        const auto item = c.getGPSPlayerItem();
        ZAVExportGPSOverlays::Settings settings;
        settings.positions = positions_;
        const auto date = item->dateTaken();
        settings.dateTakenInSeconds = date ? ZAVGPSTraceFinder::secondsOfDay(*date) : 0;
        settings.displayDate = item->displayDate() ? item->displayDate() : date;
        settings.timeZone = item->timeZone().value_or(QTimeZone::utc());
        settings.minDuration = common;
        settings.mainSoundDuration = common;
        settings.kilometres = choices.kilometres.value_or(ZAVUtility::getcurrentSpeedSetting());
        settings.meterThemeType = choices.meterThemeType;
        settings.title = choices.title;
        job->overlays_ = std::make_unique<ZAVExportGPSOverlays>(std::move(settings));
    }
    e.overlays = job->overlays_.get();
    job->movieCount_ = static_cast<int>(items.size());
    return job;
}

bool ZAVController::startExport(const ZAVExportChoices& choices, std::string* refusal) {
    if (exportJob_) {
        if (refusal) *refusal = "an export is already running";
        return false;
    }
    pause();
    if (listener_) listener_->playingStatusChanged(false);
    auto job = prepareExport(choices, refusal);
    if (!job) return false;
    if (exportThread_.joinable()) exportThread_.join();
    exportJob_ = std::move(job);
    ZAVExportJob* running = exportJob_.get();
    exportThread_ = std::thread([this, running] {
        ZAVExportOutcome outcome = running->run([this](int percent) {
            queue_.post([this, percent] {
                if (listener_) listener_->exportProgress(percent);
            });
        });
        queue_.post([this, outcome = std::move(outcome)]() mutable { finishExport(std::move(outcome)); });
    });
    return true;
}

void ZAVController::cancelExport() {
    if (exportJob_) exportJob_->cancel();
}

void ZAVController::finishExport(ZAVExportOutcome outcome) {
    if (exportThread_.joinable()) exportThread_.join();
    exportJob_.reset();
    if (listener_) listener_->exportFinished(outcome);
}
