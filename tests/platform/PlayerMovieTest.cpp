// The player layer on real movies whose pictures carry their frame number: pieces played forward and
// backward, exact paused seeks, fast pieces, and the cache budget. Waits are generous upper bounds only.
#include "app/platform/PlayerMovie.h"
#include "app/platform/RecordingPlayerSink.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr double kFps = 30;

bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int frameIndex(const RecordedFrame& f) { return static_cast<int>(std::lround(f.sourceSeconds * kFps)); }

struct Opened {
    RecordingPlayerSink sink;
    std::unique_ptr<PlayerMovie> movie;
    std::atomic<int> stops{0};
};

std::unique_ptr<Opened> openNumbered(PlayerMovieOptions options = {}) {
    auto o = std::make_unique<Opened>();
    const auto path = fixtures::makeNumberedMovie();
    std::string error;
    o->movie = PlayerMovie::open(path.string(), options, &o->sink, &error);
    EXPECT_TRUE(o->movie) << error;
    if (o->movie) {
        Opened* raw = o.get();
        o->movie->setRateListener([raw](float rate) {
            if (rate == 0) ++raw->stops;
        });
    }
    return o;
}

TEST(PlayerMovie, IndexesKeyFramesOnPresentationTimes) {
    auto o = openNumbered();
    ASSERT_TRUE(o->movie);
    const auto& keys = o->movie->keyFrameTimes();
    ASSERT_EQ(keys.size(), 6u);  // 3 s, a key frame every 15 frames
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(keys[i], i * 0.5, 1e-3);
    EXPECT_NEAR(o->movie->movieDurationSeconds(), 3.0, 0.05);
}

// A piece played forward shows each of its frames once in order and stops at its end; played backward
// from there it shows them again in reverse, from memory.
TEST(PlayerMovie, PieceForwardThenBackwardFromTheCache) {
    auto o = openNumbered();
    ASSERT_TRUE(o->movie);
    // 0.40 .. 1.20 s: frames 12 .. 35.
    o->movie->setPiece(PlayerPiece{40, 80}, true, 0);
    o->movie->setRate(1);
    ASSERT_TRUE(waitFor([&] { return o->stops.load() == 1; }));
    EXPECT_NEAR(o->movie->currentTime(), 0.8, 1e-6);
    const auto forward = o->sink.frames();
    // The piece's three GOPs (the last one may still be finishing its pictures past the piece's end).
    ASSERT_TRUE(waitFor([&] { return o->movie->stats().gopsDecoded >= 3; }));
    const auto decoded = o->movie->stats().gopsDecoded;

    o->sink.clear();
    o->movie->setRate(-1);
    ASSERT_TRUE(waitFor([&] { return o->stops.load() == 2; }));  // the setRate(-1) change is not a stop
    EXPECT_NEAR(o->movie->currentTime(), 0.0, 1e-6);
    const auto backward = o->sink.frames();

    std::vector<int> fwd, bwd;
    for (const auto& f : forward) fwd.push_back(frameIndex(f));
    for (const auto& f : backward) bwd.push_back(frameIndex(f));
    ASSERT_FALSE(fwd.empty());
    EXPECT_EQ(fwd.front(), 12);
    EXPECT_EQ(fwd.back(), 35);
    // In order; a loaded machine may drop a picture now and then, but not many.
    for (std::size_t i = 1; i < fwd.size(); ++i) EXPECT_GT(fwd[i], fwd[i - 1]) << "at " << i;
    EXPECT_GE(fwd.size(), 20u);
    ASSERT_FALSE(bwd.empty());
    EXPECT_EQ(bwd.back(), 12);
    for (std::size_t i = 1; i < bwd.size(); ++i) EXPECT_LT(bwd[i], bwd[i - 1]) << "at " << i;
    EXPECT_GE(bwd.size(), 20u);
    // The pictures are the frames they claim to be.
    for (const auto& f : forward) EXPECT_NEAR(fixtures::numberedFrameFromLuma(f.meanLuma), frameIndex(f), 1);
    EXPECT_EQ(o->movie->stats().gopsDecoded, decoded) << "the backward pass decoded again";
}

