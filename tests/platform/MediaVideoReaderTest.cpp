#include <cmath>
#include <gtest/gtest.h>

#include <cstring>

#include "app/platform/MediaVideoReader.h"
#include "tests/fixtures/Fixtures.h"

namespace {
std::uint32_t pixel(const VideoFrame& f, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, f.row(y) + static_cast<std::size_t>(x) * 4, 4);
    return v;
}

// A silent 2 s test movie.
std::string silentMovie(const std::string& fps, int gopFrames) {
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    spec.fps = fps;
    spec.gopFrames = gopFrames;
    spec.audio = false;
    return fixtures::makeMovie(spec).string();
}
}  // namespace

TEST(MediaVideoReader, FramesInOrderWithTimesAndKeyFrames) {
    auto r = MediaVideoReader::open(silentMovie("25", 10));
    ASSERT_TRUE(r);
    auto keys = r->keyFrameTimes();
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_NEAR(keys[1], 0.4, 1e-6);

    VideoFrame f;
    int count = 0;
    double last = -1;
    while (r->readFrame(f)) {
        EXPECT_GT(f.timeSeconds, last);
        last = f.timeSeconds;
        EXPECT_NEAR(f.durationSeconds, 0.04, 1e-6);
        EXPECT_EQ(f.keyFrame, count % 10 == 0);
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.pixels[3], 255);  // opaque
        ++count;
    }
    EXPECT_EQ(count, 50);
}

TEST(MediaVideoReader, ExactSeekAndOutputSize) {
    const std::string movie = silentMovie("30", 30);
    auto r = MediaVideoReader::open(movie, {160, 0, 1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outputWidth(), 160);
    EXPECT_EQ(r->outputHeight(), 120);
    // Sequential frames, to compare the seek with.
    std::vector<VideoFrame> frames;
    VideoFrame f;
    while (r->readFrame(f)) frames.push_back(f);
    ASSERT_EQ(frames.size(), 60u);
    for (double t : {1.5, 0.51, 1.0, 0.0, 1.99}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(r->seekToTime(t));
        ASSERT_TRUE(r->readFrame(f));
        const auto i = static_cast<std::size_t>(t * 30 + 1e-9);
        EXPECT_NEAR(f.timeSeconds, frames[i].timeSeconds, 1e-9);
        EXPECT_EQ(f.pixels, frames[i].pixels);
    }
}

TEST(MediaImageGenerator, TransformsMoveEveryPixel) {
    VideoFrame in;
    in.width = 3;
    in.height = 2;
    in.strideBytes = 12;
    in.pixels.resize(24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint32_t v = static_cast<std::uint32_t>(10 * y + x);
            std::memcpy(in.row(y) + x * 4, &v, 4);
        }
    // Clockwise quarter turn: (x, y) → (H − 1 − y, x).
    auto cw = MediaImageGenerator::applyTransform(in, {0, 1, -1, 0, 2, 0});
    ASSERT_EQ(cw.width, 2);
    ASSERT_EQ(cw.height, 3);
    EXPECT_EQ(pixel(cw, 1, 0), 0u);
    EXPECT_EQ(pixel(cw, 0, 0), 10u);
    EXPECT_EQ(pixel(cw, 1, 2), 2u);
    // Counter-clockwise: (x, y) → (y, W − 1 − x).
    auto ccw = MediaImageGenerator::applyTransform(in, {0, -1, 1, 0, 0, 3});
    EXPECT_EQ(pixel(ccw, 0, 2), 0u);
    EXPECT_EQ(pixel(ccw, 1, 0), 12u);
    // Half turn and an unsupported shear.
    auto half = MediaImageGenerator::applyTransform(in, {-1, 0, 0, -1, 3, 2});
    EXPECT_EQ(pixel(half, 2, 1), 0u);
    EXPECT_EQ(pixel(half, 0, 0), 12u);
    auto same = MediaImageGenerator::applyTransform(in, {1, 0.5, 0, 1, 0, 0});
    EXPECT_EQ(same.pixels, in.pixels);

    MediaImageGenerator::mirrorHorizontally(in);
    EXPECT_EQ(pixel(in, 0, 0), 2u);
    EXPECT_EQ(pixel(in, 2, 1), 10u);
}

TEST(MediaImageGenerator, FirstFrameOfARotatedMovieMirroredOnRequest) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.rotationDegrees = 90;
    const std::string movie = fixtures::makeMovie(spec).string();
    auto plain = MediaImageGenerator::imageAtTime(movie, 0, false);
    auto turned = MediaImageGenerator::imageAtTime(movie, 0, true);
    auto mirrored = MediaImageGenerator::imageAtTime(movie, 0, true, true);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(plain.width, 320);
    EXPECT_EQ(turned.width, 240);
    EXPECT_EQ(turned.height, 320);
    // The file's matrix (0, −1, 1, 0): (x, y) → (y, W − 1 − x).
    EXPECT_EQ(pixel(turned, 0, 319), pixel(plain, 0, 0));
    EXPECT_EQ(pixel(turned, 17, 0), pixel(plain, 319, 17));
    EXPECT_EQ(pixel(mirrored, 239, 319), pixel(plain, 0, 0));
    EXPECT_EQ(pixel(mirrored, 100, 200), pixel(turned, 139, 200));

    fixtures::MovieSpec soundOnly;
    soundOnly.video = false;
    std::string err;
    EXPECT_TRUE(
        MediaImageGenerator::imageAtTime(fixtures::makeMovie(soundOnly).string(), 0, true, false, &err).isEmpty());
    EXPECT_FALSE(err.empty());
}

