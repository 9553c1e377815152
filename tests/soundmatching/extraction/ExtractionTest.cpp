/*
 * Extracts the sound of generated movies and sound files to WAV and checks the results, their
 * order, the progress and cancelling. runRequest starts a request on the extractor, whose
 * completion arrives on another thread, and blocks on the promise in Outcome until the list of
 * paths is there. The fixture points TMPDIR at a scratch folder before each test, and the
 * extraction folder is looked for beneath it. One test goes through the controller instead, which
 * empties that folder first and shows progress in percent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/audio/WavFile.h"
#include "app/soundmatching/extraction/WavStreamExtractor.h"
#include "app/soundmatching/extraction/ZAVConvertWaveSoundController.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

class ExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = fixtures::scratchDir("extraction");
        // The variable holds for the whole process and has to be set before a request works out
        // its folder. The last argument, 1, overwrites a value that is already there.
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    // Has to follow the path the extraction itself uses: the temporary folder, a folder for the
    // user id, then the audio folder. If the two drift apart, tests that seed or list the folder
    // look in the wrong place.
    fs::path extractFolder() const { return tmp_ / ("QOR-" + std::to_string(getuid())) / "OstrelExtractAudio"; }
    fs::path tmp_;
};

// What one request reported, gathered across its thread.
struct Outcome {
    // Guards progress, which the callback fills; the completion's data is handed over by the
    // promise instead.
    std::mutex mutex;
    std::vector<float> progress;
    std::promise<std::vector<std::string>> done;
    std::thread::id completionThread;
};

std::vector<std::string> runRequest(const std::vector<std::string>& files, std::int64_t rate, Outcome& o,
                                    bool cancelFirst = false) {
    WavStreamExtractor::extractor().extractAudioToWavFromFileList(
        files, rate,
        [&o, cancelFirst](std::atomic<bool>* stop, float p) {
            std::lock_guard<std::mutex> lock(o.mutex);
            // With two files the first one covers 0 to 0.5, so only its reports raise the flag. A
            // report of exactly 0.5, where the second file begins, does not.
            if (cancelFirst && p < 0.5f) *stop = true;
            o.progress.push_back(p);
        },
        [&o](std::vector<std::string> paths) {
            // Stored before set_value, so a caller that has received the paths also sees the
            // thread id.
            o.completionThread = std::this_thread::get_id();
            o.done.set_value(std::move(paths));
        });
    // The promise keeps its value, so a request that has finished before this line loses nothing.
    auto future = o.done.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    return future.get();
}

// Gives a generated movie the folder and name a test needs, since the WAV is named after its
// movie. An existing copy is replaced, where a plain copy_file would fail.
fs::path copyTo(const fs::path& movie, const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(movie, target, fs::copy_options::overwrite_existing);
    return target;
}

}  // namespace

TEST_F(ExtractionTest, EmptyListCompletesAtOnceOnTheRequestThread) {
    Outcome o;
    auto paths = runRequest({}, 8000, o);
    EXPECT_TRUE(paths.empty());
    // Even with no work to do, the completion must not run on the caller's thread.
    EXPECT_NE(o.completionThread, std::this_thread::get_id());
    EXPECT_EQ(WavStreamExtractor::extractor().sampleRate(), 8000);
}

// Three movies: two share a file name in different folders, one has no sound. Every movie yields a path, in
// input order; each file takes a third of the progress.
TEST_F(ExtractionTest, ConvertsEveryFileInOrderWithSharedProgress) {
    fixtures::MovieSpec withSound;
    withSound.seconds = 1.5;
    fixtures::MovieSpec silent = withSound;
    silent.audio = false;
    const auto a = copyTo(fixtures::makeMovie(withSound), tmp_ / "cam1" / "GOPR0001.MP4");
    const auto b = copyTo(fixtures::makeMovie(silent), tmp_ / "cam3" / "silent.mp4");
    const auto c = copyTo(fixtures::makeMovie(withSound), tmp_ / "cam2" / "GOPR0001.MP4");

    Outcome o;
    auto paths = runRequest({a.string(), b.string(), c.string()}, 8000, o);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(fs::path(paths[0]).filename(), "GOPR0001.wav");
    EXPECT_EQ(fs::path(paths[1]).filename(), "silent.wav");
    // Both movies would become GOPR0001.wav in the one output folder, so the later one gets a
    // number.
    EXPECT_EQ(fs::path(paths[2]).filename(), "GOPR0001 (1).wav");
    // Index 1 is left out: the movie without sound yields a file of zero bytes, which has no
    // header to read.
    for (const auto& i : {0, 2}) {
        WavAudio audio;
        ASSERT_TRUE(readWavFile(paths[static_cast<std::size_t>(i)], audio));
        EXPECT_EQ(audio.format.sampleRate, 8000u);
        EXPECT_EQ(audio.format.channels, 2);
        // 1024 samples at 48000 Hz allow a deviation of about 0.021 s.
        EXPECT_NEAR(audio.durationSeconds(), 1.5, 1024.0 / 48000);
    }
    EXPECT_EQ(fs::file_size(paths[1]), 0u);

    ASSERT_FALSE(o.progress.empty());
    EXPECT_EQ(o.progress.front(), 0.0f);
    // The start is exactly 0, but thirds are not exact in float, so the end and the steps between
    // are compared with a small tolerance.
    EXPECT_FLOAT_EQ(o.progress.back(), 1.0f);
    for (std::size_t i = 1; i < o.progress.size(); ++i) EXPECT_GE(o.progress[i], o.progress[i - 1]);
    // The first file's end is a third, the third file's start two thirds (the silent one reports nothing).
    auto seen = [&](float v) {
        return std::any_of(o.progress.begin(), o.progress.end(), [v](float p) { return std::abs(p - v) < 1e-6f; });
    };
    EXPECT_TRUE(seen(1.0f / 3));
    EXPECT_TRUE(seen(2.0f / 3));
}

TEST_F(ExtractionTest, StopFlagCancelsThatFileAndTheRequestGoesOn) {
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    const auto a = copyTo(fixtures::makeMovie(spec), tmp_ / "x" / "first.mp4");
    const auto b = copyTo(fixtures::makeMovie(spec), tmp_ / "x" / "second.mp4");
    Outcome o;
    auto paths = runRequest({a.string(), b.string()}, 48000, o, /*cancelFirst=*/true);
    // A cancelled file keeps its place in the list, so paths still line up with inputs; only the
    // file behind the first path is absent.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_TRUE(fs::exists(paths[1]));
}

