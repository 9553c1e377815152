// The movie player headless: real movies whose pictures carry their frame number, shown through the
// recording sink; the main sound recorded by the file device. Each case runs the Qt event loop until the
// player has done what it must (with a generous upper bound), never against a clock.
#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"
#include "app/audio/WavFile.h"
#include "app/content/ZAVPlayerItem.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/RecordingPlayerSink.h"
#include "app/proxy/ZAVProxyMaker.h"
#include "app/timeline/ZAVRateList.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "app/timeline/ZAVVideoMeterModel.h"
#include "tests/fixtures/EventLoop.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
constexpr double kFps = 30;

using fixtures::runFor;
using fixtures::runUntil;
QCoreApplication& app() { return fixtures::eventLoopApp(); }

struct Recorder : ZAVPlayerDelegate {
    int prepared = 0, ready = 0, statusReports = 0, stops = 0;
    std::vector<std::pair<double, bool>> times;
    ZAVPlayer* lastStatusPlayer = nullptr;
    bool stoppedForGood = false;  // a status report that left the player stopped
    void zavPlayerDidPrepare(ZAVPlayer*) override { ++prepared; }
    void zavPlayerDidReadyToPlay(ZAVPlayer*) override { ++ready; }
    void zavPlayerDidPlayToFrameAtTime(ZAVPlayer*, double t, bool slow) override { times.push_back({t, slow}); }
    void zavPlayerUpdatePlayingStatus(ZAVPlayer* p) override {
        ++statusReports;
        lastStatusPlayer = p;
        if (!p->isPlayingMovie()) {
            stoppedForGood = true;
            ++stops;
        }
    }
};

struct Rig {
    RecordingPlayerSink sink;
    Recorder delegate;
    ZAVVideoMeterModel timeline{ZAVRateList::forThisPlatform()};
    std::unique_ptr<ZAVPlayer> player;
    fs::path recording;   // what the sound player played
    fs::path movieSound;  // the movie's own sound of the backward passes
};

