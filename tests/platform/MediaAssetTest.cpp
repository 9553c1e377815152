/*
 * Opens generated movies with MediaAsset::open and checks what it reports about their tracks,
 * duration and creation time against the spec each movie was made from. Opening hands back an
 * asset even for broken or missing files, so failure shows in isPlayable and errorText, and in
 * track pointers that are null. Tests therefore check a track pointer before reading through it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/platform/MediaAsset.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// The rate stays text so that a fraction such as 30000/1001 reaches the movie maker exactly, not
// as a rounded decimal.
struct RateCase {
    const char* fps;
    double expected;
};
}  // namespace

TEST(MediaAsset, FrameRatesAndSizesOfFixtureMovies) {
    const RateCase cases[] = {{"25", 25}, {"30000/1001", 29.97002997}, {"30", 30}, {"50", 50}, {"60", 60}};
    for (const auto& c : cases) {
        fixtures::MovieSpec spec;
        spec.seconds = 1;
        spec.fps = c.fps;
        auto asset = MediaAsset::open(fixtures::makeMovie(spec).string());
        SCOPED_TRACE(c.fps);
        // Stops here with the asset's own error text, before the track checks could fail for a
        // less telling reason.
        ASSERT_TRUE(asset->isReadable()) << asset->errorText();
        const MediaTrack* v = asset->firstVideoTrack();
        ASSERT_NE(v, nullptr);
        // Tight enough to tell 30000/1001 from a rounded 29.97, which is about 0.00003 away.
        EXPECT_NEAR(v->nominalFrameRate, c.expected, 1e-6);
        EXPECT_EQ(v->naturalWidth, 320);
        EXPECT_EQ(v->naturalHeight, 240);
        EXPECT_EQ(v->codecName, "h264");
        EXPECT_TRUE(v->preferredTransform.isIdentity());
        // Sound is stored in whole AAC frames of 1024 samples, about 0.021 s at 48 kHz, so a movie
        // need not last exactly one second; the slack covers two such frames.
        EXPECT_NEAR(asset->durationSeconds(), 1.0, 0.05);
        EXPECT_TRUE(asset->isPlayable());
        EXPECT_FALSE(asset->hasProtectedContent());
    }
}

TEST(MediaAsset, SoundTracksMonoStereo441And48) {
    // Four movies, one for each pairing of rate and channel count, so a value that is assumed
    // instead of read fails in at least one.
    for (int rate : {44100, 48000}) {
        for (int ch : {1, 2}) {
            fixtures::MovieSpec spec;
            spec.seconds = 1;
            spec.audioRate = rate;
            spec.channels = ch;
            auto asset = MediaAsset::open(fixtures::makeMovie(spec).string());
            const MediaTrack* a = asset->firstAudioTrack();
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->sampleRate, rate);
            EXPECT_EQ(a->channels, ch);
            EXPECT_EQ(a->codecName, "aac");
            EXPECT_FALSE(a->linearPCM);
        }
    }
}

TEST(MediaAsset, QuarterTurnsComeFromTheDisplayMatrix) {
    // The expected numbers are 0, 1 and -1, which floating point holds exactly, so the fields are
    // compared without a tolerance.
    struct {
        int degrees;
        AffineTransform expected;
    } cases[] = {{90, {0, -1, 1, 0, 0, 0}}, {270, {0, 1, -1, 0, 0, 0}}, {180, {-1, 0, 0, -1, 0, 0}}};
    for (const auto& c : cases) {
        fixtures::MovieSpec spec;
        spec.seconds = 1;
        spec.rotationDegrees = c.degrees;
        auto asset = MediaAsset::open(fixtures::makeMovie(spec).string());
        const MediaTrack* v = asset->firstVideoTrack();
        ASSERT_NE(v, nullptr);
        SCOPED_TRACE(c.degrees);
        const AffineTransform& t = v->preferredTransform;
        EXPECT_EQ(t.a, c.expected.a);
        EXPECT_EQ(t.b, c.expected.b);
        EXPECT_EQ(t.c, c.expected.c);
        EXPECT_EQ(t.d, c.expected.d);
        EXPECT_EQ(t.tx, c.expected.tx);
        EXPECT_EQ(t.ty, c.expected.ty);
        // True for 90 and 270 degrees, where width and height trade places on screen: 320 by 240
        // is shown as 240 by 320. Half a turn keeps them, so 180 gives false.
        EXPECT_EQ(t.isQuarterTurn(), c.degrees != 180);
        // The natural size stays the coded size.
        EXPECT_EQ(v->naturalWidth, 320);
    }
}

TEST(MediaAsset, MoviesWithOneKindOfTrack) {
    // A movie is playable with either kind of track alone; the kind it lacks must come back as
    // null, not as an empty track.
    fixtures::MovieSpec silent;
    silent.seconds = 1;
    silent.audio = false;
    auto a = MediaAsset::open(fixtures::makeMovie(silent).string());
    EXPECT_TRUE(a->isPlayable());
    EXPECT_EQ(a->firstAudioTrack(), nullptr);
    EXPECT_NE(a->firstVideoTrack(), nullptr);

    fixtures::MovieSpec soundOnly;
    soundOnly.seconds = 1;
    soundOnly.video = false;
    auto b = MediaAsset::open(fixtures::makeMovie(soundOnly).string());
    EXPECT_TRUE(b->isPlayable());
    EXPECT_EQ(b->firstVideoTrack(), nullptr);
    ASSERT_NE(b->firstAudioTrack(), nullptr);
    EXPECT_NEAR(b->durationSeconds(), 1.0, 0.05);
}

TEST(MediaAsset, CreationTimeTag) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.creationTime = "2024-05-01T10:20:30Z";
    auto asset = MediaAsset::open(fixtures::makeMovie(spec).string());
    // The time is optional, so it has to be present before it is read below.
    ASSERT_TRUE(asset->creationTimeSecondsSince1970());
    // 1714521600 for midnight UTC on 1 May 2024, plus 37230 seconds for 10:20:30.
    EXPECT_EQ(*asset->creationTimeSecondsSince1970(), 1714558830);
}

TEST(MediaAsset, BrokenInputIsNotPlayableAndDoesNotCrash) {
    auto dir = fixtures::scratchDir("asset-broken");
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    auto bytes = fixtures::readFile(fixtures::makeMovie(spec));
    // Cut in the middle: ffmpeg writes the movie header last, so the cut file has none.
    std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    fixtures::writeFileAtomically(dir / "truncated.mp4", half);
    // Six bytes of plain text under a movie's name: the content decides, not the extension.
    fixtures::writeFileAtomically(dir / "text.mp4", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    fixtures::writeFileAtomically(dir / "empty.mp4", {});

    // missing.mp4 is never written, so the last case covers a file that cannot be opened at all.
    for (const char* name : {"truncated.mp4", "text.mp4", "empty.mp4", "missing.mp4"}) {
        auto asset = MediaAsset::open((dir / name).string());
        SCOPED_TRACE(name);
        EXPECT_FALSE(asset->isPlayable());
        EXPECT_FALSE(asset->errorText().empty());
        EXPECT_EQ(asset->firstVideoTrack(), nullptr);
        // Duration falls back to 0, so callers can ask for it without checking for an error first.
        EXPECT_EQ(asset->durationSeconds(), 0);
    }
}