// Every picture of an all-intra movie (a proxy) is its own key frame: asked for at its own time, as the
// player's plan asks, each one comes back, never the one before (at 60 fps in 1/15360 ticks the time of
// picture 31, say, divides back to a hair below its tick).
TEST(MediaVideoReader, EveryKeyFrameOfAnAllIntraMovieAtItsOwnTime) {
    auto r = MediaVideoReader::open(silentMovie("60", 1), {64, 0, 1});
    ASSERT_TRUE(r);
    const auto keys = r->keyFrameTimes();
    ASSERT_EQ(keys.size(), 120u);
    VideoFrame f;
    int wrong = 0;
    for (double t : keys) {
        ASSERT_TRUE(r->readKeyFrameAt(t, f)) << t;
        if (std::fabs(f.timeSeconds - t) > 1e-9) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// The key frame alone, from a threaded decoder: the same picture the sequential read gives there; after it
// nothing until the next seek, and a seek reads on as usual.
TEST(MediaVideoReader, KeyFrameAloneThenSeekAgain) {
    auto r = MediaVideoReader::open(silentMovie("30", 15), {160, 0, 4});
    ASSERT_TRUE(r);
    std::vector<VideoFrame> frames;
    VideoFrame f;
    while (r->readFrame(f)) frames.push_back(f);
    ASSERT_EQ(frames.size(), 60u);
    for (const auto& [t, key] : std::vector<std::pair<double, int>>{{1.2, 30}, {0.0, 0}, {1.99, 45}, {0.5, 15}}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(r->readKeyFrameAt(t, f));
        EXPECT_TRUE(f.keyFrame);
        EXPECT_NEAR(f.timeSeconds, frames[key].timeSeconds, 1e-9);
        EXPECT_EQ(f.pixels, frames[key].pixels);
        EXPECT_FALSE(r->readFrame(f));
    }
    ASSERT_TRUE(r->seekToTime(0.51));
    ASSERT_TRUE(r->readFrame(f));
    EXPECT_EQ(f.pixels, frames[15].pixels);
    ASSERT_TRUE(r->readFrame(f));
    EXPECT_EQ(f.pixels, frames[16].pixels);
}