TEST_F(ExtractionTest, LaunchExtractionEmptiesTheFolderFirstAndShowsPercent) {
    fs::create_directories(extractFolder());
    // Planted here so that its absence at the end shows the folder was emptied before the new WAV
    // was written.
    fixtures::writeFileAtomically(extractFolder() / "old.wav", {1, 2, 3});
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    const auto movie = copyTo(fixtures::makeMovie(spec), tmp_ / "m" / "clip.mp4");

    // These three live outside the block below because the callbacks refer to them and may still
    // run after the controller is destroyed.
    std::promise<std::vector<std::string>> done;
    std::mutex mutex;
    std::vector<double> shown;
    {
        ZAVConvertWaveSoundController controller({movie.string()});
        controller.setProgressDisplay([&](double percent) {
            std::lock_guard<std::mutex> lock(mutex);
            shown.push_back(percent);
        });
        controller.extractWavFiles([&](std::vector<std::string> paths) { done.set_value(std::move(paths)); });
        // The controller may be gone before the extraction ends.
    }
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    auto paths = future.get();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_FALSE(fs::exists(extractFolder() / "old.wav"));
    EXPECT_EQ(fs::path(paths[0]), extractFolder() / "clip.wav");
    WavAudio audio;
    ASSERT_TRUE(readWavFile(paths[0], audio));
    EXPECT_EQ(audio.format.sampleRate, 48000u);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0.0);
    // The display gets the fraction times 100, so a finished extraction shows 100 and not 1.
    EXPECT_DOUBLE_EQ(shown.back(), 100.0);
}

// The launch extraction of the sounds that once aborted it (24-bit, high-rate, float and six-channel PCM, AC-3 in
// MKV and AVI, MP3), of a movie whose sound track starts half a second after its picture and of one with a
// half-second gap in its sound's timestamps: one complete 48000 Hz WAV per input, in order, the moved sound
// where the movie's time line has it, no other file.
TEST_F(ExtractionTest, LaunchExtractionOfAnySoundAndALateSoundTrack) {
    auto sound = [](int rate, int channels, const char* codec, const char* format, bool video) {
        return fixtures::makeSoundFile(fixtures::soundFileSpec(rate, channels, codec, format, video)).string();
    };
    const std::vector<std::string> files = {
        sound(192000, 2, "pcm_s24le", "wav", false),
        sound(48000, 6, "pcm_f32le", "wav", false),
        sound(48000, 6, "ac3", "matroska", true),
        sound(44100, 2, "ac3", "avi", true),
        sound(44100, 1, "libmp3lame", "mp3", false),
        fixtures::makeSoundOffsetMovie(fixtures::toneMarkedMovie(), 0.5).string(),
        fixtures::makeSoundGapMovie(fixtures::toneMarkedMovie(), 0.5, 0.5).string(),
    };
    // There are seven inputs, so moved is 5 and the last two are checked for where their sound
    // starts instead of for their length. An ordinary input has to be added before those two.
    const std::size_t moved = files.size() - 2;
    Outcome o;
    const auto wavs = runRequest(files, 48000, o);
    ASSERT_EQ(wavs.size(), files.size());
    for (std::size_t i = 0; i < wavs.size(); ++i) {
        // Names the input in any failure reported from this pass of the loop.
        SCOPED_TRACE(files[i]);
        WavAudio audio;
        ASSERT_TRUE(readWavFile(wavs[i], audio));
        EXPECT_EQ(audio.format.sampleRate, 48000u);
        if (i >= moved) {
            // The tolerance of 0.01 s is 480 sample frames at 48000 Hz, far below the half second
            // by which the sound was moved.
            EXPECT_NEAR(fixtures::firstLoudSeconds(audio.samples16(), 2, 48000), 1.5, 0.01);
        } else {
            // MP3 and AC-3 work in whole frames, for AC-3 at 44100 Hz 1536 samples or about 0.035
            // s, so the decoded length need not be exactly 1 s.
            EXPECT_NEAR(audio.durationSeconds(), 1.0, 0.06);
        }
    }
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(extractFolder())) {
        // Searching backwards from position 0 can only match at the very start, so npos means that
        // the name does not begin with a dot and is no hidden leftover.
        EXPECT_EQ(e.path().filename().string().rfind('.', 0), std::string::npos) << e.path();
        ++count;
    }
    EXPECT_EQ(count, files.size());
}