// A player built in the controller's order on the numbered movie, with the given segments.
std::unique_ptr<Rig> makeRig(const std::vector<std::string>& segments, bool mainSound = true,
                             const std::string& name = "main", fs::path movie = {}) {
    app();
    auto rig = std::make_unique<Rig>();
    if (movie.empty()) movie = fixtures::makeNumberedMovie();
    EXPECT_FALSE(movie.empty());
    auto item = std::make_shared<ZAVPlayerItem>(MediaAsset::open(movie.string()));
    rig->timeline.initWithMovieDuration(item->durationSoundMatching());
    ZAVSegmentArgument::buildList(rig->timeline, segments);
    rig->recording = fixtures::scratchDir("movieplayer-" + name + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                     "sound.wav";
    ZAVPlayerOptions options;
    options.sink = &rig->sink;
    const std::string wav = rig->recording.string();
    options.audioDevice = [wav](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
        return std::make_unique<FileAudioDevice>(wav, AudioPacing::SteadyClock);
    };
    rig->movieSound = rig->recording.parent_path() / "movie-sound.wav";
    const std::string own = rig->movieSound.string();
    options.movieSoundDevice = [own]() -> std::unique_ptr<AudioDevice> {
        return std::make_unique<FileAudioDevice>(own, AudioPacing::SteadyClock);
    };
    rig->player = std::make_unique<ZAVPlayer>(options);
    ZAVPlayer& p = *rig->player;
    p.updateAudioPlayer(movie.string());
    p.setVolume(1.0f);
    p.setSlowObjectList(rig->timeline.slowRegionLst());
    p.setIsMainSound(mainSound);
    p.setDelegate(&rig->delegate);
    p.playMovieWithPlayerItem(item);
    p.updateVideoParts(rig->timeline.slowRegions());
    EXPECT_TRUE(runUntil([&] { return rig->delegate.ready > 0; }));
    EXPECT_EQ(rig->delegate.prepared, 1);
    return rig;
}

void play(ZAVPlayer& p) {
    p.setRequestPlayPause(true);
    p.play();
}

void pause(ZAVPlayer& p) {
    p.setRequestPlayPause(true);
    p.pause();
}

int frameIndex(const RecordedFrame& f) { return static_cast<int>(std::lround(f.sourceSeconds * kFps)); }

// The frame numbers shown with each tag (pass), in order.
std::vector<int> framesOfPass(const std::vector<RecordedFrame>& frames, int pass) {
    std::vector<int> out;
    for (const auto& f : frames) {
        if (f.tag == pass && f.rate != 0) out.push_back(frameIndex(f));
    }
    return out;
}

double peakOf(const fs::path& wav) {
    WavAudio audio;
    if (!readWavFile(wav.string(), audio)) return -1;
    double peak = 0;
    for (float v : audio.samplesFloat()) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
}

// A reverse figure over 1.00-1.60 s (frames 30..47): forward at 1, backward at 0.5, forward at 0.5, then the
// rest of the movie, and the last part's end stops playback for good.
TEST(ZAVPlayer, ReverseFigureShowsItsFramesForwardBackwardForward) {
    auto rig = makeRig({"reverse:1.0-1.6"});
    ZAVPlayer& p = *rig->player;
    ASSERT_EQ(p.videoParts().size(), 3u);
    rig->sink.clear();
    p.seekToTime(0.5);
    ASSERT_TRUE(runUntil([&] { return rig->sink.count() == 1; }));
    rig->sink.clear();
    play(p);
    ASSERT_TRUE(runUntil([&] { return rig->delegate.stoppedForGood; }, 60));
    const auto frames = rig->sink.frames();

    const auto first = framesOfPass(frames, 1), second = framesOfPass(frames, 2), third = framesOfPass(frames, 3);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    // Each pass goes on from the picture on show at the turn.
    EXPECT_EQ(first.front(), 30);
    EXPECT_EQ(first.back(), 47);
    EXPECT_EQ(second.front(), 46);
    EXPECT_EQ(second.back(), 30);
    EXPECT_EQ(third.front(), 31);
    EXPECT_EQ(third.back(), 47);
    // In order (a loaded machine may drop a picture now and then, never show one out of turn), and nearly all.
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_GT(first[i], first[i - 1]);
    for (std::size_t i = 1; i < second.size(); ++i) EXPECT_LT(second[i], second[i - 1]);
    for (std::size_t i = 1; i < third.size(); ++i) EXPECT_GT(third[i], third[i - 1]);
    EXPECT_GE(first.size() + second.size() + third.size(), 45u);  // 18 + 17 + 17 at most

    // Before and after the figure: the gaps, forward; then nothing more.
    const auto gaps = framesOfPass(frames, 0);
    ASSERT_FALSE(gaps.empty());
    EXPECT_EQ(gaps.front(), 15);  // the play starts with the picture on show after the seek
    EXPECT_GE(gaps.back(), 88);
    // Never a step back in a forward part, even while the sound that sets the clock starts up.
    for (std::size_t i = 1; i < gaps.size(); ++i) EXPECT_GT(gaps[i], gaps[i - 1]) << "at " << i;
    EXPECT_EQ(p.currentVideoPartIndex(), 2);
    EXPECT_FALSE(p.isPlayingMovie());
    const auto shown = rig->sink.count();
    runFor(0.3);
    EXPECT_EQ(rig->sink.count(), shown) << "playback started again after the last part";
    // Every part and pass change is reported (the player goes on playing); only the last part's end stops.
    EXPECT_EQ(rig->delegate.statusReports, 5);
    EXPECT_EQ(rig->delegate.stops, 1);
    // Every picture is the frame it claims to be.
    for (const auto& f : frames) EXPECT_NEAR(fixtures::numberedFrameFromLuma(f.meanLuma), frameIndex(f), 1);

    // The backward pass was heard through the movie's own sound: 0.6 s of it played backward at half speed.
    WavAudio own;
    ASSERT_TRUE(readWavFile(rig->movieSound.string(), own));
    EXPECT_GT(own.durationSeconds(), 0.8);
    EXPECT_LT(own.durationSeconds(), 2.0);
    EXPECT_GT(peakOf(rig->movieSound), 0.05);
    EXPECT_GT(p.movieSound()->framesSent(), 40000u);

    // The progress reports ran backward through the backward pass.
    bool wentBack = false;
    for (std::size_t i = 1; i < rig->delegate.times.size(); ++i) {
        if (rig->delegate.times[i].first < rig->delegate.times[i - 1].first - 0.005) wentBack = true;
    }
    EXPECT_TRUE(wentBack);
}

TEST(ZAVPlayer, PausedSeekStaysPausedAndReportsOnce) {
    auto rig = makeRig({"slow:2.0-2.5:0.5"});
    ZAVPlayer& p = *rig->player;
    struct Case {
        double t;
        int frame;
        bool slow;
    };
    for (const Case c : {Case{1.2, 36, false}, Case{2.1, 63, true}, Case{0.0, 0, false}}) {
        rig->delegate.times.clear();
        rig->sink.clear();
        p.seekToTime(c.t);
        ASSERT_TRUE(runUntil([&] { return rig->sink.count() >= 1; })) << c.t;
        runFor(0.2);
        ASSERT_EQ(rig->delegate.times.size(), 1u) << c.t;
        EXPECT_NEAR(rig->delegate.times[0].first, c.t, 1e-9);
        EXPECT_EQ(rig->delegate.times[0].second, c.slow);
        EXPECT_FALSE(p.isPlayingMovie());
        EXPECT_FALSE(p.needPlayeAudio());
        const auto frames = rig->sink.frames();
        ASSERT_EQ(frames.size(), 1u) << c.t;
        EXPECT_EQ(frameIndex(frames[0]), c.frame) << c.t;
    }
    EXPECT_EQ(rig->delegate.statusReports, 0);
}

// A seek closer to a piece's end than rate1 x 0.125 s lands that far before the end; the report keeps the
// time asked for.
TEST(ZAVPlayer, SeekNearAPieceEndIsPulledBack) {
    auto rig = makeRig({"slow:1.0-2.0:0.5", "fast:2.0-2.9:2"});
    ZAVPlayer& p = *rig->player;
    struct Case {
        double t;
        double pieceStart;
        double expectedOffset;
    };
    // Parts: gap 0-0.99, slow 1.0-2.0, fast 2.0-2.9, gap 2.91-3.0 (too short to pull back into). Piece
    // lengths are truncated to 1/100 s: the fast piece is 0.89 s long.
    for (const Case c : {Case{0.97, 0.0, 0.99 - 0.125}, Case{1.98, 1.0, 1.0 - 0.0625}, Case{2.88, 2.0, 0.89 - 0.25},
                         Case{0.5, 0.0, 0.5}, Case{2.95, 2.91, 0.0}}) {
        rig->delegate.times.clear();
        p.seekToTime(c.t);
        EXPECT_NEAR(p.currentTime(), c.expectedOffset, 1e-6) << c.t;
        ASSERT_EQ(rig->delegate.times.size(), 1u) << c.t;
        EXPECT_NEAR(rig->delegate.times[0].first, c.t, 1e-9) << c.t;
    }
    // Playing on from a pulled-back seek reaches the piece's end and goes on to the next part.
    p.seekToTime(0.97);
    play(p);
    ASSERT_TRUE(runUntil([&] { return p.currentVideoPartIndex() == 1; }));
    EXPECT_TRUE(p.isPlayingMovie());
    pause(p);
}

// Only the main-sound player is heard: the second one's device never plays a sound.
TEST(ZAVPlayer, ASecondPlayerIsSilent) {
    auto main = makeRig({}, true, "first");
    auto second = makeRig({}, false, "second");
    main->player->seekToTime(0.5);
    second->player->seekToTime(0.5);
    play(*main->player);
    play(*second->player);
    ASSERT_TRUE(runUntil([&] { return main->sink.count() > 20 && second->sink.count() > 20; }));
    runFor(0.3);
    pause(*main->player);
    pause(*second->player);
    main->player.reset();  // closing the queues finishes the recordings
    second->player.reset();
    EXPECT_GT(peakOf(main->recording), 0.05);  // the tone is at 1/8 of full scale
    const double secondPeak = peakOf(second->recording);
    EXPECT_TRUE(secondPeak <= 0.0) << secondPeak;  // no file, or only silence
}

// Muting takes effect at the next sound update: a main player muted before it plays is never heard, and its
// picture runs on the steady clock.
TEST(ZAVPlayer, AMutedMainPlayerIsSilent) {
    auto rig = makeRig({}, true, "muted");
    ZAVPlayer& p = *rig->player;
    p.setIsMute(true);
    p.seekToTime(0.5);
    play(p);
    ASSERT_TRUE(runUntil([&] { return rig->sink.count() > 20; }));
    EXPECT_TRUE(p.isPlayingMovie());
    EXPECT_EQ(p.volume(), 0.0f);  // the movie's own sound too
    pause(p);
    rig->player.reset();
    const double peak = peakOf(rig->recording);
    EXPECT_TRUE(peak <= 0.0) << peak;
}

// A seek while playing into a part of another rate is the player's own change, not a stop.
TEST(ZAVPlayer, SeekWhilePlayingIntoAnotherRateKeepsPlaying) {
    auto rig = makeRig({"slow:2.0-2.8:0.5"});
    ZAVPlayer& p = *rig->player;
    p.seekToTime(0.2);
    play(p);
    ASSERT_TRUE(runUntil([&] { return rig->sink.count() > 5; }));
    p.seekToTime(2.1);
    runFor(0.3);
    EXPECT_EQ(rig->delegate.statusReports, 0);
    EXPECT_TRUE(p.isPlayingMovie());
    EXPECT_EQ(p.currentVideoPartIndex(), 1);
    EXPECT_FLOAT_EQ(p.movie()->rate(), 0.5f);
    pause(p);
}

// While the main sound plays, the picture follows the sound heard: in a slow part the piece position maps to
// the same file time as the sound player's played position (within one frame), once the sound has started.
TEST(ZAVPlayer, PictureFollowsTheSoundHeard) {
    auto rig = makeRig({"slow:1.0-2.5:0.5"});
    ZAVPlayer& p = *rig->player;
    p.seekToTime(1.2);
    play(p);
    AQPlayer* aq = p.audioPlayer();
    ASSERT_NE(aq, nullptr);
    int samples = 0;
    double lastHeard = -1;
    ASSERT_TRUE(runUntil([&] {
        bool known = false;
        const double heard = aq->PlayedSourceTime(&known);
        if (!known || p.currentVideoPartIndex() != 1 || heard < lastHeard + 0.02) return false;
        lastHeard = heard;
        const double picture = 1.0 + p.currentTime();  // the piece starts at file time 1.00
        EXPECT_NEAR(picture, heard, 1.0 / 30) << "sample " << samples;
        return ++samples >= 10;  // over at least 0.2 s of the movie, 0.4 s of sound
    }));
    EXPECT_FLOAT_EQ(p.movie()->rate(), 0.5f);
    pause(p);
}

TEST(ZAVPlayer, MirrorFlipsThePicture) {
    auto rig = makeRig({});
    ZAVPlayer& p = *rig->player;
    p.seekToTime(1.0);
    ASSERT_TRUE(runUntil([&] { return rig->sink.count() >= 1; }));
    p.setIsReverse(true);
    ASSERT_TRUE(runUntil([&] { return !rig->sink.frames().empty() && rig->sink.frames().back().flipped; }));
    EXPECT_TRUE(p.isReverse());
}

// The audio player's question, answered from the segment list in file time (start point 1 s).
TEST(ZAVPlayer, BufferRateQuerySplitsAtSegmentBounds) {
    app();
    ZAVVideoMeterModel timeline(ZAVRateList::forThisPlatform());
    timeline.initWithMovieDuration(10);
    ZAVSegmentArgument::buildList(timeline, {"slow:2-4:0.5", "fast:6-6.2:4"});
    ZAVPlayer player(ZAVPlayerOptions{});
    player.setSlowObjectList(timeline.slowRegionLst());
    // No item: start point 0. File times equal timeline times.
    struct Case {
        double bs, be;
        std::vector<SlowSegment> expected;
    };
    const std::vector<Case> cases = {
        {1.8, 2.3, {{1.8f, 2.0f, 1}, {2.0f, 2.3f, 0.5f}}},  // across a start: split
        {2.5, 3.0, {{2.5f, 3.0f, 0.5f}}},                   // inside: one converted piece
        {3.8, 4.3, {{3.8f, 4.0f, 0.5f}, {4.0f, 4.3f, 1}}},  // across an end
        {5.9, 6.4, {{5.9f, 6.0f, 1}, {6.0f, 6.4f, 4}}},     // a segment inside one buffer stretches to its end
        {0.5, 1.0, {{0.5f, 1.0f, 1}}},                      // no segment
    };
    for (const auto& c : cases) {
        std::vector<SlowSegment> got;
        player.getRateTimeForBuffer(c.bs, c.be, got);
        ASSERT_EQ(got.size(), c.expected.size()) << c.bs;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-5) << c.bs;
            EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-5) << c.bs;
            EXPECT_FLOAT_EQ(got[i].rate, c.expected[i].rate) << c.bs;
        }
    }
}

}  // namespace

