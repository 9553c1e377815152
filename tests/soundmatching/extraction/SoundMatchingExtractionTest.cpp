/*
 * Runs the whole chain from movie files through extraction to matched offsets, using a generator
 * whose extraction step is wavStreamExtraction(). SpeechMovies supplies two movies whose speech
 * lies one second apart and one without sound. The fixture's synchronize starts a request, waits
 * until the generator is idle and tells three outcomes apart: offsets, a completion without
 * offsets, and no completion. The progress callback records every value and can raise the stop
 * flag.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>

#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/SpeechFixture.h"

namespace fs = std::filesystem;

namespace {

using Offsets = std::optional<std::vector<float>>;

constexpr float kBlockSeconds = 256.0f / 8000.0f;

// Movies whose soundtrack is the same paragraph of speech, the second one starting 1.0 s later.
struct SpeechMovies {
    std::string first, later, silent;
    // One spec is changed step by step, and each movie is made from its state at that moment.
    // Sound is turned off last, since the two speech movies need it.
    SpeechMovies() {
        fixtures::MovieSpec spec;
        spec.width = 160;
        spec.height = 120;
        spec.seconds = 20;
        spec.audioSource = speech::paragraph().string();
        first = fixtures::makeMovie(spec).string();
        spec.audioSource = speech::derived(speech::paragraph(), "pad-1.0", {}, {"pad", "1.0"}).string();
        later = fixtures::makeMovie(spec).string();
        spec.audio = false;
        silent = fixtures::makeMovie(spec).string();
    }
};

class SoundMatchingExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = fixtures::scratchDir("soundmatching-extraction");
        setenv("TMPDIR", tmp_.c_str(), 1);
        generator_.setExtraction(SoundMatchingExtraction::wavStreamExtraction());
    }
    // Runs a whole request; nothing when its completion never came.
    std::optional<Offsets> synchronize(const std::vector<std::string>& files, bool stop = false) {
        std::promise<Offsets> done;
        auto result = done.get_future();
        generator_.synchronizeTimeInList(
            files, 60.0f,
            [this, stop](bool* flag, float value) {
                std::lock_guard lock(mutex_);
                progress_.push_back(value);
                // Raised on every report, so the very first one already asks for the stop.
                if (stop) *flag = true;
            },
            [&done](Offsets offsets) { done.set_value(std::move(offsets)); });
        // The completion refers to the local promise, so the generator has to be idle before this
        // function returns.
        generator_.waitUntilIdle();
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
        return result.get();
    }

    fs::path tmp_;
    std::mutex mutex_;
    std::vector<float> progress_;
    // Declared last and so destroyed first, while the mutex and the progress list used by its
    // callback still exist.
    SoundMatchingGenerator generator_{[](SoundMatchingGenerator::Stream, const std::string&) {}};
};

TEST_F(SoundMatchingExtractionTest, MoviesAreExtractedAt8000HzAndMatched) {
    SpeechMovies movies;
    auto offsets = synchronize({movies.first, movies.later});
    ASSERT_TRUE(offsets.has_value());
    ASSERT_TRUE(offsets->has_value());
    ASSERT_EQ((*offsets)->size(), 1u);
    // AAC adds its own priming delay to both movies alike, so the offset stays that of the sound.
    EXPECT_NEAR((**offsets)[0], -1.0f, kBlockSeconds);
    // The extraction's progress fills 0-0.99; the last 1 % is the caller's to show.
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(progress_.empty());
    EXPECT_FLOAT_EQ(progress_.back(), 0.99f);
    for (float p : progress_) EXPECT_LE(p, 0.99f);
}

TEST_F(SoundMatchingExtractionTest, AMovieWithoutSoundGivesNothing) {
    SpeechMovies movies;
    auto offsets = synchronize({movies.first, movies.silent});
    // Unlike a stopped request, this one has to complete; it just brings no offsets.
    ASSERT_TRUE(offsets.has_value());
    EXPECT_FALSE(offsets->has_value());
}

TEST_F(SoundMatchingExtractionTest, StoppingDuringExtractionNeverCallsTheCompletion) {
    SpeechMovies movies;
    // Here the outer optional is the empty one: the generator became idle without calling the
    // completion.
    EXPECT_FALSE(synchronize({movies.first, movies.later}, /*stop=*/true).has_value());
    EXPECT_FALSE(generator_.startTimeInSeconds().has_value());
}

}  // namespace
