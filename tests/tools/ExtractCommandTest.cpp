/*
 * Runs the command-line tool's extract command as a separate process and checks its exit status,
 * its two output streams and the files it leaves. Fixtures make the movies and sounds, runTool
 * starts the tool and collects a Result, and the tests read the WAV back through the path printed
 * on standard output. A run that works must give status 0 and a single file, a job that fails
 * status 1, and a wrong command line status 2 with the usage.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    // Stays -1 when the tool did not exit normally, for instance when a signal ended it.
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p) {
    // A file that can't be opened gives an empty string, not an error.
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the tool with its standard output and error caught in files; TMPDIR points into `dir`.
Result runTool(const std::vector<std::string>& args, const fs::path& dir) {
    // Kept in the scratch folder itself, so they don't appear in the output folder the tests list.
    // Each run truncates them, and a Result therefore holds one run's text only.
    const fs::path outFile = dir / "stdout.txt", errFile = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        // Set in the child after the fork, so the test program's own environment stays as it was.
        setenv("TMPDIR", dir.c_str(), 1);
        // execv wants pointers to non-const char but doesn't write to the strings; they live in
        // args until the call.
        std::vector<char*> argv{const_cast<char*>(OSTREL_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(OSTREL_TOOL, argv.data());
        // If the tool can't be started, the test sees status 127 instead of a second copy of the
        // test program running on.
        _exit(127);
    }
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
}

std::vector<std::string> visibleFiles(const fs::path& dir) {
    std::vector<std::string> names;
    // The iterator leaves out only "." and "..", so names that begin with a dot are listed too.
    // The order is unspecified.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

TEST(ExtractCommand, WritesTheWavAndPrintsItsPath) {
    const auto dir = fixtures::scratchDir("tool-extract");
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    // Differs from both rates asked for below, so each run has to convert the sound.
    spec.audioRate = 44100;
    const auto movie = fixtures::makeMovie(spec);

    struct Case {
        std::vector<std::string> extra;
        unsigned rate;
    };
    // Without --rate the WAV comes out at 48000.
    for (const Case& c : {Case{{}, 48000}, Case{{"--rate", "8000"}, 8000}}) {
        SCOPED_TRACE(c.rate);
        const auto outDir = dir / ("out" + std::to_string(c.rate));
        fs::create_directories(outDir);
        std::vector<std::string> args{"extract", movie.string(), "--out", outDir.string(), "--progress"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result r = runTool(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The path is the first line of standard output, without its newline.
        const std::string path = r.out.substr(0, r.out.find('\n'));
        EXPECT_EQ(fs::path(path), outDir / (movie.stem().string() + ".wav"));
        WavAudio audio;
        ASSERT_TRUE(readWavFile(path, audio));
        EXPECT_EQ(audio.format.sampleRate, c.rate);
        EXPECT_EQ(audio.format.channels, 2);
        EXPECT_EQ(audio.format.bitsPerSample, 16);
        // The length may differ by 1024 samples at the source rate, about 0.023 s.
        EXPECT_NEAR(audio.durationSeconds(), 2.0, 1024.0 / 44100);
        // Machine-readable progress, rising to 1.
        std::istringstream lines(r.err);
        std::string word;
        // last starts below zero so that a first value of 0 passes; if no progress is printed it
        // stays -1 and the check for 1.0 fails.
        double value = 0, last = -1;
        // Takes a word and a number at a time and ends at the first pair that doesn't parse.
        while (lines >> word >> value) {
            EXPECT_EQ(word, "progress");
            EXPECT_GE(value, last);
            last = value;
        }
        EXPECT_EQ(last, 1.0);
        EXPECT_EQ(visibleFiles(outDir).size(), 1u);
    }
}

TEST(ExtractCommand, FailuresAndUsageErrors) {
    const auto dir = fixtures::scratchDir("tool-extract-fail");
    fixtures::MovieSpec silent;
    silent.seconds = 1;
    silent.audio = false;
    const auto noSound = fixtures::makeMovie(silent);
    fixtures::writeFileAtomically(dir / "junk.mp4", std::vector<std::uint8_t>(300, 9));

    // The job fails: exit 1, one "ostrel: " line, nothing left in the output folder.
    for (const fs::path& movie : {fs::path(noSound), dir / "junk.mp4", dir / "missing.mp4"}) {
        SCOPED_TRACE(movie);
        const auto outDir = dir / "out";
        Result r = runTool({"extract", movie.string(), "--out", outDir.string()}, dir);
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(r.err.rfind("ostrel: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
        // Listing a folder that doesn't exist would throw.
        if (fs::exists(outDir)) {
            EXPECT_TRUE(visibleFiles(outDir).empty());
        }
    }
    // A missing output folder is refused, not made, and nothing is written anywhere.
    {
        fixtures::MovieSpec spec;
        spec.seconds = 1;
        // A movie with sound, so that the folder is the only thing wrong with this call.
        const auto movie = fixtures::makeMovie(spec);
        Result r = runTool({"extract", movie.string(), "--out", (dir / "nowhere").string()}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("no folder at"), std::string::npos) << r.err;
        // The tool must not have created the folder on its way to the error.
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }
    // Usage errors: exit 2 with the usage.
    for (const auto& args : std::vector<std::vector<std::string>>{{"extract"},
                                                                  {"extract", "a.mp4", "b.mp4"},
                                                                  {"extract", "a.mp4", "--rate", "abc"},
                                                                  {"extract", "a.mp4", "--rate", "0"},
                                                                  {"extract", "a.mp4", "--rate", "44100.5"},
                                                                  {"extract", "a.mp4", "--bogus"}}) {
        Result r = runTool(args, dir);
        // The expected status is 2, not the 1 of a failed job, even though a.mp4 is just a name
        // here. The last argument identifies the case in the message.
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: ostrel extract"), std::string::npos) << r.err;
    }
}

// The sounds that once aborted the tool (anything but 16-bit stereo PCM at 48 kHz or less), and a sound track
// that starts half a second after or before the picture: each gives one complete WAV, a moved one with the tone
// where the movie's time line has it (the early one cut by the half second it runs before the picture), and
// nothing else in the folder (no hidden partial, no second name).
TEST(ExtractCommand, AnySoundAndASoundTrackThatStartsLateOrEarly) {
    const auto dir = fixtures::scratchDir("tool-extract-any");
    auto sound = [](int rate, int channels, const char* codec, const char* format, bool video) {
        return fixtures::makeSoundFile(fixtures::soundFileSpec(rate, channels, codec, format, video));
    };
    struct Case {
        fs::path file;
        // The marked movie has its tone at 1 s and lasts 3 s: half a second late gives 1.5 and
        // 3.5, half a second early gives 0.5 and 2.5.
        double onsetSeconds;  // -1: a tone from the start
        double seconds;
    } cases[] = {
        {sound(96000, 2, "pcm_s24le", "wav", false), -1, 1.0},
        {sound(48000, 6, "pcm_f32le", "wav", false), -1, 1.0},
        {sound(44100, 2, "flac", "flac", false), -1, 1.0},
        {sound(48000, 2, "ac3", "matroska", true), -1, 1.0},
        {fixtures::makeSoundOffsetMovie(fixtures::toneMarkedMovie(), 0.5), 1.5, 3.5},
        {fixtures::makeSoundOffsetMovie(fixtures::toneMarkedMovie(), -0.5), 0.5, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Named after the source, to keep the results of the cases apart.
        const auto outDir = dir / c.file.stem();
        fs::create_directories(outDir);
        Result r = runTool({"extract", c.file.string(), "--out", outDir.string()}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        WavAudio audio;
        ASSERT_TRUE(readWavFile(r.out.substr(0, r.out.find('\n')), audio));
        // No --rate is given, so sources at 96000 and 44100 must come out at 48000 as well.
        EXPECT_EQ(audio.format.sampleRate, 48000u);
        // Skips the -1 rows, whose tone has no onset to look for.
        if (c.onsetSeconds > 0) {
            EXPECT_NEAR(fixtures::firstLoudSeconds(audio.samples16(), 2, 48000), c.onsetSeconds, 0.01);
        }
        EXPECT_NEAR(audio.durationSeconds(), c.seconds, 0.05);
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(outDir)) all.push_back(e.path().filename().string());
        // Comparing the whole list checks the name and also that nothing else is there, dot files
        // included.
        EXPECT_EQ(all, std::vector<std::string>{c.file.stem().string() + ".wav"});
    }
}