namespace {
// A 320 x 180 proxy of `movie`, made in the foreground into a fresh cache of the test's own.
ZAVProxyStatus makeProxy(const fs::path& movie, const std::string& scratch) {
    ZAVProxyCache cache((fixtures::scratchDir(scratch) / "cache").string(), ZAVProxyCache::kDefaultLimitBytes);
    ZAVProxyMaker::Options options;
    options.background = false;
    return ZAVProxyMaker::makeOne(cache, {movie.string(), 320, 180}, options, nullptr, nullptr);
}

struct ReportRecorder : Recorder {
    int reports = 0;
    void zavPlayerPreviewReportChanged(ZAVPlayer*) override { ++reports; }
};
}  // namespace

// A proxy handed over while the first part plays is taken up at the next piece (the reverse figure): the
// pictures go on in order, every pass as without it, each the frame it claims to be, and the report says so.
TEST(ZAVPlayer, ProxyTakesOverAtTheNextPieceWithoutAJump) {
    const auto proxy = makeProxy(fixtures::makeNumberedMovie(), "movieplayer-proxy");
    ASSERT_EQ(proxy.state, ZAVProxyStatus::State::Ready) << proxy.error;

    auto rig = makeRig({"reverse:1.0-1.6"});
    ZAVPlayer& p = *rig->player;
    ReportRecorder reports;
    p.setDelegate(&reports);
    p.setProxyState(ZAVPreviewReport::Proxy::Making, 0.5);
    EXPECT_EQ(p.previewReport().proxy, ZAVPreviewReport::Proxy::Making);
    EXPECT_DOUBLE_EQ(p.previewReport().proxyFraction, 0.5);
    EXPECT_GE(reports.reports, 1);
    PlayerMovie* source = p.movie();
    p.seekToTime(0);
    ASSERT_TRUE(runUntil([&] { return rig->sink.count() >= 2; }));
    rig->sink.clear();
    play(p);
    ASSERT_TRUE(runUntil([&] { return rig->sink.count() >= 5; }));
    p.useProxy(proxy.proxyPath);
    EXPECT_EQ(p.movie(), source);  // playing: nothing changes before the next piece
    ASSERT_TRUE(runUntil([&] { return reports.stoppedForGood; }, 60));
    EXPECT_TRUE(p.previewReport().playingProxy);
    EXPECT_EQ(p.previewReport().proxy, ZAVPreviewReport::Proxy::Ready);
    EXPECT_NE(p.movie(), source);
    EXPECT_EQ(reports.statusReports, 5);  // the take-over is not a piece that stopped by itself

    const auto frames = rig->sink.frames();
    const auto first = framesOfPass(frames, 1), second = framesOfPass(frames, 2), third = framesOfPass(frames, 3);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(first.front(), 30);
    EXPECT_EQ(first.back(), 47);
    EXPECT_EQ(second.front(), 46);
    EXPECT_EQ(third.back(), 47);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].tag != frames[i - 1].tag || frames[i].rate == 0) continue;
        if (frames[i].tag == 2) {
            EXPECT_LT(frameIndex(frames[i]), frameIndex(frames[i - 1])) << "at " << i;
        } else {
            EXPECT_GT(frameIndex(frames[i]), frameIndex(frames[i - 1])) << "at " << i;
        }
    }
    for (const auto& f : frames) EXPECT_NEAR(fixtures::numberedFrameFromLuma(f.meanLuma), frameIndex(f), 1);
    // The statistics go on over the take-over.
    EXPECT_GE(p.pictureStats().shown, frames.size());
}

