#include <gtest/gtest.h>

#include <QJsonArray>
#include <cstdlib>
#include <filesystem>

#include "OstrelRun.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/SpeechFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBlockSeconds = 256.0 / 8000.0;

class MatchCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = fixtures::scratchDir("match-command");
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    // Nothing the command converted stays behind in the extraction folder.
    void expectNoCopiesLeft() const {
        for (const auto& entry : fs::recursive_directory_iterator(tmp_)) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
    fs::path tmp_;
};

std::string paragraph() { return speech::paragraph().string(); }
// A small movie whose sound is the first `seconds` of the paragraph.
fs::path paragraphMovie(double seconds) {
    fixtures::MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.seconds = seconds;
    spec.audioSource = paragraph();
    return fixtures::makeMovie(spec);
}
// The paragraph 2.5 s later, stereo at 44100 Hz with a low-pass: the command converts it first.
std::string laterAt44k() {
    return speech::derived(speech::paragraph(), "later-2.5-44k", {"-r", "44100", "-c", "2"},
                           {"lowpass", "2500", "pad", "2.5"})
        .string();
}

TEST_F(MatchCommandTest, WavFilesAndMoviesInEitherOrder) {
    const std::string movie = paragraphMovie(20).string();
    struct Case {
        std::vector<std::string> files;
        double expected;
    } cases[] = {
        {{paragraph(), laterAt44k()}, -2.5},
        {{laterAt44k(), paragraph()}, 2.5},
        {{movie, laterAt44k()}, -2.5},
    };
    for (const Case& c : cases) {
        OstrelRun r = runOstrel({"match", c.files[0], c.files[1]});
        ASSERT_EQ(r.status, 0) << r.err;
        QJsonObject json = r.json();
        ASSERT_TRUE(json["offsets"].isArray()) << r.out;
        ASSERT_EQ(json["offsets"].toArray().size(), 1);
        EXPECT_NEAR(json["offsets"].toArray()[0].toDouble(), c.expected, kBlockSeconds) << r.out;
        EXPECT_GT(json["scores"].toArray()[0].toDouble(), 1.1);
        const double delay = json["delays"].toArray()[0].toDouble();
        EXPECT_EQ(static_cast<long>(delay) % 256, 0);
        EXPECT_DOUBLE_EQ(json["offsets"].toArray()[0].toDouble(), delay / 8000);
    }
    expectNoCopiesLeft();
}

