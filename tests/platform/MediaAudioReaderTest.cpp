#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/platform/MediaAudioReader.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// Reads the whole sound in pieces of `piece` frames.
std::vector<std::int16_t> readAll(MediaAudioReader& r, std::int64_t piece = 1000) {
    std::vector<std::int16_t> all;
    const int ch = r.clientFormat().channels;
    std::vector<std::int16_t> buf(static_cast<std::size_t>(piece * ch));
    for (;;) {
        std::int64_t n = r.read(buf.data(), piece);
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + n * ch);
    }
    return all;
}

// A real 16-bit WAV made by the ffmpeg tool.
fs::path makeWav(int rate, int channels, double seconds) {
    auto path = fixtures::cacheDir() / ("tone-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" +
                                        std::to_string(seconds) + ".wav");
    if (fs::exists(path)) return path;
    auto tmp = path;
    tmp += ".tmp" + std::to_string(::getpid());
    int rc = fixtures::run(
        {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds), "-ac",
         std::to_string(channels), "-c:a", "pcm_s16le", "-f", "wav", tmp.string()});
    EXPECT_EQ(rc, 0);
    fs::rename(tmp, path);
    return path;
}

// Over frames [from, to) of one channel: rising zero crossings and the RMS level. The first and last AAC
// frames of a tone carry encoder transients, so tests look at the middle.
struct ToneStats {
    int crossings = 0;
    double rms = 0;
};
template <typename T>
ToneStats toneStats(const std::vector<T>& s, int channels, int channel, std::size_t from, std::size_t to) {
    ToneStats st;
    double sum = 0;
    const auto ch = static_cast<std::size_t>(channels);
    for (std::size_t f = from + 1; f < to; ++f) {
        const double prev = s[(f - 1) * ch + static_cast<std::size_t>(channel)];
        const double cur = s[f * ch + static_cast<std::size_t>(channel)];
        if (prev < 0 && cur >= 0) ++st.crossings;
        sum += cur * cur;
    }
    st.rms = std::sqrt(sum / static_cast<double>(to - from - 1));
    return st;
}
}  // namespace

TEST(MediaAudioReader, MovieSoundToClientFormats) {
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    spec.audioRate = 44100;
    spec.channels = 1;
    const std::string movie = fixtures::makeMovie(spec).string();
    struct {
        int rate, channels;
    } cases[] = {{48000, 2}, {8000, 1}, {44100, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string err;
        auto r = MediaAudioReader::open(movie, {c.rate, c.channels, SampleFormat::Int16}, &err);
        ASSERT_TRUE(r) << err;
        EXPECT_EQ(r->sourceSampleRate(), 44100);
        EXPECT_EQ(r->sourceChannels(), 1);
        EXPECT_FALSE(r->sourceIsLinearPCM());
        EXPECT_NEAR(static_cast<double>(r->lengthFrames()), 2.0 * c.rate, 1024.0 * c.rate / 44100 + 1);
        auto s = readAll(*r, 777);
        const double frames = static_cast<double>(s.size()) / c.channels;
        // Within one AAC frame of the sound's duration.
        EXPECT_NEAR(frames, 2.0 * c.rate, 1024.0 * c.rate / 44100 + 1);
        EXPECT_EQ(r->positionFrames(), static_cast<std::int64_t>(frames));
        // Still a 440 Hz tone at its level (amplitude 1/8 of full scale) after resampling, over one second.
        auto st =
            toneStats(s, c.channels, 0, static_cast<std::size_t>(c.rate / 2), static_cast<std::size_t>(c.rate * 3 / 2));
        EXPECT_NEAR(st.crossings, 440, 2);
        EXPECT_NEAR(st.rms, 32768 / 8 / std::sqrt(2.0), 100);
        if (c.channels == 2) {
            // Mono is shown on both sides at its own level.
            for (std::size_t i = 0; i + 1 < s.size(); i += 2) ASSERT_EQ(s[i], s[i + 1]);
        }
        EXPECT_EQ(r->read(s.data(), 10), 0);  // stays at the end
    }
}

TEST(MediaAudioReader, FloatClientFormatKeepsTheSourceWhenAskedForZeros) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    auto r = MediaAudioReader::open(fixtures::makeMovie(spec).string(), {0, 0, SampleFormat::Float32});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->clientFormat().sampleRate, 48000);
    EXPECT_EQ(r->clientFormat().channels, 2);
    std::vector<float> buf(2 * 4800);
    ASSERT_EQ(r->read(buf.data(), 4800), 4800);
    // ffmpeg made the stereo fixture from a mono tone at -3 dB per side.
    EXPECT_NEAR(toneStats(buf, 2, 1, 1000, 4800).rms, 0.125 / 2, 0.004);
}

