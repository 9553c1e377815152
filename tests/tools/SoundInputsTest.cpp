// The export and the player on the sound a user really has: none at all, a sound track that starts late, and a
// sound the tool once aborted on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "OstrelRun.h"
#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/platform/audio/PulseServer.h"

namespace fs = std::filesystem;

namespace {

// The exported movie's sound as 16-bit stereo at 48000 Hz, decoded by the ffmpeg tool.
WavAudio exportedSound(const fs::path& movie, const fs::path& dir) {
    const fs::path wav = dir / (movie.stem().string() + "-sound.wav");
    EXPECT_EQ(fixtures::run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", movie.string(), "-vn", "-ac", "2",
                             "-ar", "48000", "-c:a", "pcm_s16le", wav.string()}),
              0);
    WavAudio audio;
    EXPECT_TRUE(readWavFile(wav.string(), audio));
    return audio;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A movie without sound exports alone with a silent soundtrack as long as the picture; a sound track that
// starts half a second after or before its picture, or has a gap in its timestamps, keeps its place; AC-3 in MKV,
// 24-bit 96 kHz and float PCM in MOV and FLAC in MKV export as any other, their tone where it was.
TEST(SoundInputs, ExportOfASilentMovieALateSoundTrackAndTheSoundsOnceAbortedOn) {
    const fs::path dir = fixtures::scratchDir("sound-inputs-export");
    setenv("TMPDIR", dir.c_str(), 1);
    fixtures::MovieSpec silentSpec;
    silentSpec.seconds = 2;
    silentSpec.width = 160;
    silentSpec.height = 120;
    silentSpec.audio = false;
    // A movie (MPEG-4 picture) whose sound is one the tool once aborted on; with a mark, the tone starts 0.5 s in.
    auto soundMovie = [](int rate, int channels, const char* codec, const char* format, double markSeconds) {
        fixtures::SoundFileSpec s = fixtures::soundFileSpec(rate, channels, codec, format, true);
        s.seconds = 2;
        s.toneStartSeconds = markSeconds;
        return fixtures::makeSoundFile(s);
    };
    struct Case {
        const char* name;
        fs::path movie;
        double seconds;
        double onsetSeconds;  // -1: silence throughout; 0: sound from the start
    } cases[] = {
        {"silent", fixtures::makeMovie(silentSpec), 2.0, -1},
        // The moved sound ends 0.5 s after the picture, and the movie lasts as long as its longest track.
        {"late", fixtures::makeSoundOffsetMovie(fixtures::toneMarkedMovie(), 0.5), 3.5, 1.5},
        // Moved half a second earlier, the sound before the picture is cut and the tone comes 0.5 s sooner.
        {"early", fixtures::makeSoundOffsetMovie(fixtures::toneMarkedMovie(), -0.5), 3.0, 0.5},
        // Half a second missing from the sound's timestamps 0.5 s in: the tone after it keeps its time.
        {"gap", fixtures::makeSoundGapMovie(fixtures::toneMarkedMovie(), 0.5, 0.5), 3.5, 1.5},
        {"ac3", soundMovie(48000, 6, "ac3", "matroska", 0), 2.0, 0},
        {"pcm24-96k-mov", soundMovie(96000, 2, "pcm_s24le", "mov", 0.5), 2.0, 0.5},
        {"float-mov", soundMovie(44100, 6, "pcm_f32le", "mov", 0.5), 2.0, 0.5},
        {"flac-96k-mkv", soundMovie(96000, 2, "flac", "matroska", 0.5), 2.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        fs::create_directories(out);
        const OstrelRun r = runOstrel({"export", "--f", c.movie.string(), "--out", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path exported = r.out.substr(0, r.out.find('\n'));
        EXPECT_EQ(namesIn(out), (std::vector<std::string>{".HashTable.xml", exported.filename().string()}));
        const WavAudio sound = exportedSound(exported, dir);
        EXPECT_NEAR(sound.durationSeconds(), c.seconds, 0.1);
        const double onset = fixtures::firstLoudSeconds(sound.samples16(), 2, 48000, 1000);
        if (c.onsetSeconds < 0) {
            EXPECT_EQ(onset, -1);
        } else {
            // The AAC encoder's own delay aside, the tone starts where it did in the source.
            EXPECT_NEAR(onset, c.onsetSeconds, 0.03);
        }
    }
}

// The player on a movie without sound, given by its bare name from inside its folder: the JSON alone on
// standard output; on standard error the reason and that nothing was recorded, every path absolute. A recording
// into a folder that is not there is refused before the play.
TEST(SoundInputs, PlayOfASilentMovieKeepsStandardOutputForTheJson) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.width = 160;
    spec.height = 120;
    spec.audio = false;
    const fs::path dir = fixtures::scratchDir("sound-inputs-play-silent");
    fs::copy_file(fixtures::makeMovie(spec), dir / "silent.mp4");
    auto playInDir = [&](const std::string& audio) {
        return runProgram("/usr/bin/env",
                          {"-C", dir.string(), OSTREL_TOOL, "play", "--f", "silent.mp4", "--audio", audio});
    };
    const OstrelRun r = playInDir("rec.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("can't"), std::string::npos) << r.out;
    EXPECT_TRUE(r.json().contains("shown")) << r.out;
    EXPECT_NE(r.err.find("no preview sound for " + (dir / "silent.mp4").string() + ": can't open file"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nothing was recorded to " + (dir / "rec.wav").string()), std::string::npos) << r.err;

    const OstrelRun lost = playInDir("gone/rec.wav");
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lost.err.find("no folder at " + (dir / "gone").string()), std::string::npos) << lost.err;
}

namespace {
// The tone's frequency over [from, to) seconds of the left channel, from its rising zero crossings; 0 when the
// stretch is silent.
double toneHz(const WavAudio& audio, double from, double to) {
    const auto s = audio.samples16();
    const auto rate = static_cast<double>(audio.format.sampleRate);
    const auto ch = static_cast<std::size_t>(audio.format.channels);
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    int crossings = 0, loud = 0;
    for (std::size_t f = a + 1; f < b && f * ch < s.size(); ++f) {
        if (s[(f - 1) * ch] < 0 && s[f * ch] >= 0) ++crossings;
        if (std::abs(static_cast<int>(s[f * ch])) > 1000) ++loud;
    }
    return loud * 10 < static_cast<int>(b - a) ? 0.0 : crossings / (to - from);
}
}  // namespace

// A recording holds what the device would play, every stream mixed in device time: through a reverse figure
// (1.0-1.6 s, passes 1, 0.5, 0.5) of a 440 Hz movie, the backward pass's own sound at half speed (220 Hz) sits
// between the forward passes, and everything after it keeps its place.
TEST(SoundInputs, PlayRecordingMixesTheBackwardPassesOwnSoundInDeviceTime) {
    const auto movie = fixtures::makeNumberedMovie();
    const auto dir = fixtures::scratchDir("sound-inputs-play-mix");
    const auto wav = dir / "sound.wav";
    const OstrelRun r =
        runOstrel({"play", "--f", movie.string(), "--segment", "reverse:1.0-1.6", "--audio", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    WavAudio sound;
    ASSERT_TRUE(readWavFile(wav.string(), sound));
    // 1.0 + 0.6 forward, 1.2 backward, 1.2 forward at half speed, 1.4 to the end.
    EXPECT_NEAR(sound.durationSeconds(), 5.4, 0.4);
    struct Window {
        double from, to, hz;
    } windows[] = {{0.2, 0.8, 440}, {1.9, 2.5, 220}, {3.1, 3.7, 440}, {4.3, 4.9, 440}};
    for (const Window& w : windows) {
        EXPECT_NEAR(toneHz(sound, w.from, w.to), w.hz, 25) << w.from << "-" << w.to << " s";
    }
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path(), wav) << "a partial left behind";
}

// The same figure played on a real sound server (a private PulseAudio server's null sink, its monitor recorded):
// the file device's recording and what the sink played hold the same tones at the same times, counted from the
// first sound each heard.
TEST(SoundInputs, PlayRecordingMatchesWhatAPulseAudioSinkPlays) {
    if (!pulsetest::haveProgram("pulseaudio") || !pulsetest::haveProgram("parec"))
        GTEST_SKIP() << "pulseaudio or parec is not installed (scripts/setup-deps.sh installs them)";
    pulsetest::Server server;
    ASSERT_TRUE(server.ready()) << server.log();
    const auto movie = fixtures::makeNumberedMovie();
    const auto dir = fixtures::scratchDir("sound-inputs-play-pulse");
    const auto wav = dir / "sound.wav";
    const std::vector<std::string> figure = {"play", "--f", movie.string(), "--segment", "reverse:1.0-1.6", "--audio"};

    auto args = figure;
    args.push_back(wav.string());
    const OstrelRun fileRun = runOstrel(args);
    ASSERT_EQ(fileRun.status, 0) << fileRun.err;
    WavAudio file;
    ASSERT_TRUE(readWavFile(wav.string(), file));

    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    pulsetest::MonitorRecorder monitor(server, (dir / "monitor.raw").string());
    // The recorder is running once bytes (silence) arrive; up to 10 s.
    for (int i = 0; i < 200 && monitor.bytes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    args = figure;
    args.push_back("default");
    const OstrelRun pulseRun = runOstrel(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the sink's last buffers reach the monitor
    monitor.stop();
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    ASSERT_EQ(pulseRun.status, 0) << pulseRun.err;

    // The monitor as a WAV in memory, cut to start at its first sound, as the file's recording starts.
    WavAudio sink;
    sink.format = makeWavFormat(2, 48000, 16);
    const auto samples = monitor.samples();
    const double lead = fixtures::firstLoudSeconds(samples, 2, 48000, 1000);
    ASSERT_GE(lead, 0) << "the sink played nothing";
    const auto from = static_cast<std::size_t>(lead * 48000) * 2;
    for (std::size_t i = from; i < samples.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        sink.data.push_back(static_cast<std::uint8_t>(v));
        sink.data.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const double fileLead = std::max(0.0, fixtures::firstLoudSeconds(file.samples16(), 2, 48000, 1000));
    for (double at : {0.2, 1.9, 3.1, 4.3}) {
        const double fileHz = toneHz(file, fileLead + at, fileLead + at + 0.6);
        const double sinkHz = toneHz(sink, at, at + 0.6);
        EXPECT_GT(fileHz, 100) << at;
        EXPECT_NEAR(fileHz, sinkHz, 25) << "window at " << at << " s";
    }
}

// The preview plays a sound track that starts half a second after its picture where the movie's time line has it:
// the tone that begins 1 s into the source is heard 1.5 s after the first picture.
TEST(SoundInputs, PlayHearsALateSoundTrackInItsPlace) {
    const fs::path movie = fixtures::makeSoundOffsetMovie(fixtures::toneMarkedMovie(), 0.5);
    const auto dir = fixtures::scratchDir("sound-inputs-play-late");
    const auto wav = dir / "sound.wav";
    const OstrelRun r = runOstrel({"play", "--f", movie.string(), "--until", "2.5", "--audio", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    WavAudio sound;
    ASSERT_TRUE(readWavFile(wav.string(), sound));
    // The recording starts with the first picture; a tenth of a second covers the device's pacing.
    EXPECT_NEAR(fixtures::firstLoudSeconds(sound.samples16(), 2, 48000, 1000), 1.5, 0.1);
}
