// ostrel play as a user runs it, on a movie whose pictures carry their frame number.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "OstrelRun.h"
#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"

namespace {

namespace fs = std::filesystem;

struct FrameLine {
    double wall = 0;
    int movie = 0;
    double source = 0;
    int pass = 0;
};

std::vector<FrameLine> readFrames(const fs::path& tsv) {
    std::vector<FrameLine> out;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        FrameLine f;
        s >> f.wall >> f.movie >> f.source >> f.pass;
        if (s) out.push_back(f);
    }
    return out;
}

int frameNumber(const FrameLine& f) { return static_cast<int>(std::lround(f.source * 30)); }

}  // namespace

// A reverse figure: the frames go forward, backward and forward again with their pass numbers, the sound is
// recorded, and the run stops at the movie's end.
TEST(OstrelPlay, ReverseFigureFramesAndSound) {
    const auto movie = fixtures::makeNumberedMovie();
    const auto dir = fixtures::scratchDir("ostrel-play-reverse");
    const auto tsv = dir / "frames.tsv", wav = dir / "sound.wav";
    const OstrelRun r = runOstrel({"play", "--f", movie.string(), "--segment", "reverse:1.0-1.6", "--audio",
                                   wav.string(), "--frames", tsv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = r.json();
    for (const char* key : {"shown", "dropped", "maxLateMs", "wallSeconds", "timelineSeconds"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    EXPECT_NEAR(json["timelineSeconds"].toDouble(), 3.0, 0.05);
    EXPECT_GT(json["wallSeconds"].toDouble(), 4.0);  // 3 s of movie and 2 x 0.6 s played at half speed

    const auto frames = readFrames(tsv);
    EXPECT_EQ(static_cast<double>(frames.size()), json["shown"].toDouble());
    std::vector<int> passOrder;
    for (const auto& f : frames) {
        if (passOrder.empty() || passOrder.back() != f.pass) passOrder.push_back(f.pass);
    }
    EXPECT_EQ(passOrder, (std::vector<int>{0, 1, 2, 3, 0}));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].pass != frames[i - 1].pass) continue;
        // In order within a pass (a loaded machine may drop a picture, never show one out of turn).
        const int step = frameNumber(frames[i]) - frameNumber(frames[i - 1]);
        if (frames[i].pass == 2) {
            EXPECT_LE(step, -1) << "line " << i;
        } else {
            EXPECT_GE(step, 1) << "line " << i;
        }
        EXPECT_GE(frames[i].wall, frames[i - 1].wall);
    }

    WavAudio sound;
    ASSERT_TRUE(readWavFile(wav.string(), sound));
    EXPECT_GT(sound.durationSeconds(), 2.0);
    float peak = 0;
    for (float v : sound.samplesFloat()) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
}

// A timed seek moves the play head; --until ends the run there; --mirror flips only its movie.
TEST(OstrelPlay, SeekUntilAndTwoMovies) {
    const auto movie = fixtures::makeNumberedMovie();
    const auto dir = fixtures::scratchDir("ostrel-play-seek");
    const auto tsv = dir / "frames.tsv";
    const OstrelRun r = runOstrel({"play", "--f", movie.string(), "--f", movie.string(), "--from", "0.2", "--until",
                                   "2.6", "--seek", "2.0@0.3", "--audio", "null", "--frames", tsv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.json()["timelineSeconds"].toDouble(), 2.6 - 1e-6);
    EXPECT_LT(r.json()["timelineSeconds"].toDouble(), 2.8);
    const auto frames = readFrames(tsv);
    bool seen[2] = {false, false};
    for (const auto& f : frames) {
        ASSERT_TRUE(f.movie == 0 || f.movie == 1) << f.movie;
        seen[f.movie] = true;
        EXPECT_GE(frameNumber(f), 6);
        if (f.wall < 0.25) {
            EXPECT_LT(frameNumber(f), 60) << "before the seek";
        }
        if (f.wall > 0.6) {
            EXPECT_GE(frameNumber(f), 60) << "after the seek";
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(OstrelPlay, RefusesBadArguments) {
    const auto movie = fixtures::makeNumberedMovie().string();
    const std::vector<std::vector<std::string>> cases = {
        {"play"},
        {"play", "--f", movie, "--segment", "slow:2-9:0.5"},
        {"play", "--f", movie, "--segment", "slow:1-2:0.3"},
        {"play", "--f", movie, "--mirror", "2"},
        {"play", "--f", movie, "--seek", "1.0"},
        {"play", "--f", movie, "--from", "5"},
        {"play", "--f", movie, "--from", "1", "--until", "0.5"},
        {"play", "--f", movie, "--audio", "speakers"},
        {"play", "--f", movie, "extra"},
        {"play", "--f", movie, "--proxy", "on"},
    };
    for (const auto& args : cases) {
        const OstrelRun r = runOstrel(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
    const OstrelRun missing = runOstrel({"play", "--f", "/nonexistent/clip.mp4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("ostrel: "), std::string::npos);
}

// A variable-frame-rate movie as the ffmpeg CLI makes one (30 fps, every seventh picture left out, each
// keeping its time: 206 pictures in 8 s). Its gaps are not dropped pictures: what was shown plus what was
// dropped is the movie's 206 pictures (a loaded machine may really drop a few), and the first is at 0.
TEST(OstrelPlay, VariableFrameRateGapsAreNotDrops) {
    const auto movie = fixtures::variableRateMovie();
    ASSERT_FALSE(movie.empty());
    const auto tsv = fixtures::scratchDir("ostrel-play-vfr") / "frames.tsv";
    const OstrelRun r = runOstrel({"play", "--f", movie.string(), "--audio", "null", "--frames", tsv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = r.json();
    const int shown = json["shown"].toInt(), dropped = json["dropped"].toInt();
    EXPECT_NEAR(shown + dropped, 206, 1) << shown << " shown, " << dropped << " dropped";
    const auto frames = readFrames(tsv);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.front().source, 0.0, 1e-6);
}
