/*
 * Checks reading and writing of WAV files, both whole and in pieces, with ffmpeg and ffprobe as
 * outside judges. Generated tones are read back and measured by pitch and peak, since the samples
 * themselves are not known beforehand; files we write have known samples and are compared exactly.
 * The streaming reader and writer are then held to the results of the whole-file functions.
 * Failed, cut short and abandoned files get their own cases, including what may remain in the
 * folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "WavFile.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// Crossings of zero from below, per second, of the sum of the channels: the tone's frequency.
double toneHz(const std::vector<float>& s, int channels, double rate) {
    std::vector<float> mix(s.size() / channels);
    // The integer division puts the samples of one frame into one slot: with 2 channels, samples 6
    // and 7 both go to frame 3.
    for (std::size_t i = 0; i < s.size(); ++i) mix[i / channels] += s[i];
    int ups = 0;
    // Zero counts as the upper side only, so a wave that lands exactly on zero is counted once.
    for (std::size_t i = 1; i < mix.size(); ++i) ups += mix[i - 1] < 0 && mix[i] >= 0;
    // 4000 frames at 8000 Hz last 0.5 s and hold about 250 crossings of a 500 Hz tone. One
    // crossing missed at an end costs 2 Hz, within the 5 allowed by the caller.
    return ups / (static_cast<double>(mix.size()) / rate);
}
}  // namespace

TEST(WavFile, ReadsRealFilesOfEachSampleWidth) {
    struct Case {
        const char* codec;
        int bits;
        int channels;
        bool bitexact;
        float peak;  // ffmpeg's sine is at 1/8 of full scale; its stereo upmix lowers it by 3 dB
    } cases[] = {
        {"pcm_s16le", 16, 2, false, 0.0884f},  // ffmpeg adds a LIST info chunk
        {"pcm_s16le", 16, 1, true, 0.125f},   {"pcm_u8", 8, 1, true, 0.125f},
        {"pcm_s24le", 24, 2, false, 0.0884f},  // written as WAVE_FORMAT_EXTENSIBLE
        {"pcm_s32le", 32, 4, true, 0.125f},    // extensible, the tone in the centre channel
    };
    for (const auto& c : cases) {
        fixtures::WavSpec spec;
        spec.seconds = 0.5;
        spec.sampleRate = 8000;
        spec.channels = c.channels;
        spec.codec = c.codec;
        spec.toneHz = 500;
        spec.bitexact = c.bitexact;
        WavAudio audio;
        std::string error;
        ASSERT_TRUE(readWavFile(fixtures::makeWav(spec).string(), audio, &error)) << c.codec << ": " << error;
        // Extensible files carry another tag on disk, but the loaded format reports plain PCM for
        // them as well.
        EXPECT_EQ(audio.format.formatTag, 1) << c.codec;
        EXPECT_EQ(audio.format.bitsPerSample, c.bits) << c.codec;
        EXPECT_EQ(audio.format.channels, c.channels) << c.codec;
        EXPECT_EQ(audio.format.sampleRate, 8000u) << c.codec;
        EXPECT_EQ(audio.frameCount(), 4000u) << c.codec;
        auto f = audio.samplesFloat();
        ASSERT_EQ(f.size(), 4000u * c.channels);
        EXPECT_NEAR(toneHz(f, c.channels, 8000), 500, 5) << c.codec;
        auto s16 = audio.samples16();
        float peak = 0;
        // samples16 brings each width to 16 bits, so one scale of 32768 serves for the 8, 24 and
        // 32 bit files too. The stereo value follows from 0.125 divided by the square root of 2,
        // about 0.0884.
        for (auto v : s16) peak = std::max(peak, std::abs(v / 32768.0f));
        EXPECT_NEAR(peak, c.peak, 0.005) << c.codec;
    }
}

TEST(WavFile, WritesAtomicallyAndReadsBack) {
    auto dir = fixtures::scratchDir("wavfile");
    auto path = (dir / "out.wav").string();
    // The destination exists already, and a write must replace it whole.
    std::ofstream(path) << "an older file";
    // Both ends of the 16-bit range are included, where a wrong scale or clipping would show
    // first.
    std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 7};
    std::string error;
    ASSERT_TRUE(writeWavFile(path, 2, 22050, samples, &error)) << error;
    // A 44-byte header and 8 samples of 2 bytes.
    EXPECT_EQ(fs::file_size(path), 44u + 16u);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1) << "temporary file left behind";

    WavAudio audio;
    ASSERT_TRUE(readWavFile(path, audio, &error)) << error;
    EXPECT_EQ(audio.format.channels, 2);
    EXPECT_EQ(audio.format.sampleRate, 22050u);
    // A frame is 2 channels of 2 bytes, so 4 bytes per frame.
    EXPECT_EQ(audio.format.byteRate, 22050u * 4);
    EXPECT_EQ(audio.samples16(), samples);

    // ffmpeg agrees on what was written.
    std::string probe;
    ASSERT_EQ(
        fixtures::run(
            {"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", path}, &probe),
        0);
    EXPECT_EQ(probe, "22050,2\n");
}

TEST(WavFile, FailuresSayWhyAndLeaveNothing) {
    auto dir = fixtures::scratchDir("wavfile-fail");
    std::string error;
    // The folder is missing, so not even a temporary file can be made.
    EXPECT_FALSE(writeWavFile((dir / "missing" / "x.wav").string(), 1, 8000, {1, 2, 3}, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir));

    WavAudio audio;
    EXPECT_FALSE(readWavFile((dir / "none.wav").string(), audio, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // The text is 46 bytes, long enough for the first header read to succeed; the missing RIFF
    // mark is then what gets reported, not a short read.
    std::ofstream(dir / "text.wav") << "not a wave file at all, just some text padding";
    EXPECT_FALSE(readWavFile((dir / "text.wav").string(), audio, &error));
    EXPECT_NE(error.find("this is not RIFF header"), std::string::npos) << error;
}

TEST(WavFile, KeepsTheWholeFramesOfAFileCutShort) {
    auto dir = fixtures::scratchDir("wavfile-cut");
    auto path = (dir / "cut.wav").string();
    // 100 samples in 2 channels are 50 frames of 4 bytes.
    std::vector<std::int16_t> samples(100, 5);
    ASSERT_TRUE(writeWavFile(path, 2, 8000, samples));
    fs::resize_file(path, 44 + 4 * 10 + 3);  // 10 frames and part of one more; the size field still says 50
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(readWavFile(path, audio, &error)) << error;
    // The count comes from the bytes really present: 43 bytes hold 10 frames of 4, and the other 3
    // are dropped without an error.
    EXPECT_EQ(audio.frameCount(), 10u);
}

// Piece by piece: the reader hands out exactly what the whole-file reader loads (also of a file cut short,
// whose last partial frame is dropped), and the writer leaves nothing until it finishes, then a file the
// whole-file reader takes back unchanged.
TEST(WavFile, StreamingReaderAndWriterAgreeWithTheWholeFileFunctions) {
    const fs::path dir = fixtures::scratchDir("wav-streaming");
    fixtures::WavSpec spec;
    spec.seconds = 0.5;
    spec.codec = "pcm_s24le";
    const fs::path source = fixtures::makeWav(spec);
    const auto full = fixtures::readFile(source);
    // Enough for the 1002 bytes cut off next to leave a header and some sound.
    ASSERT_GT(full.size(), 2000u);
    // Cut short, inside a frame.
    const std::vector<std::uint8_t> bytes(full.begin(), full.end() - 1002);
    fixtures::writeFileAtomically(dir / "cut.wav", bytes);
    for (const fs::path& path : {source, dir / "cut.wav"}) {
        SCOPED_TRACE(path);
        WavAudio whole;
        ASSERT_TRUE(readWavFile(path.string(), whole));
        WavFileReader reader;
        ASSERT_TRUE(reader.open(path.string()));
        EXPECT_EQ(reader.format().blockAlign, whole.format.blockAlign);
        // read counts in frames, not bytes, so the buffer needs 333 times blockAlign.
        std::vector<std::uint8_t> pieces, piece(333 * reader.format().blockAlign);
        for (std::int64_t n; (n = reader.read(piece.data(), 333)) > 0;) {
            // The last piece is usually shorter than 333 frames, and the rest of the buffer still
            // holds the piece before it; only n frames are taken.
            pieces.insert(pieces.end(), piece.begin(), piece.begin() + n * reader.format().blockAlign);
        }
        EXPECT_EQ(pieces, whole.data);

        const fs::path copy = dir / ("copy-" + path.filename().string());
        {
            WavFileWriter writer;
            ASSERT_TRUE(writer.open(copy.string(), whole.format));
            ASSERT_TRUE(writer.write(pieces.data(), pieces.size() / 2));
            // The second call takes what the first left, so an odd size loses no byte. The split
            // is by bytes and need not fall between frames.
            ASSERT_TRUE(writer.write(pieces.data() + pieces.size() / 2, pieces.size() - pieces.size() / 2));
            std::size_t files = 0;
            // Until finish() the sound sits under a hidden name built from the final one. Finished
            // copies of an earlier round have no leading dot and are not counted.
            for (const auto& e : fs::directory_iterator(dir))
                files += e.path().filename().string().rfind(".copy-", 0) == 0;
            EXPECT_EQ(files, 1u);  // the hidden partial only
            EXPECT_FALSE(fs::exists(copy));
            ASSERT_TRUE(writer.finish());
        }
        WavAudio back;
        ASSERT_TRUE(readWavFile(copy.string(), back));
        EXPECT_EQ(back.data, whole.data);
        {
            // Going out of scope without finish() must delete the partial file.
            WavFileWriter abandoned;
            ASSERT_TRUE(abandoned.open((dir / "abandoned.wav").string(), whole.format));
            ASSERT_TRUE(abandoned.write(pieces.data(), 400));
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            // The word is looked for anywhere in the name, which catches the hidden partial as
            // well as the final file.
            EXPECT_EQ(e.path().filename().string().find("abandoned"), std::string::npos) << e.path();
        }
    }
}