// A source the two cores cannot decode in real time (4K H.264) is said to be too slow from the moment it is
// open, before any picture is decoded, and no longer once its proxy plays; an ordinary one never is.
TEST(ZAVPlayer, A4KSourceIsSaidTooSlowUntilItsProxyPlays) {
    struct Case {
        int width, height;
        bool tooSlow;
    };
    for (const Case c : {Case{3840, 2160, true}, Case{1920, 1080, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        fixtures::MovieSpec spec;
        spec.seconds = 0.5;
        spec.width = c.width;
        spec.height = c.height;
        const auto movie = fixtures::makeMovie(spec);
        ASSERT_FALSE(movie.empty());
        auto rig = makeRig({}, true, "tooslow" + std::to_string(c.width), movie);
        ZAVPlayer& p = *rig->player;
        EXPECT_EQ(p.previewReport().sourceTooSlow, c.tooSlow);
        if (!c.tooSlow) continue;

        const auto proxy = makeProxy(movie, "movieplayer-tooslow");
        ASSERT_EQ(proxy.state, ZAVProxyStatus::State::Ready) << proxy.error;
        p.seekToTime(0);
        ASSERT_TRUE(runUntil([&] { return rig->sink.count() >= 1; }));
        p.useProxy(proxy.proxyPath);  // paused: taken up at once
        ASSERT_TRUE(runUntil([&] { return p.previewReport().playingProxy; }, 30));
        EXPECT_FALSE(p.previewReport().sourceTooSlow);
    }
}
