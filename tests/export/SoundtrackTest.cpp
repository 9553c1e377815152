// The export soundtrack: the re-timing pass on real WAV files made by ffmpeg, checked by its length, its bytes
// where they must be copied, and its pitch where it is stretched.
#include "app/audio/WavFile.h"
#include "app/export/ZAVExportSoundtrack.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

WavAudio load(const fs::path& path) {
    WavAudio audio;
    std::string error;
    EXPECT_TRUE(readWavFile(path.string(), audio, &error)) << error;
    return audio;
}

fs::path tone(double seconds) {
    fixtures::WavSpec spec;
    spec.seconds = seconds;
    spec.bitexact = true;
    return fixtures::makeWav(spec);
}

// Frequency of the left channel between two times, by rising zero crossings.
double pitchHz(const WavAudio& audio, double from, double to) {
    const auto samples = audio.samples16();
    const auto a = static_cast<std::size_t>(from * 48000), b = static_cast<std::size_t>(to * 48000);
    int crossings = 0;
    for (std::size_t i = a + 1; i < b && 2 * i < samples.size(); ++i)
        if (samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0) ++crossings;
    return crossings / (to - from);
}

// A reverse figure: forward, backward and forward again at the three pass rates.
ZAVSlowObjectPtr reverse(double start, double end, float p0, float p1, float p2) {
    auto segment = ZAVSlowObject::initPlayBackWithTime(start, end, 1.0f, "x1");
    for (float rate : {p0, p1, p2})
        segment->slowAndReverseList().push_back(ZAVSlowObject::initSlowWithTime(start, end, rate, ""));
    return segment;
}

bool retime(const fs::path& in, const fs::path& out, ZAVSlowObjectList segments) {
    std::string error;
    const bool ok = ZAVExportSoundtrack::exportWaveFile(in.string(), out.string(), segments, nullptr, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(Soundtrack, WithoutSegmentsTheSoundIsCopiedByteForByteBehindAFreshHeader) {
    const fs::path dir = fixtures::scratchDir("soundtrack-copy");
    const fs::path in = tone(1.3);
    ASSERT_TRUE(retime(in, dir / "sound.wav", {}));
    const WavAudio source = load(in), result = load(dir / "sound.wav");
    EXPECT_EQ(result.data, source.data);
    EXPECT_EQ(fs::file_size(dir / "sound.wav"), 44 + source.data.size());
}

TEST(Soundtrack, SegmentsChangeTheLengthAsTheirRatesSayAndKeepThePitch) {
    struct Case {
        const char* name;
        ZAVSlowObjectPtr segment;
        double extraSeconds;  // soundtrack minus trimmed sound
    };
    const Case cases[] = {
        {"slow 0.5 over 2 s", ZAVSlowObject::initSlowWithTime(2.0, 4.0, 0.5f, "0.5"), 2.0},
        {"fast 4 over 2 s", ZAVSlowObject::initSlowWithTime(2.0, 4.0, 4.0f, "4"), -1.5},
        // Forward at 1, backward at 0.5, forward at 0.5: 1 s becomes 5 s.
        {"reverse 1, 0.5, 0.5 over 1 s", reverse(2.0, 3.0, 1.0f, 0.5f, 0.5f), 4.0},
    };
    const fs::path in = tone(6.0);
    const WavAudio source = load(in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = fixtures::scratchDir("soundtrack-rates") / "sound.wav";
        ASSERT_TRUE(retime(in, out, {c.segment}));
        const WavAudio result = load(out);
        EXPECT_NEAR(result.durationSeconds() - source.durationSeconds(), c.extraSeconds, 0.05);
        // Stretched, a 440 Hz tone stays a 440 Hz tone (above 2x whole frames are dropped instead).
        if (c.extraSeconds > 0) {
            EXPECT_NEAR(pitchHz(result, 2.2, 2.0 + c.extraSeconds), 440.0, 8.0);
        }
        // Before the segment's chunk the sound is copied as it was.
        const std::size_t before = 2 * 48000 * 4 - 128 * 4;
        EXPECT_EQ(0, std::memcmp(result.data.data(), source.data.data(), before));
    }
}

TEST(Soundtrack, ASegmentStartingInsideAChunkBeginsAtTheNextChunk) {
    // Chunk 100 starts at frame 12800; the segment starts 1 ms (48 frames) into it.
    const double start = (12800 + 48) / 48000.0;
    const fs::path in = tone(1.0);
    const fs::path out = fixtures::scratchDir("soundtrack-chunk") / "sound.wav";
    ASSERT_TRUE(retime(in, out, {ZAVSlowObject::initSlowWithTime(start, start + 0.2, 4.0f, "4")}));
    const WavAudio source = load(in), result = load(out);
    // Chunk 100 itself is still copied whole; the fast stretch keeps one frame in four from chunk 101 on.
    const std::size_t copied = 101 * 128 * 4;
    ASSERT_GT(result.data.size(), copied + 64 * 4);
    EXPECT_EQ(0, std::memcmp(result.data.data(), source.data.data(), copied));
    EXPECT_NE(0, std::memcmp(result.data.data() + copied, source.data.data() + copied, 64 * 4));
}

TEST(Soundtrack, ReverseDataPutsWholeFramesInReverseOrder) {
    const std::uint8_t frames[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::uint8_t out[12] = {};
    ZAVExportSoundtrack::reverseData(frames, 3, out, 4);
    const std::uint8_t expected[] = {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
}

TEST(Soundtrack, ACancelledOrUnreadablePassLeavesNoSoundtrack) {
    const fs::path dir = fixtures::scratchDir("soundtrack-fail");
    std::atomic<bool> cancel{true};
    std::string error;
    EXPECT_FALSE(
        ZAVExportSoundtrack::exportWaveFile(tone(1.0).string(), (dir / "a.wav").string(), {}, &cancel, &error));
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
    fixtures::writeFileAtomically(dir / "bad.wav", {'R', 'I', 'F', 'F', 0, 0});
    EXPECT_FALSE(
        ZAVExportSoundtrack::exportWaveFile((dir / "bad.wav").string(), (dir / "b.wav").string(), {}, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "b.wav"));
}

}  // namespace
