/*
 * Runs the audio converter on generated movies and WAV files, once for extracting the sound of a
 * movie and once for trimming a WAV between two times. Extraction picks its own file name under
 * the temporary folder and returns the path, even when there is no sound to put there; trimming
 * writes to a path given in the constructor. Rate and times are set before the start call, and
 * results can be checked as soon as that call returns. Cancelling goes through the flag handed to
 * the progress block, while completion goes to the delegate.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/audio/WavFile.h"
#include "app/audio/converter/AudioFileConverter.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// Every test gets its own temporary folder, so "OstrelExtractAudio" lands in scratch space.
class ConverterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = fixtures::scratchDir("converter");
        // Must happen before a converter asks for its folder. There is no matching reset, since
        // each test of this fixture sets its own value first.
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    fs::path tmp_;
};

// Counts the completion calls instead of noting just one, so a second delivery would be caught.
struct Recorder : AudioFileConverterDelegate {
    int finished = 0;
    std::vector<double> progress;
    void audioConverterDidFinishConversion(AudioFileConverter*) override { ++finished; }
    void audioConverterDidMakeProgress(AudioFileConverter*, double p) override { progress.push_back(p); }
};

// A stereo 48 kHz WAV whose every frame is distinct: left = frame mod 32768, right = frame / 32768.
fs::path rampWav(const fs::path& dir, std::int64_t frames) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        // The remainder stays within 0 to 32767 and so never turns negative. Frame 479872 is 14
        // times 32768 plus 21120, stored as left 21120 and right 14.
        s[static_cast<std::size_t>(2 * i)] = static_cast<std::int16_t>(i % 32768);
        s[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int16_t>(i / 32768);
    }
    auto path = dir / "ramp.wav";
    EXPECT_TRUE(writeWavFile(path.string(), 2, 48000, s));
    return path;
}

// Gives back the source frame number that rampWav stored. This works only on sound that has not
// been resampled, as mixing neighbouring frames would spoil the numbers.
std::int64_t frameOf(const std::vector<std::int16_t>& s, std::size_t frame) {
    return s[2 * frame] + 32768LL * s[2 * frame + 1];
}

// Unfinished output carries a leading dot, so an empty result means nothing partial was left.
std::vector<std::string> hiddenFiles(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string()[0] == '.') out.push_back(e.path().string());
    }
    return out;
}
}  // namespace

TEST_F(ConverterTest, ExtractsStereo16BitAtTheAskedRateWithSteadyProgress) {
    fixtures::MovieSpec spec;
    spec.seconds = 3;
    spec.audioRate = 44100;
    spec.channels = 1;
    const std::string movie = fixtures::makeMovie(spec).string();
    // One rate above and one below the movie's 44100 Hz, so resampling is tried in both
    // directions; the mono source must come out as stereo each time.
    for (int rate : {48000, 8000}) {
        SCOPED_TRACE(rate);
        AudioFileConverter c;
        c.setSampleRate(rate);
        std::vector<float> progress;
        c.setProgressBlock([&](float p, std::atomic<bool>*) { progress.push_back(p); });
        std::string wav;
        c.convertFile(movie, wav);
        EXPECT_EQ(c.lastError(), "");
        EXPECT_EQ(fs::path(wav).parent_path(), tmp_ / ("QOR-" + std::to_string(getuid())) / "OstrelExtractAudio");
        WavAudio audio;
        std::string err;
        ASSERT_TRUE(readWavFile(wav, audio, &err)) << err;
        EXPECT_EQ(audio.format.channels, 2);
        EXPECT_EQ(audio.format.bitsPerSample, 16);
        EXPECT_EQ(audio.format.sampleRate, static_cast<std::uint32_t>(rate));
        // Within one AAC frame (1024 source frames) of the sound's three seconds.
        EXPECT_NEAR(audio.durationSeconds(), 3.0, 1024.0 / 44100);
        // front() and back() need entries, and a single report could not show both the start at 0
        // and the end at 1.
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.front(), 0.0f);
        EXPECT_EQ(progress.back(), 1.0f);
        for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
        EXPECT_TRUE(hiddenFiles(fs::path(wav).parent_path()).empty());
    }
}

TEST_F(ConverterTest, SameNameTwiceGetsAUniqueSecondName) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    auto movie = fixtures::makeMovie(spec);
    // One converter does both jobs, so the second must not reuse the path of the first.
    AudioFileConverter c;
    c.setSampleRate(8000);
    std::string first, second;
    c.convertFile(movie.string(), first);
    c.convertFile(movie.string(), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).filename(), movie.stem().string() + ".wav");
    // The number is chosen by looking at the files already there, which is why the first result
    // has to stay in place.
    EXPECT_EQ(fs::path(second).filename(), movie.stem().string() + " (1).wav");
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(ConverterTest, CancelledOrFailedExtractionLeavesNoFileButAPath) {
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    auto movie = fixtures::makeMovie(spec);
    AudioFileConverter c;
    c.setSampleRate(48000);
    // The flag is raised at the first progress report, so the work is stopped from inside its own
    // callback.
    c.setProgressBlock([](float, std::atomic<bool>* cancelled) { *cancelled = true; });
    std::string wav;
    c.convertFile(movie.string(), wav);
    // The caller still learns which path was meant, although cancelling leaves no file there.
    EXPECT_FALSE(wav.empty());
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_TRUE(hiddenFiles(fs::path(wav).parent_path()).empty());

    for (const char* name : {"missing.mp4", "junk.mp4"}) {
        SCOPED_TRACE(name);
        // Only the second name gets a file, 500 bytes that are no movie; the first tests a path
        // that does not exist.
        if (std::string(name) == "junk.mp4")
            fixtures::writeFileAtomically(tmp_ / name, std::vector<std::uint8_t>(500, 7));
        AudioFileConverter d;
        d.setSampleRate(48000);
        std::string out;
        d.convertFile((tmp_ / name).string(), out);
        // The path names an empty file: no sound, and the name stays taken.
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(fs::exists(out));
        EXPECT_EQ(fs::file_size(out), 0u);
        EXPECT_FALSE(d.lastError().empty());
    }

    // A movie without sound yields its path and an empty file; a movie of the same name converted next must
    // not get that path for its own sound.
    fixtures::MovieSpec silent;
    silent.seconds = 1;
    silent.audio = false;
    auto dir = tmp_ / "same";
    fs::create_directories(dir);
    // Copied so that two different movies can share the name "clip.mp4" in different folders.
    fs::copy_file(fixtures::makeMovie(silent), dir / "clip.mp4");
    AudioFileConverter e;
    e.setSampleRate(48000);
    std::string out;
    e.convertFile((dir / "clip.mp4").string(), out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(fs::file_size(out), 0u);
    fixtures::MovieSpec sound;
    sound.seconds = 1;
    fs::create_directories(dir / "other");
    fs::copy_file(fixtures::makeMovie(sound), dir / "other" / "clip.mp4");
    std::string second;
    e.convertFile((dir / "other" / "clip.mp4").string(), second);
    EXPECT_NE(second, out);
    // The later conversion must not have written into the placeholder of the silent movie.
    EXPECT_EQ(fs::file_size(out), 0u);
    WavAudio audio;
    EXPECT_TRUE(readWavFile(second, audio));
}

TEST_F(ConverterTest, TrimStartsWithTheStepThatEndsAtTheStartTime) {
    // Twelve seconds, so there is sound both before and after the part cut out.
    auto src = rampWav(tmp_, 12 * 48000);
    Recorder rec;
    AudioFileConverter c(&rec, src.string(), (tmp_ / "trim.wav").string());
    EXPECT_EQ(c.sampleRate(), 8000);
    // The source's own rate, so nothing is resampled and frame numbers can be compared exactly.
    c.setSampleRate(48000);
    c.setStartTime(10.0f);
    c.setEndTime(10.5f);
    c.startTrimAudio();
    // The trim runs to its end inside the call, so nothing has to be waited for.
    EXPECT_FALSE(c.processing());
    EXPECT_EQ(c.lastError(), "");
    EXPECT_EQ(rec.finished, 1);  // no Qt application: delivered at once
    WavAudio out;
    ASSERT_TRUE(readWavFile((tmp_ / "trim.wav").string(), out));
    auto s = out.samples16();
    // Steps of 128 frames: the one ending at 480000 (10.0 s) comes first; the one ending at 504064, the first
    // to end at or after 10.5 s, comes last.
    ASSERT_EQ(out.frameCount(), 504064u - 479872u);
    EXPECT_EQ(frameOf(s, 0), 479872);
    EXPECT_EQ(frameOf(s, out.frameCount() - 1), 504063);
}

TEST_F(ConverterTest, TrimEdgeCases) {
    // 96077 frames are 750 steps of 128 and 77 more, so the source ends in a short step that must
    // not be dropped or filled up.
    const std::int64_t frames = 2 * 48000 + 77;
    auto src = rampWav(tmp_, frames);
    {
        // Start 0, end beyond the source: the whole source.
        AudioFileConverter c(nullptr, src.string(), (tmp_ / "all.wav").string());
        c.setSampleRate(48000);
        c.setEndTime(100);
        c.startTrimAudio();
        WavAudio a, b;
        ASSERT_TRUE(readWavFile((tmp_ / "all.wav").string(), a));
        ASSERT_TRUE(readWavFile(src.string(), b));
        // No start time was set, so it counts as 0. The sound bytes are compared, not the headers.
        EXPECT_EQ(a.data, b.data);
    }
    {
        // An existing destination is refused and left as it was.
        const std::vector<std::uint8_t> keep = {'k', 'e', 'e', 'p'};
        fixtures::writeFileAtomically(tmp_ / "exists.wav", keep);
        Recorder rec;
        AudioFileConverter c(&rec, src.string(), (tmp_ / "exists.wav").string());
        c.setSampleRate(48000);
        c.setEndTime(1);
        c.startTrimAudio();
        EXPECT_FALSE(c.lastError().empty());
        // A refused trim reports through lastError() alone; the delegate hears nothing.
        EXPECT_EQ(rec.finished, 0);
        EXPECT_EQ(fixtures::readFile(tmp_ / "exists.wav"), keep);
    }
    {
        // Another rate: the writer resamples.
        AudioFileConverter c(nullptr, src.string(), (tmp_ / "low.wav").string());
        c.setEndTime(100);  // 8000 Hz from the constructor
        c.startTrimAudio();
        WavAudio a;
        ASSERT_TRUE(readWavFile((tmp_ / "low.wav").string(), a));
        EXPECT_EQ(a.format.sampleRate, 8000u);
        // 48000 to 8000 Hz is one frame for six, about 16013 here; the 2 allow for rounding at the
        // ends.
        EXPECT_NEAR(static_cast<double>(a.frameCount()), frames / 6.0, 2);
    }
    {
        // Cancelled from the progress callback: no file, no completion.
        Recorder rec;
        AudioFileConverter c(&rec, src.string(), (tmp_ / "cancel.wav").string());
        c.setSampleRate(48000);
        c.setEndTime(100);
        c.setProgressBlock([](float, std::atomic<bool>* cancelled) { *cancelled = true; });
        c.startTrimAudio();
        EXPECT_EQ(rec.finished, 0);
        EXPECT_FALSE(fs::exists(tmp_ / "cancel.wav"));
        // The partial file of a trim would lie beside its destination, so this folder is searched
        // and not the temporary one of the extraction.
        EXPECT_TRUE(hiddenFiles(tmp_).empty());
    }
}