TEST(MediaAudioReader, WavLengthIsExactAndSeekIsExact) {
    auto wav = makeWav(48000, 2, 1.5);
    auto r = MediaAudioReader::open(wav.string(), {0, 0, SampleFormat::Int16});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->sourceIsLinearPCM());
    EXPECT_EQ(r->lengthFrames(), 72000);
    auto all = readAll(*r, 4096);
    ASSERT_EQ(all.size(), 72000u * 2);

    for (std::int64_t target : {std::int64_t{0}, std::int64_t{12345}, std::int64_t{48000}, std::int64_t{71999}}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(r->seekToFrame(target));
        EXPECT_EQ(r->positionFrames(), target);
        std::vector<std::int16_t> buf(2 * 64);
        std::int64_t n = r->read(buf.data(), 64);
        ASSERT_EQ(n, std::min<std::int64_t>(64, 72000 - target));
        for (std::int64_t i = 0; i < n * 2; ++i) {
            ASSERT_EQ(buf[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(target * 2 + i)]);
        }
        EXPECT_EQ(r->positionFrames(), target + n);
    }
    // Beyond the end: the next read ends the sound.
    ASSERT_TRUE(r->seekToFrame(100000));
    std::vector<std::int16_t> buf(8);
    EXPECT_EQ(r->read(buf.data(), 4), 0);
}

TEST(MediaAudioReader, SeekInCompressedSoundLandsOnTheFrame) {
    fixtures::MovieSpec spec;
    spec.seconds = 3;
    const std::string movie = fixtures::makeMovie(spec).string();
    auto r = MediaAudioReader::open(movie, {48000, 2, SampleFormat::Int16});
    ASSERT_TRUE(r);
    auto all = readAll(*r, 4096);
    for (std::int64_t target : {std::int64_t{48000}, std::int64_t{100001}, std::int64_t{0}}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(r->seekToFrame(target));
        std::vector<std::int16_t> buf(2 * 2048);
        ASSERT_EQ(r->read(buf.data(), 2048), 2048);
        EXPECT_EQ(r->positionFrames(), target + 2048);
        int maxDiff = 0;
        for (std::size_t i = 0; i < buf.size(); ++i) {
            maxDiff = std::max(maxDiff, std::abs(buf[i] - all[static_cast<std::size_t>(target * 2) + i]));
        }
        // The decoder restarts a tenth of a second early, so it has settled by the frame asked for.
        EXPECT_LE(maxDiff, 64);
    }
}

TEST(MediaAudioReader, RefusesFilesWithoutSound) {
    auto dir = fixtures::scratchDir("reader-nosound");
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.audio = false;
    std::string err;
    EXPECT_FALSE(MediaAudioReader::open(fixtures::makeMovie(spec).string(), {}, &err));
    EXPECT_NE(err.find("no sound"), std::string::npos);
    fixtures::writeFileAtomically(dir / "junk.mp4", std::vector<std::uint8_t>(1000, 0x42));
    err.clear();
    EXPECT_FALSE(MediaAudioReader::open((dir / "junk.mp4").string(), {}, &err));
    EXPECT_FALSE(err.empty());
}

// A damaged header claiming gigahertz (found by the fuzzer: the resampler took minutes to build its filters)
// or a few hertz (found by the fuzzer in an APC file: resampled to 48 kHz, one frame took gigabytes) is
// refused at once, as are frames claiming it later.
TEST(MediaAudioReader, RefusesASampleRateNoRecordingHas) {
    auto dir = fixtures::scratchDir("reader-rate");
    std::ifstream in(makeWav(8000, 1, 0.2), std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 44u);
    const struct {
        std::uint32_t rate;  // the fmt chunk's sample rate, little-endian at byte 24
        const char* said;
    } cases[] = {{1778000000, "1778000000 samples a second, more"}, {1, "1 samples a second, fewer"}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(24 + i)] = static_cast<std::uint8_t>(c.rate >> (8 * i));
        fixtures::writeFileAtomically(dir / "damaged.wav", bytes);
        for (const AudioClientFormat& format :
             {AudioClientFormat{48000, 2, SampleFormat::Int16}, AudioClientFormat{}}) {
            std::string err;
            EXPECT_FALSE(MediaAudioReader::open((dir / "damaged.wav").string(), format, &err));
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        }
    }
}

TEST(MediaAudioReader, MovieCutShortEndsEarly) {
    auto dir = fixtures::scratchDir("reader-cut");
    fixtures::MovieSpec spec;
    spec.seconds = 3;
    auto src = fixtures::makeMovie(spec);
    // Movie header first, so the cut file still opens and only its data stops short.
    auto fast = dir / "fast.mp4";
    ASSERT_EQ(fixtures::run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", src.string(), "-c", "copy",
                             "-movflags", "+faststart", fast.string()}),
              0);
    auto bytes = fixtures::readFile(fast);
    bytes.resize(bytes.size() / 2);
    fixtures::writeFileAtomically(dir / "cut.mp4", bytes);
    auto r = MediaAudioReader::open((dir / "cut.mp4").string(), {48000, 2, SampleFormat::Int16});
    ASSERT_TRUE(r);
    auto s = readAll(*r, 4096);
    EXPECT_GT(s.size(), 0u);
    EXPECT_LT(s.size(), 3u * 48000 * 2);
}