TEST(PlayerMovie, PausedExactSeekShowsThatFrameOnce) {
    auto o = openNumbered();
    ASSERT_TRUE(o->movie);
    o->movie->setPiece(PlayerPiece{100, 150}, false, 0);  // 1.00 .. 2.50 s
    ASSERT_TRUE(waitFor([&] { return o->sink.count() == 1; }));
    EXPECT_EQ(frameIndex(o->sink.frames().back()), 30);
    struct Case {
        double at;
        int frame;
    };
    for (const Case c : {Case{0.734, 52}, Case{1.499, 74}, Case{0.0, 30}, Case{0.2, 36}}) {
        o->sink.clear();
        o->movie->seek(c.at);
        ASSERT_TRUE(waitFor([&] { return o->sink.count() >= 1; })) << c.at;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const auto shown = o->sink.frames();
        ASSERT_EQ(shown.size(), 1u) << c.at;
        EXPECT_EQ(frameIndex(shown[0]), c.frame) << c.at;
        EXPECT_EQ(fixtures::numberedFrameFromLuma(shown[0].meanLuma), c.frame) << c.at;
        EXPECT_NEAR(o->movie->currentTime(), c.at, 1e-9);
        EXPECT_EQ(o->movie->rate(), 0.0f);
    }
    o->movie->setFlipped(true);
    ASSERT_TRUE(waitFor([&] { return o->sink.count() >= 2; }));
    EXPECT_TRUE(o->sink.frames().back().flipped);
}

// A fast piece keeps time: at x16 it shows a few pictures in order, each a key frame or on the plan's
// 16-frame grid, and reaches its end.
TEST(PlayerMovie, FastPieceShowsThePlanInOrder) {
    auto o = openNumbered();
    ASSERT_TRUE(o->movie);
    o->movie->setPiece(PlayerPiece{0, 300}, false, 0);
    ASSERT_TRUE(waitFor([&] { return o->sink.count() == 1; }));
    // A paused sweep first, so the 0.19 s the piece lasts at x16 is spent showing, however slow the decoder.
    for (int at = 1; at <= 6; ++at) {
        const std::size_t before = o->sink.count();
        o->movie->seek(at * 0.5 - 0.01);
        ASSERT_TRUE(waitFor([&] { return o->sink.count() > before; }));
    }
    o->movie->seek(0);
    ASSERT_TRUE(waitFor([&] { return o->sink.count() == 8; }));
    o->sink.clear();
    o->movie->setRate(16);
    ASSERT_TRUE(waitFor([&] { return o->stops.load() == 1; }));
    const auto shown = o->sink.frames();
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), 20u);  // 300 frames: at most every 16th
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int n = frameIndex(shown[i]);
        // A key frame, a plan picture, or the piece's last picture on show at its end.
        EXPECT_TRUE(n % 15 == 0 || n % 16 == 0 || (n == 89 && i + 1 == shown.size())) << n;
        if (i) {
            EXPECT_GT(n, frameIndex(shown[i - 1]));
        }
    }
}

// With a budget of two GOPs a long forward piece still plays, and the cache stays within the budget plus
// the two GOPs at the play position.
TEST(PlayerMovie, CacheStaysWithinItsBudget) {
    PlayerMovieOptions options;
    const std::size_t frameBytes = 320 * 180 * 3 / 2 + sizeof(VideoFrame);  // kept as YUV 4:2:0
    options.cacheBudgetBytes = 2 * 15 * frameBytes;
    auto o = openNumbered(options);
    ASSERT_TRUE(o->movie);
    o->movie->setPiece(PlayerPiece{0, 300}, false, 0);
    o->movie->setRate(2);
    ASSERT_TRUE(waitFor([&] { return o->stops.load() == 1; }));
    const auto stats = o->movie->stats();
    EXPECT_LE(stats.cachePeakBytes, options.cacheBudgetBytes + 2 * 15 * frameBytes);
    EXPECT_GT(stats.shown, 30u);  // x2: every second frame of 90
}

// The decoder and the threads it makes give way to the rest: they run 5 nicer than the thread that opened
// the movie, the presentation thread as nice as it.
TEST(PlayerMovie, DecodingRunsNicerThanPresenting) {
    auto o = openNumbered();
    ASSERT_TRUE(o->movie);
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::map<std::string, std::set<int>> niceByName;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm"), stat(task.path() / "stat");
        std::string name, line;
        std::getline(comm, name);
        std::getline(stat, line);
        // Fields after the name in parentheses; the nice value is the 19th field of the line.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {
        }
        niceByName[name].insert(std::stoi(field));
    }
    ASSERT_TRUE(niceByName.count("player-decode"));
    ASSERT_TRUE(niceByName.count("player-show"));
    EXPECT_EQ(niceByName["player-decode"], std::set<int>{std::min(19, own + 5)});
    EXPECT_EQ(niceByName["player-show"], std::set<int>{own});
}

