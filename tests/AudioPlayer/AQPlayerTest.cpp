// The audio-queue player over the file device, paced by hand: what was recorded is exactly what a
// listener would have heard. Sources are real WAV files and a real movie made by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "AQPlayer.h"
#include "AudioDevicePulse.h"
#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/platform/audio/PulseServer.h"

namespace {

constexpr int kRate = 48000;

// Stereo 16-bit: consecutive tones (Hz, seconds) at half scale.
std::vector<std::int16_t> toneSequence(const std::vector<std::pair<double, double>>& tones) {
    std::vector<std::int16_t> out;
    for (auto [hz, seconds] : tones) {
        const auto frames = static_cast<std::size_t>(seconds * kRate);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto s =
                static_cast<std::int16_t>(std::lrint(16000.0 * std::sin(2.0 * std::numbers::pi * hz * i / kRate)));
            out.push_back(s);
            out.push_back(s);
        }
    }
    return out;
}

std::filesystem::path writeTones(const std::string& name, const std::vector<std::pair<double, double>>& tones) {
    const auto path = fixtures::scratchDir("aq-" + name) / "source.wav";
    std::string error;
    EXPECT_TRUE(writeWavFile(path.string(), 2, kRate, toneSequence(tones), &error)) << error;
    return path;
}

// Power of `hz` in the left channel of frames [from, to) (Goertzel), per frame.
double tonePower(const std::vector<std::int16_t>& s, int channels, int rate, std::size_t from, std::size_t to,
                 double hz) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = s[i * channels] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(to - from);
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// The strongest frequency of the left channel over [from, to), by a fine scan of the tone power.
double dominantHz(const std::vector<std::int16_t>& s, int channels, int rate, std::size_t from, std::size_t to) {
    double best = 0, bestPower = -1;
    for (double hz = 50; hz < 4000; hz += 5) {
        const double p = tonePower(s, channels, rate, from, to, hz);
        if (p > bestPower) bestPower = p, best = hz;
    }
    for (double hz = best - 5; hz <= best + 5; hz += 0.25) {
        const double p = tonePower(s, channels, rate, from, to, hz);
        if (p > bestPower) bestPower = p, best = hz;
    }
    return best;
}

// A player whose device records into a WAV file and plays only when told to.
struct Rig {
    std::filesystem::path recording;
    PacedAudioDevice* device = nullptr;
    std::unique_ptr<AQPlayer> player;
    std::vector<std::pair<double, double>> asked;  // the spans the player asked the pieces of
    std::function<void(double, double, std::vector<SlowSegment>&)> split;

    explicit Rig(const std::string& name, AQDispatch dispatch = AQDispatch::Manual) {
        recording = fixtures::scratchDir("aq-rec-" + name) / "heard.wav";
        player = std::make_unique<AQPlayer>(
            [this](std::string*, std::string*) {
                auto d = std::make_unique<FileAudioDevice>(recording.string(), AudioPacing::Manual);
                device = d.get();
                return d;
            },
            dispatch);
    }
    void open(const std::filesystem::path& source) {
        player->CreateQueueForFile(source.string());
        player->SetRateTimeCallback(
            [this](double start, double end, std::vector<SlowSegment>& pieces, void* user) {
                EXPECT_EQ(user, this);
                asked.emplace_back(start, end);
                if (split)
                    split(start, end, pieces);
                else
                    pieces.push_back({static_cast<float>(start), static_cast<float>(end), 1.0f});
            },
            this);
    }
    // Plays `frames` in steps small enough for the fills to keep up, running them between steps.
    void play(std::uint64_t frames) {
        const std::uint64_t step = 1024;
        for (std::uint64_t done = 0; done < frames; done += step) {
            device->advance(std::min(step, frames - done));
            player->WaitIdle();
        }
    }
    // Plays until the queue stops by itself (with a bound far above any test's length).
    void playToEnd() {
        for (int i = 0; i < 2000 && player->IsRunning(); ++i) play(4096);
    }
    std::vector<std::int16_t> finish() {
        EXPECT_TRUE(player->DisposeQueue(true)) << player->DeviceError();
        WavAudio wav;
        std::string error;
        EXPECT_TRUE(readWavFile(recording.string(), wav, &error)) << error;
        return wav.samples16();
    }
};