// Every sound a user may line cameras up with, read into the extraction's client format: length, pitch and both
// sides present, whatever the source's depth, rate, channel count, codec or container.
TEST(MediaAudioReader, EverySoundFFmpegDecodesComesOutInTheClientFormat) {
    struct Case {
        const char* name;
        fixtures::SoundFileSpec spec;
        double lengthSlackFrames;  // a codec's own padding at the ends
    };
    const Case cases[] = {
        {"24-bit WAV", fixtures::soundFileSpec(48000, 2, "pcm_s24le", "wav"), 0},
        {"float WAV", fixtures::soundFileSpec(48000, 2, "pcm_f32le", "wav"), 0},
        {"88.2 kHz WAV", fixtures::soundFileSpec(88200, 2, "pcm_s24le", "wav"), 2},
        {"96 kHz WAV", fixtures::soundFileSpec(96000, 2, "pcm_s24le", "wav"), 2},
        {"192 kHz WAV", fixtures::soundFileSpec(192000, 2, "pcm_s32le", "wav"), 2},
        {"six-channel WAV", fixtures::soundFileSpec(48000, 6, "pcm_s16le", "wav"), 0},
        {"mono 8 kHz WAV", fixtures::soundFileSpec(8000, 1, "pcm_s24le", "wav"), 8},
        {"FLAC", fixtures::soundFileSpec(44100, 2, "flac", "flac"), 2},
        {"MP3", fixtures::soundFileSpec(44100, 2, "libmp3lame", "mp3"), 2400},
        {"Ogg", fixtures::soundFileSpec(44100, 2, "libvorbis", "ogg"), 2400},
        {"raw ADTS AAC", fixtures::soundFileSpec(44100, 2, "aac", "adts"), 2400},
        {"AC-3 in MKV", fixtures::soundFileSpec(48000, 6, "ac3", "matroska", true), 2400},
        {"AC-3 in AVI", fixtures::soundFileSpec(48000, 2, "ac3", "avi", true), 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixtures::makeSoundFile(c.spec).string();
        std::string err;
        auto r = MediaAudioReader::open(path, {48000, 2, SampleFormat::Int16}, &err);
        ASSERT_TRUE(r) << err;
        EXPECT_EQ(r->sourceSampleRate(), c.spec.sampleRate);
        EXPECT_EQ(r->sourceChannels(), c.spec.channels);
        auto s = readAll(*r, 1000);
        const double frames = static_cast<double>(s.size()) / 2;
        EXPECT_NEAR(frames, 48000.0, c.lengthSlackFrames + 1);
        for (int channel = 0; channel < 2; ++channel) {
            auto st = toneStats(s, 2, channel, 12000, 36000);  // the middle half second
            EXPECT_NEAR(st.crossings, 220, 2) << "channel " << channel;
            EXPECT_GT(st.rms, 500) << "channel " << channel;
        }
    }
}

namespace {
// A movie whose tone starts 1 s in, and copies of it with the sound track moved on the movie's time line.
fs::path markedMovie() { return fixtures::toneMarkedMovie(); }
}  // namespace

// A sound track that starts after the picture gets leading silence, one that starts before it is cut, a gap in
// its timestamps half a second in is filled with silence and an overlap there is dropped: the tone lies where
// the movie's time line has it, also after a seek into the silence.
TEST(MediaAudioReader, SoundIsPlacedOnTheMovieTimeLine) {
    const fs::path movie = markedMovie();
    struct {
        const char* name;
        fs::path file;
        double onsetSeconds;
    } cases[] = {
        {"as made", movie, 1.0},
        {"starts late", fixtures::makeSoundOffsetMovie(movie, 0.5), 1.5},
        {"starts early", fixtures::makeSoundOffsetMovie(movie, -0.5), 0.5},
        {"gap", fixtures::makeSoundGapMovie(movie, 0.5, 0.5), 1.5},
        {"overlap", fixtures::makeSoundGapMovie(movie, 0.5, -0.25), 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path& file = c.file;
        auto r = MediaAudioReader::open(file.string(), {48000, 2, SampleFormat::Int16});
        ASSERT_TRUE(r);
        auto s = readAll(*r, 1000);
        EXPECT_NEAR(fixtures::firstLoudSeconds(s, 2, 48000), c.onsetSeconds, 0.01);
        EXPECT_NEAR(static_cast<double>(r->lengthFrames()), static_cast<double>(s.size() / 2), 2048);
        // A seek lands on the same time line.
        ASSERT_TRUE(r->seekToFrame(12000));
        auto rest = readAll(*r, 1000);
        EXPECT_NEAR(fixtures::firstLoudSeconds(rest, 2, 48000) + 0.25, c.onsetSeconds, 0.01);
    }
}