// Room is made from the least recently used GOP that is neither pinned nor needed; its pictures live on
// only until the owner takes and drops them (it frees them after letting go of its lock).
TEST(PlayerFrameCache, EvictedPicturesAreHandedOverToBeFreedLater) {
    auto picture = [] {
        auto f = std::make_shared<VideoFrame>();
        f->width = 4;
        f->height = 4;
        return std::shared_ptr<const VideoFrame>(f);
    };
    const std::size_t one = sizeof(VideoFrame);  // what an empty picture counts for
    PlayerFrameCache cache(2 * one);
    std::weak_ptr<const VideoFrame> oldest, pinned;
    for (int g = 0; g < 3; ++g) {
        auto f = picture();
        if (g == 0) oldest = f;
        if (g == 1) pinned = f;
        PlayerGop& gop = cache.obtain(g);
        cache.addFrame(gop, std::move(f));
        cache.touch(gop);
    }
    cache.pin(1);
    EXPECT_TRUE(cache.takeReleased().empty());
    ASSERT_TRUE(cache.makeRoom(0, {2}));  // GOP 2 is needed now, GOP 1 pinned: only GOP 0 may go
    EXPECT_FALSE(cache.find(0));
    EXPECT_TRUE(cache.find(1) && cache.find(2));
    EXPECT_FALSE(oldest.expired());
    {
        auto released = cache.takeReleased();
        EXPECT_EQ(released.size(), 1u);
        EXPECT_TRUE(cache.takeReleased().empty());
    }
    EXPECT_TRUE(oldest.expired());
    EXPECT_FALSE(cache.makeRoom(one, {2}));  // what is left must stay
    EXPECT_FALSE(pinned.expired());
    cache.erase(1);
    EXPECT_EQ(cache.takeReleased().size(), 1u);
    EXPECT_TRUE(pinned.expired());
}

// Pictures kept as YUV 4:2:0 come out as the same BGRA picture the reader gives directly.
TEST(PlayerMovie, YuvPicturesConvertToTheirBgraSelves) {
    const auto path = fixtures::makeNumberedMovie().string();
    VideoOutputOptions yuv;
    yuv.layout = PixelLayout::YUV420P;
    auto a = MediaVideoReader::open(path, {}), b = MediaVideoReader::open(path, yuv);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->seekToTime(1.0) && b->seekToTime(1.0));
    VideoFrame direct, planar;
    ASSERT_TRUE(a->readFrame(direct) && b->readFrame(planar));
    EXPECT_EQ(planar.layout, PixelLayout::YUV420P);
    EXPECT_EQ(planar.pixels.size(), 320u * 180 * 3 / 2);
    const VideoFrame converted = MediaImageGenerator::toBGRA(planar);
    ASSERT_EQ(converted.pixels.size(), direct.pixels.size());
    EXPECT_NEAR(RecordingPlayerSink::meanLuma(converted), RecordingPlayerSink::meanLuma(direct), 2.0);
    EXPECT_EQ(fixtures::numberedFrameFromLuma(RecordingPlayerSink::meanLuma(converted)), 30);
}

TEST(PlayerMovie, RefusesAFileWithoutPicture) {
    fixtures::WavSpec wav;
    std::string error;
    RecordingPlayerSink sink;
    EXPECT_FALSE(PlayerMovie::open(fixtures::makeWav(wav).string(), {}, &sink, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(PlayerMovie::open("/nonexistent/movie.mp4", {}, &sink, &error));
}

}  // namespace

namespace {

// A YUV 4:2:0 picture of odd size whose every pixel differs from its neighbours in each plane, so a picture
// placed one pixel off, or turned the wrong way, shows.
std::shared_ptr<VideoFrame> patternedYuv(int w, int h) {
    auto f = std::make_shared<VideoFrame>();
    f->width = w;
    f->height = h;
    f->strideBytes = w;
    f->layout = PixelLayout::YUV420P;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    f->pixels.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
    std::uint8_t* p = f->pixels.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *p++ = static_cast<std::uint8_t>(16 + (x * 7 + y * 13) % 220);
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) *p++ = static_cast<std::uint8_t>(40 + (x * (5 + plane) + y * 11) % 180);
    return f;
}

}  // namespace