// A split that gives [from, to) of file time the rate `rate`, the rest 1, cutting pieces at the edges.
std::function<void(double, double, std::vector<SlowSegment>&)> segment(double from, double to, float rate) {
    return [=](double bs, double be, std::vector<SlowSegment>& pieces) {
        double cur = bs;
        auto add = [&](double end, float r) {
            if (end > cur) pieces.push_back({static_cast<float>(cur), static_cast<float>(end), r});
            cur = std::max(cur, end);
        };
        add(std::min(be, from), 1.0f);
        add(std::min(be, to), rate);
        add(be, 1.0f);
    };
}

std::size_t firstSound(const std::vector<std::int16_t>& s) {
    std::size_t i = 0;
    while (i < s.size() && std::abs(s[i]) < 200) ++i;
    return i / 2;
}

std::size_t soundFrames(const std::vector<std::int16_t>& s) {
    std::size_t end = s.size() / 2;
    while (end > 0 && std::abs(s[2 * end - 2]) < 200) --end;
    return end;
}

// The recording is `expected` followed only by silence (the device ran on past the end).
::testing::AssertionResult heardExactly(const std::vector<std::int16_t>& heard,
                                        const std::vector<std::int16_t>& expected) {
    if (heard.size() < expected.size())
        return ::testing::AssertionFailure() << "heard " << heard.size() << " samples of " << expected.size();
    const auto diff = std::mismatch(expected.begin(), expected.end(), heard.begin());
    if (diff.first != expected.end())
        return ::testing::AssertionFailure() << "differs at sample " << (diff.first - expected.begin());
    for (std::size_t i = expected.size(); i < heard.size(); ++i)
        if (heard[i] != 0) return ::testing::AssertionFailure() << "sound after the end at sample " << i;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(RingBuffer, StoresOnlyWhatFitsAndWrapsAround) {
    RingBuffer ring(10);
    const std::uint8_t a[] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t out[16] = {};
    EXPECT_EQ(ring.write(a, 8), 8u);
    EXPECT_EQ(ring.write(a, 8), 2u);  // never overwrites
    EXPECT_EQ(ring.read(out, 6), 6u);
    EXPECT_EQ(ring.write(a, 5), 5u);  // across the end
    EXPECT_EQ(ring.stored(), 9u);
    EXPECT_EQ(ring.read(out, 16), 9u);
    const std::uint8_t expected[] = {7, 8, 1, 2, 1, 2, 3, 4, 5};
    EXPECT_EQ(0, std::memcmp(out, expected, 9));
    ring.write(a, 3);
    ring.clear();
    EXPECT_EQ(ring.stored(), 0u);
    EXPECT_EQ(ring.read(out, 4), 0u);
}

TEST(AQPlayer, AtRateOneTheRecordingIsTheFileToItsLastSampleAndTheQueueStopsAtTheEnd) {
    const auto source = writeTones("plain", {{440.0, 0.7}, {880.0, 0.6}});
    Rig rig("plain");
    rig.open(source);
    ASSERT_TRUE(rig.player->IsInitialised());
    EXPECT_EQ(rig.player->BufferBytes(), 90112u);  // 0.5 s capped to the largest buffer
    EXPECT_EQ(rig.player->PacketsToRead(), 22528u);
    int stopped = 0;
    rig.player->SetStoppedListener([&] { ++stopped; });
    rig.player->StartQueue();
    rig.playToEnd();
    EXPECT_FALSE(rig.player->IsRunning());
    EXPECT_TRUE(rig.player->IsDone());
    EXPECT_EQ(rig.player->CurrentPacket(), 0);
    EXPECT_EQ(stopped, 1);
    EXPECT_LT(rig.player->Queue()->underrunFrames(), 1024u);  // within the last step of the device only
    const auto heard = rig.finish();
    // The queued tail is played out before the queue stops.
    EXPECT_TRUE(heardExactly(heard, toneSequence({{440.0, 0.7}, {880.0, 0.6}})));
    // The pieces asked for tile the file.
    ASSERT_FALSE(rig.asked.empty());
    EXPECT_EQ(rig.asked.front().first, 0.0);
    for (std::size_t i = 1; i < rig.asked.size(); ++i) EXPECT_DOUBLE_EQ(rig.asked[i].first, rig.asked[i - 1].second);
    EXPECT_NEAR(rig.asked.back().second, 1.3, 1e-9);
}

// Slow and fast pieces keep the pitch and change the length; sources of every kind the player reads.
struct PitchRow {
    const char* name;
    const char* kind;  // "wav16", "wav24", "movie"
    float rate;
};

class AQPitch : public ::testing::TestWithParam<PitchRow> {};

TEST_P(AQPitch, PitchIsKeptAndTheLengthFollowsTheRate) {
    const PitchRow row = GetParam();
    const double hz = 660.0, seconds = 2.0;
    std::filesystem::path source;
    const std::string kind = row.kind;
    if (kind == "wav16") {
        source = writeTones(std::string("pitch-") + row.name, {{hz, seconds}});
    } else if (kind == "wav24") {
        fixtures::WavSpec spec;
        spec.seconds = seconds, spec.toneHz = hz, spec.codec = "pcm_s24le", spec.bitexact = true;
        source = fixtures::makeWav(spec);
    } else {
        fixtures::MovieSpec spec;
        spec.seconds = seconds, spec.toneHz = hz, spec.width = 160, spec.height = 120;
        source = fixtures::makeMovie(spec);
    }
    Rig rig(std::string("pitch-") + row.name);
    rig.open(source);
    rig.split = [rate = row.rate](double bs, double be, std::vector<SlowSegment>& pieces) {
        pieces.push_back({static_cast<float>(bs), static_cast<float>(be), rate});
    };
    EXPECT_EQ(rig.player->ClientFormat().bitsPerSample, kind == "wav16" ? 16 : 32);
    rig.player->StartQueue();
    rig.playToEnd();
    const auto heard = rig.finish();
    ASSERT_FALSE(heard.empty());
    const std::size_t from = firstSound(heard), to = soundFrames(heard);
    ASSERT_GT(to, from + kRate / 4);
    // The length of the sound is the file's divided by the rate, less what the engine still holds
    // when the file ends (some tens of milliseconds of input).
    EXPECT_NEAR(static_cast<double>(to - from) / kRate, seconds / row.rate, 0.06 + 0.05 / row.rate);
    // The middle of it holds the file's tone.
    const std::size_t mid = (from + to) / 2, half = std::min<std::size_t>((to - from) / 3, kRate / 2);
    EXPECT_NEAR(dominantHz(heard, 2, kRate, mid - half, mid + half), hz, hz * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, AQPitch,
                         ::testing::Values(PitchRow{"half", "wav16", 0.5f}, PitchRow{"eighth", "wav16", 0.125f},
                                           PitchRow{"double", "wav16", 2.0f}, PitchRow{"slow24", "wav24", 0.5f},
                                           PitchRow{"movieslow", "movie", 0.5f}, PitchRow{"moviefast", "movie", 1.5f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AQPlayer, ABufferAcrossASegmentStartIsSplitIntoAPlainAndAConvertedPiece) {
    // The slow segment starts at 0.3 s, inside the first buffer (0 to about 0.47 s).
    const auto source = writeTones("split", {{440.0, 1.5}});
    Rig rig("split");
    rig.open(source);
    std::vector<std::vector<SlowSegment>> answers;
    const auto slow = segment(0.3, 0.9, 0.5f);
    rig.split = [&](double bs, double be, std::vector<SlowSegment>& pieces) {
        slow(bs, be, pieces);
        answers.push_back(pieces);
    };
    rig.player->StartQueue();
    rig.playToEnd();
    const auto heard = rig.finish();
    ASSERT_GE(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), 2u);
    EXPECT_FLOAT_EQ(answers[0][0].rate, 1.0f);
    EXPECT_FLOAT_EQ(answers[0][0].end, 0.3f);
    EXPECT_FLOAT_EQ(answers[0][1].rate, 0.5f);
    // The plain piece is heard as it was recorded, up to the segment start.
    const auto original = toneSequence({{440.0, 1.5}});
    const std::size_t plain = static_cast<std::size_t>(0.3 * kRate) * 2;
    ASSERT_GE(heard.size(), plain);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(plain), heard.begin()));
    // The segment lasts twice as long: 0.3 + 1.2 + 0.6 s in all (less what the engine holds back).
    EXPECT_NEAR(static_cast<double>(soundFrames(heard)) / kRate, 2.1, 0.1);
    EXPECT_NEAR(
        dominantHz(heard, 2, kRate, static_cast<std::size_t>(0.6 * kRate), static_cast<std::size_t>(1.3 * kRate)),
        440.0, 4.4);
}

TEST(AQPlayer, ALaterSlowSegmentDoesNotReplayTheEndOfAnEarlierOne) {
    // A low tone, then a high one. The first slow segment ends inside the low tone; the second lies
    // well into the high tone. What the converter held at the end of the first must not come out at
    // the start of the second.
    const auto source = writeTones("stale", {{300.0, 1.0}, {1200.0, 2.0}});
    Rig rig("stale");
    rig.open(source);
    rig.split = [](double bs, double be, std::vector<SlowSegment>& pieces) {
        // Half speed over [0.5, 1.0) and [2.0, 2.5), rate 1 elsewhere.
        const double cut[] = {
            bs, std::clamp(0.5, bs, be), std::clamp(1.0, bs, be), std::clamp(2.0, bs, be), std::clamp(2.5, bs, be), be};
        for (int i = 0; i + 1 < 6; ++i) {
            if (cut[i + 1] <= cut[i]) continue;
            const double mid = (cut[i] + cut[i + 1]) / 2;
            const float rate = (mid >= 0.5 && mid < 1.0) || (mid >= 2.0 && mid < 2.5) ? 0.5f : 1.0f;
            pieces.push_back({static_cast<float>(cut[i]), static_cast<float>(cut[i + 1]), rate});
        }
    };
    rig.player->StartQueue();
    rig.playToEnd();
    const auto heard = rig.finish();
    // The low tone ends about 1.5 s into what is heard; from 1.6 s on only the high one may sound.
    const std::size_t from = static_cast<std::size_t>(1.6 * kRate), to = soundFrames(heard);
    ASSERT_GT(to, from + kRate);
    for (std::size_t at = from; at + 1024 <= to; at += 512) {
        const double low = tonePower(heard, 2, kRate, at, at + 1024, 300.0);
        const double high = tonePower(heard, 2, kRate, at, at + 1024, 1200.0);
        ASSERT_LT(low, high * 0.01) << "the low tone is heard again " << static_cast<double>(at) / kRate << " s in";
    }
}

TEST(AQPlayer, PiecesThatMissTheBlockEdgesStillPlayEveryFrameOnce) {
    // An owner whose float piece edges fall a little outside the block and overlap each other.
    const auto source = writeTones("sloppy", {{440.0, 1.0}});
    Rig rig("sloppy");
    rig.open(source);
    rig.split = [](double bs, double be, std::vector<SlowSegment>& pieces) {
        const double mid = (bs + be) / 2;
        pieces.push_back({static_cast<float>(bs - 0.01), static_cast<float>(mid + 0.001), 1.0f});
        pieces.push_back({static_cast<float>(mid - 0.002), static_cast<float>(be + 0.02), 1.0f});
    };
    rig.player->StartQueue();
    rig.playToEnd();
    const auto heard = rig.finish();
    EXPECT_TRUE(heardExactly(heard, toneSequence({{440.0, 1.0}})));
}

// After a seek nothing from before it is heard: not from the queued buffers, the ring, or the
// converter. The file holds a low tone then a high one; the seek jumps from the low into the high.
struct SeekRow {
    const char* name;
    float rate;
    AQDispatch dispatch;
    bool restartWithStart = false;  // the owner restarts with StartQueue instead of ResumeQueue
};

class AQSeek : public ::testing::TestWithParam<SeekRow> {};

TEST_P(AQSeek, NoSoundFromBeforeASeekIsHeardAfterIt) {
    const SeekRow row = GetParam();
    const auto source = writeTones(std::string("seek-") + row.name, {{300.0, 1.0}, {1200.0, 1.0}});
    Rig rig(std::string("seek-") + row.name, row.dispatch);
    rig.open(source);
    rig.split = [rate = row.rate](double bs, double be, std::vector<SlowSegment>& pieces) {
        pieces.push_back({static_cast<float>(bs), static_cast<float>(be), rate});
    };
    rig.player->StartQueue();
    rig.play(kRate / 4);
    if (row.rate < 1.0f) {
        EXPECT_GT(rig.player->RingStoredBytes(), 0u);  // the surplus of the slow pieces
    }
    const std::uint64_t seekedAt = rig.device->framesPlayed();
    rig.player->Seek(1.25f);
    if (row.restartWithStart)
        rig.player->StartQueue();
    else
        rig.player->ResumeQueue();
    // From the moment the seek is asked for, whether or not its work has run yet.
    bool known = true;
    EXPECT_DOUBLE_EQ(rig.player->PlayedSourceTime(&known), 1.25);
    EXPECT_FALSE(known);
    rig.player->WaitIdle();
    known = true;
    EXPECT_DOUBLE_EQ(rig.player->PlayedSourceTime(&known), 1.25);
    EXPECT_FALSE(known);
    rig.play(kRate / 2);
    // The clock went with the seek: half a second heard from 1.25 s of file time on.
    EXPECT_NEAR(rig.player->PlayedSourceTime(&known), 1.25 + 0.5 * row.rate, 1.0 / 30);
    EXPECT_TRUE(known);
    const auto heard = rig.finish();
    ASSERT_GE(heard.size() / 2, seekedAt + kRate / 2);
    const std::size_t from = seekedAt, to = seekedAt + kRate / 2;
    const double low = tonePower(heard, 2, kRate, from, to, 300.0);
    const double high = tonePower(heard, 2, kRate, from, to, 1200.0);
    EXPECT_GT(high, 1e5);
    EXPECT_LT(low, high * 1e-3) << "the low tone from before the seek is still heard";
    // And before the seek only the low tone played.
    EXPECT_LT(tonePower(heard, 2, kRate, 0, seekedAt, 1200.0), tonePower(heard, 2, kRate, 0, seekedAt, 300.0) * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AQSeek,
                         ::testing::Values(SeekRow{"plain", 1.0f, AQDispatch::Manual},
                                           SeekRow{"slow", 0.5f, AQDispatch::Manual},
                                           SeekRow{"slowthread", 0.5f, AQDispatch::OwnThread},
                                           SeekRow{"slowstart", 0.5f, AQDispatch::Manual, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AQPlayer, ThePlayedPositionIsTheFileTimeOfWhatIsHeard) {
    // Three tones of one second each; the middle one at half speed. The clock read while playing must
    // say 1 s where the second tone is first heard and 2 s where the third is, whatever the engine's
    // own delays: it is the clock the picture follows.
    const auto source = writeTones("clock", {{440.0, 1.0}, {880.0, 1.0}, {1320.0, 1.0}});
    Rig rig("clock", AQDispatch::OwnThread);
    rig.open(source);
    rig.split = segment(1.0, 2.0, 0.5f);
    rig.player->Seek(0.0f);
    rig.player->StartQueue();
    rig.player->WaitIdle();
    std::vector<std::pair<std::uint64_t, double>> clock;  // frames heard, file time reported
    for (int i = 0; i < 1000 && rig.player->IsRunning(); ++i) {
        rig.play(480);
        bool known = false;
        const double t = rig.player->PlayedSourceTime(&known);
        ASSERT_TRUE(known);
        if (!clock.empty()) {
            ASSERT_GE(t, clock.back().second) << "the clock ran backward";
        }
        clock.emplace_back(rig.device->framesPlayed(), t);
    }
    const auto heard = rig.finish();
    // Where each tone takes over, in 5 ms steps.
    auto takesOver = [&](double before, double after) -> std::uint64_t {
        for (std::size_t at = 0; at + 480 < heard.size() / 2; at += 240)
            if (tonePower(heard, 2, kRate, at, at + 480, after) > 4 * tonePower(heard, 2, kRate, at, at + 480, before))
                return at + 240;
        return 0;
    };
    auto clockAt = [&](std::uint64_t frames) {
        for (const auto& [f, t] : clock)
            if (f >= frames) return t;
        return -1.0;
    };
    const std::uint64_t second = takesOver(440.0, 880.0), third = takesOver(880.0, 1320.0);
    ASSERT_GT(second, 0u);
    ASSERT_GT(third, second);
    EXPECT_NEAR(static_cast<double>(third - second) / kRate, 2.0, 0.1);  // the slow tone lasts twice as long
    // Within one frame of a 30 fps picture.
    EXPECT_NEAR(clockAt(second), 1.0, 1.0 / 30);
    EXPECT_NEAR(clockAt(third), 2.0, 1.0 / 30);
    EXPECT_NEAR(clockAt(kRate / 2), 0.5, 0.011);
}

TEST(AQPlayer, PauseHoldsThePositionAndStopRewinds) {
    const auto source = writeTones("pause", {{440.0, 2.0}});
    Rig rig("pause");
    rig.open(source);
    rig.player->StartQueue();
    rig.play(kRate / 2);
    rig.player->PauseQueue();
    const double paused = rig.player->PlayedSourceTime();
    rig.device->advance(kRate);  // a paused device plays nothing
    EXPECT_DOUBLE_EQ(rig.player->PlayedSourceTime(), paused);
    EXPECT_NEAR(paused, 0.5, 1e-3);
    rig.player->StopQueue();
    EXPECT_TRUE(rig.player->IsDone());
    EXPECT_FALSE(rig.player->IsRunning());
    EXPECT_EQ(rig.player->CurrentPacket(), 0);
    // Started again it plays from the file's start.
    rig.player->StartQueue();
    rig.play(kRate / 4);
    const auto heard = rig.finish();
    const auto original = toneSequence({{440.0, 2.0}});
    const std::size_t first = static_cast<std::size_t>(kRate / 2) * 2;
    ASSERT_GE(heard.size(), first + kRate / 4 * 2);
    EXPECT_TRUE(std::equal(heard.begin() + static_cast<std::ptrdiff_t>(first),
                           heard.begin() + static_cast<std::ptrdiff_t>(first + kRate / 4 * 2), original.begin()));
}

TEST(AQPlayer, ASeekPastTheEndPlaysNothingMoreAndStops) {
    const auto source = writeTones("pastend", {{440.0, 1.0}});
    Rig rig("pastend");
    rig.open(source);
    rig.player->StartQueue();
    rig.play(kRate / 4);
    const std::uint64_t seekedAt = rig.device->framesPlayed();
    rig.player->Seek(5.0f);
    rig.player->ResumeQueue();
    rig.playToEnd();
    EXPECT_FALSE(rig.player->IsRunning());
    EXPECT_TRUE(rig.player->IsDone());
    const auto heard = rig.finish();
    for (std::size_t i = seekedAt * 2; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << "sound after the seek at " << i;
}

TEST(AQPlayer, VolumeAndMuteScaleTheSound) {
    const auto source = writeTones("volume", {{440.0, 1.0}});
    Rig rig("volume");
    rig.open(source);
    rig.player->SetVolume(0.5f);
    rig.player->StartQueue();
    rig.play(kRate / 4);
    rig.player->SetMute(true);
    rig.play(kRate / 4);
    rig.player->SetMute(false);
    rig.play(kRate / 4);
    EXPECT_FLOAT_EQ(rig.player->Volume(), 0.5f);
    const auto heard = rig.finish();
    const auto original = toneSequence({{440.0, 1.0}});
    auto peak = [&](const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
        int m = 0;
        for (std::size_t i = from * 2; i < to * 2; ++i) m = std::max(m, std::abs(static_cast<int>(s[i])));
        return m;
    };
    const std::size_t q = kRate / 4;
    ASSERT_GE(heard.size(), 3 * q * 2);
    EXPECT_NEAR(peak(heard, 0, q), peak(original, 0, q) / 2, 2);
    EXPECT_EQ(peak(heard, q + 1024, 2 * q), 0);  // the change lands at the next step of the device
    EXPECT_NEAR(peak(heard, 2 * q + 1024, 3 * q), peak(original, 2 * q, 3 * q) / 2, 2);
}

TEST(AQPlayer, SetUpFailuresRaiseWithTheirMessages) {
    const auto dir = fixtures::scratchDir("aq-failures");
    const auto text = dir / "notes.txt";
    fixtures::writeFileAtomically(text, {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'});
    struct Row {
        std::string path;
        bool noDevice;
        const char* message;
    };
    const Row rows[] = {
        {(dir / "missing.wav").string(), false, "can't open file"},
        {text.string(), false, "can't open file"},
        {writeTones("failures", {{440.0, 0.2}}).string(), true, "AudioQueueNew failed"},
    };
    for (const Row& r : rows) {
        AQPlayer player(
            [&](std::string*, std::string* error) -> std::unique_ptr<AudioDevice> {
                if (r.noDevice) {
                    *error = "no device here";
                    return nullptr;
                }
                return std::make_unique<PacedAudioDevice>(AudioPacing::Manual);
            },
            AQDispatch::Manual);
        try {
            player.CreateQueueForFile(r.path);
            ADD_FAILURE() << r.path << " opened";
        } catch (const ZAVException& e) {
            EXPECT_STREQ(e.what(), r.message) << r.path;
            EXPECT_FALSE(e.detail().empty()) << r.path;
        }
        EXPECT_FALSE(player.IsInitialised());
        player.StartQueue();  // harmless without a queue
    }
    // A path that names nothing leaves the player silent without raising.
    AQPlayer player({}, AQDispatch::Manual);
    EXPECT_NO_THROW(player.CreateQueueForFile(""));
    EXPECT_FALSE(player.IsInitialised());
    EXPECT_EQ(player.Queue(), nullptr);
}

TEST(AQPlayer, AFailedOpenLeavesThePlayerReadyForAnotherFile) {
    Rig rig("reopen");
    EXPECT_THROW(rig.player->CreateQueueForFile((rig.recording.parent_path() / "missing.wav").string()), ZAVException);
    EXPECT_FALSE(rig.player->IsInitialised());
    const auto first = writeTones("reopen-a", {{440.0, 0.5}});
    const auto second = writeTones("reopen-b", {{880.0, 0.5}});
    rig.open(first);
    rig.open(second);  // the first queue and file go; the recording starts again
    EXPECT_EQ(rig.player->FilePath(), second.string());
    rig.player->StartQueue();
    rig.playToEnd();
    EXPECT_TRUE(heardExactly(rig.finish(), toneSequence({{880.0, 0.5}})));
}

// The whole path on a real sound server: a private PulseAudio with a null sink, its monitor recorded.

TEST(AQPlayerPulse, ASlowPieceIsHeardOnTheServerAtItsPitchAndTwiceAsLong) {
    if (!pulsetest::haveProgram("pulseaudio") || !pulsetest::haveProgram("parec"))
        GTEST_SKIP() << "pulseaudio or parec is not installed (scripts/setup-deps.sh installs them)";
    pulsetest::Server server;
    ASSERT_TRUE(server.ready()) << "the private sound server did not start:\n" << server.log();
    const auto source = writeTones("pulse", {{660.0, 1.0}});
    const auto dir = fixtures::scratchDir("aq-pulse");
    pulsetest::MonitorRecorder rec(server, (dir / "monitor.raw").string());
    for (int i = 0; i < 400 && rec.bytes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));

    AQPlayer player(
        [&](std::string*, std::string*) {
            return std::make_unique<PulseAudioDevice>(server.address(), pulsetest::Server::kSink);
        },
        AQDispatch::OwnThread);
    player.CreateQueueForFile(source.string());
    ASSERT_STREQ(player.Queue()->device().kind(), "pulse");
    player.SetRateTimeCallback(
        [](double bs, double be, std::vector<SlowSegment>& pieces, void*) {
            pieces.push_back({static_cast<float>(bs), static_cast<float>(be), 0.5f});
        },
        nullptr);
    player.StartQueue();
    player.WaitIdle();
    // About 2 s of sound; the bound is a failsafe only.
    bool heardSome = false;
    for (int i = 0; i < 1000 && player.IsRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool known = false;
        const double t = player.PlayedSourceTime(&known);
        if (known) {
            heardSome = true;
            EXPECT_GE(t, 0.0);
            EXPECT_LE(t, 1.0);
        }
    }
    EXPECT_TRUE(heardSome);
    EXPECT_FALSE(player.IsRunning());
    const std::uint64_t wanted = rec.bytes() + 48000 / 5 * 4;
    for (int i = 0; i < 400 && rec.bytes() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(player.DisposeQueue(true));
    rec.stop();

    const auto heard = rec.samples();
    const std::size_t from = firstSound(heard), to = soundFrames(heard);
    ASSERT_GT(to, from + kRate) << "the monitor recorded too little sound";
    // Counted without the silent frames a late answer to the server may have put in between.
    std::size_t sounding = 0;
    for (std::size_t i = from; i < to; ++i) sounding += heard[2 * i] != 0 || heard[2 * i + 1] != 0;
    EXPECT_NEAR(static_cast<double>(sounding) / kRate, 2.0, 0.15);
    const std::size_t mid = (from + to) / 2;
    EXPECT_NEAR(dominantHz(heard, 2, kRate, mid - kRate / 2, mid + kRate / 2), 660.0, 6.6);
}

TEST(AQPlayerPulse, AServerGoneMidPlayIsReportedAndTheOwnerCallsStillReturn) {
    if (!pulsetest::haveProgram("pulseaudio"))
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup-deps.sh installs it)";
    pulsetest::Server server;
    ASSERT_TRUE(server.ready()) << "the private sound server did not start:\n" << server.log();
    const auto source = writeTones("pulse-gone", {{440.0, 3.0}});
    AQPlayer player(
        [&](std::string*, std::string*) {
            return std::make_unique<PulseAudioDevice>(server.address(), pulsetest::Server::kSink);
        },
        AQDispatch::OwnThread);
    player.CreateQueueForFile(source.string());
    player.StartQueue();
    bool known = false;
    for (int i = 0; i < 500 && !known; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        player.PlayedSourceTime(&known);
    }
    ASSERT_TRUE(known);
    EXPECT_FALSE(player.DeviceLost());
    server.kill();
    std::string why;
    for (int i = 0; i < 500 && !player.DeviceLost(&why); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(why.find("sound server"), std::string::npos) << why;
    player.Seek(1.0f);
    player.ResumeQueue();
    player.PauseQueue();
    player.StopQueue();
    player.WaitIdle();
    EXPECT_TRUE(player.DisposeQueue(true));
}