TEST_F(MatchCommandTest, NoCommonSoundAndWidthZeroGiveNull) {
    const std::string other = speech::otherParagraph().string();
    OstrelRun unrelated = runOstrel({"match", paragraph(), other});
    ASSERT_EQ(unrelated.status, 0) << unrelated.err;
    EXPECT_TRUE(unrelated.json()["offsets"].isNull()) << unrelated.out;
    EXPECT_EQ(unrelated.json()["scores"].toArray().size(), 1);

    OstrelRun none = runOstrel({"match", paragraph(), laterAt44k(), "--width", "0"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(none.json()["offsets"].isNull());
    EXPECT_TRUE(none.json()["scores"].toArray().isEmpty());
    // Without offsets there are no delays either: the key stays, its value null.
    for (const OstrelRun* r : {&unrelated, &none}) {
        expectKeysInOrder(*r, r->json(), {"offsets", "scores", "delays"});
        EXPECT_TRUE(r->json()["delays"].isNull()) << r->out;
    }
    expectNoCopiesLeft();
}

// The sounds that once aborted the tool, cut from the movie's own sound 2.5 s later or earlier: 24-bit WAV at
// 96 kHz, six-channel float WAV, FLAC and AC-3 in MKV each give the offset, and no converted copy stays behind.
TEST_F(MatchCommandTest, TheSoundsThatOnceAbortedItGiveTheirOffset) {
    const std::string movie = paragraphMovie(20).string();
    const std::string later = speech::derived(speech::paragraph(), "later-2.5", {}, {"pad", "2.5"}).string();
    const std::string earlier = speech::derived(speech::paragraph(), "earlier-2.5", {}, {"trim", "2.5"}).string();
    auto sound = [](const std::string& source, int rate, int channels, const char* codec, const char* format) {
        fixtures::SoundFileSpec s =
            fixtures::soundFileSpec(rate, channels, codec, format, std::string(format) == "matroska");
        s.seconds = 20;
        s.source = source;
        return fixtures::makeSoundFile(s).string();
    };
    struct Case {
        std::string file;
        double expected;
    } cases[] = {
        {sound(later, 96000, 2, "pcm_s24le", "wav"), -2.5},
        {sound(earlier, 48000, 6, "pcm_f32le", "wav"), 2.5},
        {sound(later, 44100, 2, "flac", "flac"), -2.5},
        {sound(earlier, 48000, 6, "ac3", "matroska"), 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OstrelRun r = runOstrel({"match", movie, c.file});
        ASSERT_EQ(r.status, 0) << r.err;
        QJsonObject json = r.json();
        ASSERT_TRUE(json["offsets"].isArray()) << r.out;
        EXPECT_NEAR(json["offsets"].toArray()[0].toDouble(), c.expected, kBlockSeconds) << r.out;
    }
    expectNoCopiesLeft();
}

TEST_F(MatchCommandTest, FailuresAndUsageErrors) {
    const std::string short4s = speech::derived(speech::paragraph(), "4s", {}, {"trim", "0", "4"}).string();
    fixtures::MovieSpec silent;
    silent.audio = false;
    silent.seconds = 6;
    const std::string noSound = fixtures::makeMovie(silent).string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"match", paragraph(), short4s}, 1, "less than 5.12 s of sound"},
        {{"match", paragraph(), noSound}, 1, "no sound could be read from " + noSound},
        {{"match", paragraph(), (tmp_ / "missing.wav").string()}, 1, "cannot read"},
        {{"match", paragraph()}, 2, "usage:"},
        {{"match", paragraph(), paragraph(), paragraph(), paragraph(), paragraph()}, 2, "usage:"},
        {{"match", paragraph(), paragraph(), "--width", "-1"}, 2, "--width"},
    };
    for (const Case& c : cases) {
        OstrelRun r = runOstrel(c.args);
        EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        if (c.status == 1) {
            EXPECT_EQ(r.err.find("ostrel: "), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
    expectNoCopiesLeft();
}

}  // namespace

// A movie whose sound track starts half a second after its picture (as a copying trimmer leaves it) is matched
// on its own time line: against the same sound half a second late there is no offset, against the unmoved movie
// there is one of half a second; one whose sound starts half a second before it, the other way.
TEST_F(MatchCommandTest, ASoundTrackThatStartsLateIsMatchedOnTheMovieTimeLine) {
    const fs::path movie = paragraphMovie(12);
    const std::string moved = fixtures::makeSoundOffsetMovie(movie, 0.5).string();
    const std::string late = speech::derived(speech::paragraph(), "later-0.5", {}, {"pad", "0.5"}).string();
    struct Case {
        std::vector<std::string> files;
        double expected;
    } cases[] = {{{moved, late}, 0.0},
                 {{movie.string(), moved}, -0.5},
                 // Moved half a second earlier, the sound before the picture is cut.
                 {{movie.string(), fixtures::makeSoundOffsetMovie(movie, -0.5).string()}, 0.5}};
    for (const Case& c : cases) {
        OstrelRun r = runOstrel({"match", c.files[0], c.files[1], "--width", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        QJsonObject json = r.json();
        ASSERT_TRUE(json["offsets"].isArray()) << r.out;
        EXPECT_NEAR(json["offsets"].toArray()[0].toDouble(), c.expected, kBlockSeconds) << r.out;
    }
    expectNoCopiesLeft();
}