// The preview's conversion turns exactly as the export does (MediaImageGenerator::applyTransform), for every
// quarter turn and mirror a display matrix can say, and scales a picture cached at another size.
TEST(VideoFrameConverter, TurnsAsTheExportAndScalesToTheShownSize) {
    const auto in = patternedYuv(37, 22);
    const VideoFrame bgra = MediaImageGenerator::toBGRA(*in);
    VideoFrameConverter converter;
    const AffineTransform turns[] = {{1, 0, 0, 1},  {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0},
                                     {-1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0},   {0, -1, -1, 0}};
    for (const AffineTransform& t : turns) {
        SCOPED_TRACE(testing::Message() << "turn " << t.a << " " << t.b << " " << t.c << " " << t.d);
        const VideoFrame expected = MediaImageGenerator::applyTransform(bgra, t);
        const auto shown = converter.toBGRA(in, 0, 0, t);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width, expected.width);
        EXPECT_EQ(shown->height, expected.height);
        EXPECT_TRUE(shown->pixels == expected.pixels);
    }
    // A full-size picture takes the blocked path of the quarter turn past its first block.
    const auto large = patternedYuv(203, 131);
    const VideoFrame largeTurned = MediaImageGenerator::applyTransform(MediaImageGenerator::toBGRA(*large), turns[1]);
    EXPECT_TRUE(converter.toBGRA(large, 0, 0, turns[1])->pixels == largeTurned.pixels);

    // Cached at another size (before a resize): scaled to the size asked for, given upright.
    const auto scaled = converter.toBGRA(in, 44, 74, turns[1]);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, 44);
    EXPECT_EQ(scaled->height, 74);
    // A shear is no turn (a crafted display matrix): the picture keeps its shape, nothing is written outside.
    EXPECT_FALSE(MediaImageGenerator::turns({1, 1, 0, 1}));
    EXPECT_FALSE(MediaImageGenerator::turns({0, 1, 1, 1}));
    EXPECT_EQ(MediaImageGenerator::applyTransform(bgra, {1, 1, 0, 1}).width, 37);
    EXPECT_EQ(converter.toBGRA(in, 0, 0, {1, 1, 0, 1})->width, 37);

    // swscale writes whole blocks, up to 56 bytes past a BGRA picture of a width of 8 mod 16 converted at its
    // own size and 12 past a scaled-down 4:2:0 one (FFmpeg 5.1; it overwrote the heap behind the picture): the
    // buffers it writes keep that room behind the picture. (Its writes are not seen by the sanitizers.)
    for (const int width : {264, 840}) {
        const auto picture = patternedYuv(width, 148);
        const auto shown = converter.toBGRA(picture, 0, 0, turns[2]);
        EXPECT_GE(shown->pixels.capacity(), shown->pixels.size() + 56) << width;
        const VideoFrame direct = MediaImageGenerator::toBGRA(*picture);
        EXPECT_GE(direct.pixels.capacity(), direct.pixels.size() + 56) << width;
    }
    VideoOutputOptions small;
    small.width = 266;
    small.height = 150;
    small.layout = PixelLayout::YUV420P;
    auto reader = MediaVideoReader::open(fixtures::makeNumberedMovie().string(), small);
    ASSERT_TRUE(reader);
    VideoFrame scaledDown;
    ASSERT_TRUE(reader->readFrame(scaledDown));
    EXPECT_GE(scaledDown.pixels.capacity(), scaledDown.pixels.size() + 12);
}

// A movie turned by its display matrix comes out upright at the display size it is shown at; a new display
// size reaches the picture on show while paused, and every picture after it while playing, without a new
// open or a seek.
TEST(PlayerMovie, TurnedMovieUprightAndANewDisplaySizeTakesEffect) {
    fixtures::MovieSpec spec;
    spec.seconds = 2.0;
    spec.width = 320;
    spec.height = 180;
    spec.rotationDegrees = 90;
    spec.gopFrames = 15;
    spec.audio = false;
    PlayerMovieOptions options;
    options.displayWidth = 90;  // as shown: upright, taller than wide
    options.displayHeight = 160;
    RecordingPlayerSink sink;
    std::string error;
    auto movie = PlayerMovie::open(fixtures::makeMovie(spec).string(), options, &sink, &error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->turn().b, -1);  // as ffmpeg writes a 90° counterclockwise matrix
    movie->setPiece(PlayerPiece{0, 200}, false, 0.5);
    ASSERT_TRUE(waitFor([&] { return sink.count() >= 1; }));
    EXPECT_EQ(sink.frames().back().width, 90);
    EXPECT_EQ(sink.frames().back().height, 160);

    movie->setDisplaySize(180, 320);
    ASSERT_TRUE(waitFor([&] { return sink.count() >= 2; }));
    const RecordedFrame again = sink.frames().back();
    EXPECT_EQ(again.width, 180);
    EXPECT_EQ(again.height, 320);
    EXPECT_NEAR(again.sourceSeconds, 0.5, 0.04);  // the same picture, not a jump
    EXPECT_EQ(movie->displayWidth(), 180);

    sink.clear();
    movie->setRate(1);
    ASSERT_TRUE(waitFor([&] { return sink.count() >= 10; }));
    movie->setRate(0);
    for (const RecordedFrame& f : sink.frames()) {
        EXPECT_EQ(f.width, 180);
        EXPECT_EQ(f.height, 320);
    }
}
