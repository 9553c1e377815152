// The movie writer end to end: a file written here is read back by ffprobe and by our own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform/MediaAudioReader.h"
#include "app/platform/MediaMovieWriter.h"
#include "app/platform/MediaVideoReader.h"
#include "tests/fixtures/Fixtures.h"

namespace {

// Returns ffprobe's answer as key=value lines, one per entry, which the tests compare as exact
// text. The count_frames option makes ffprobe decode the whole stream, and nb_read_frames is
// filled in only because of it.
std::string probe(const std::filesystem::path& file, const std::string& stream, const std::string& entries) {
    std::string out;
    fixtures::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                   "stream=" + entries, "-of", "default=noprint_wrappers=1", file.string()},
                  &out);
    return out;
}

// Writes `frames` pictures: the left half red, the right half blue; and a 1 kHz tone as long as the picture.
void writeMovie(const std::filesystem::path& file, MovieWriterSettings settings, int frames) {
    std::string error;
    auto writer = MediaMovieWriter::create(file.string(), settings, &error);
    // ASSERT_ needs a function returning void, and a failure leaves only this helper: the calling
    // test goes on to its own checks.
    ASSERT_TRUE(writer) << error;
    // One 32-bit word per pixel, alpha in the top byte. On a little-endian machine red,
    // 0xFFFF0000, lies in memory as 00 00 FF FF, which is B, G, R, A.
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(settings.width * settings.height));
    for (int y = 0; y < settings.height; ++y)
        for (int x = 0; x < settings.width; ++x)
            picture[static_cast<std::size_t>(y * settings.width + x)] =
                x < settings.width / 2 ? 0xFFFF0000u : 0xFF0000FFu;
    const double fps = double(settings.frameRateNumerator) / settings.frameRateDenominator;
    std::int64_t written = 0;
    for (int n = 0; n < frames; ++n) {
        ASSERT_TRUE(writer->appendVideoFrame(reinterpret_cast<const std::uint8_t*>(picture.data()), settings.width * 4,
                                             n, &error))
            << error;
        // The sound due by the end of picture n is rounded from the start of the movie, not per
        // picture, so rounding errors don't add up. At 29.97 fps and 48000 Hz the totals are 1602,
        // 3203 and 4805, giving pieces of 1602, 1601 and 1602 samples.
        const auto due = static_cast<std::int64_t>(std::llround((n + 1) / fps * settings.audioSampleRate));
        std::vector<std::int16_t> tone(static_cast<std::size_t>((due - written) * 2));
        for (std::size_t i = 0; i < tone.size() / 2; ++i) {
            // Time counts from the movie's start, so the sine runs on without a jump where one
            // piece meets the next.
            const double t = double(written + static_cast<std::int64_t>(i)) / settings.audioSampleRate;
            tone[2 * i] = tone[2 * i + 1] = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 1000 * t));
        }
        // The count is in samples per channel, half the number of interleaved values.
        ASSERT_TRUE(writer->appendAudioSamples(tone.data(), tone.size() / 2, &error)) << error;
        written = due;
    }
    ASSERT_TRUE(writer->finish(&error)) << error;
}

TEST(MediaMovieWriter, WritesH264AndAacAtTheAskedRateAndSize) {
    const auto dir = fixtures::scratchDir("movie-writer");
    struct Case {
        int num, den;
        const char* rate;
    };
    // The rate is compared in lowest terms: 6000/100 must come back as 60/1, while 2997/100 can't
    // be reduced.
    for (const Case c : {Case{2997, 100, "2997/100"}, Case{6000, 100, "60/1"}, Case{30, 1, "30/1"}}) {
        SCOPED_TRACE(c.rate);
        // Named by the numerator, so the three cases don't overwrite each other; 30.mov is read
        // again after the loop.
        const auto file = dir / (std::to_string(c.num) + ".mov");
        MovieWriterSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.videoBitRate = 1000000;
        settings.frameRateNumerator = c.num;
        settings.frameRateDenominator = c.den;
        settings.x264Preset = "ultrafast";
        writeMovie(file, settings, 45);
        EXPECT_EQ(probe(file, "v:0", "codec_name,width,height,avg_frame_rate,nb_read_frames"),
                  std::string("codec_name=h264\nwidth=320\nheight=240\navg_frame_rate=") + c.rate +
                      "\nnb_read_frames=45\n");
        EXPECT_EQ(probe(file, "a:0", "codec_name,sample_rate,channels,channel_layout"),
                  "codec_name=aac\nsample_rate=48000\nchannels=2\nchannel_layout=stereo\n");
    }
    std::string format;
    // The brand is a tag of the container, not of a stream, so probe() can't ask for it. With p=0
    // the value comes without a section name in front.
    fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand", "-of", "csv=p=0",
                   (dir / "30.mov").string()},
                  &format);
    EXPECT_EQ(format, "qt  \n");  // the QuickTime brand
}

TEST(MediaMovieWriter, PicturesAndSoundSurviveTheRoundTrip) {
    const auto file = fixtures::scratchDir("movie-writer-roundtrip") / "out.mov";
    MovieWriterSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.videoBitRate = 2000000;
    settings.frameRateNumerator = 30;
    settings.frameRateDenominator = 1;
    settings.x264Preset = "ultrafast";
    writeMovie(file, settings, 30);

    auto video = MediaVideoReader::open(file.string());
    ASSERT_TRUE(video);
    VideoFrame frame;
    ASSERT_TRUE(video->readFrame(frame));
    // Reads whichever picture `frame` holds at the time. The points used, x = 80 and x = 240, are
    // the middles of the two halves, far from the edge at 160 where compression and shared chroma
    // mix the colours.
    auto channel = [&](int x, int y, int byte) { return int(frame.row(y)[x * 4 + byte]); };
    EXPECT_GT(channel(80, 120, 2), 200);  // red on the left (B, G, R, A bytes)
    EXPECT_LT(channel(80, 120, 0), 50);
    EXPECT_GT(channel(240, 120, 0), 200);  // blue on the right
    EXPECT_LT(channel(240, 120, 2), 50);

    std::string error;
    auto audio = MediaAudioReader::open(file.string(), AudioClientFormat{48000, 2, SampleFormat::Int16}, &error);
    ASSERT_TRUE(audio) << error;
    // Room for two seconds of stereo, twice what the movie should hold, so sound that runs too
    // long is measured and not cut to fit.
    std::vector<std::int16_t> samples(2 * 96000);
    std::int64_t total = 0, got = 0;
    while ((got = audio->read(samples.data() + 2 * total, 96000 - total)) > 0) total += got;
    // 0.03 s is 1440 samples, enough for one extra AAC block of 1024.
    EXPECT_NEAR(double(total) / 48000, 1.0, 0.03);
    int peak = 0;
    for (std::int64_t i = 0; i < total * 2; ++i) peak = std::max(peak, std::abs(int(samples[size_t(i)])));
    EXPECT_NEAR(peak, 10000, 1000);
}

// The colour conversion against BT.709 worked out in full: studio-range luma of every pixel, and the
// chroma of each 2 × 2 block from its mean colour; converting in bands gives the same picture.
TEST(MediaMovieWriter, ColoursConvertToStudioRangeBt709) {
    struct Rgb {
        int r, g, b;
    };
    const std::vector<Rgb> colours{{0, 0, 0},       {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {128, 128, 128}, {255, 255, 0},   {30, 200, 90}, {250, 5, 160}, {1, 2, 254}};
    // One 2 × 2 block per colour pair, a row of blocks: pixels a, b on top and b, a below.
    const int blocks = static_cast<int>(colours.size() * colours.size());
    // 200 × 4 pixels: four rows make two rows of chroma, the least that can be split into two
    // bands.
    const int width = 2 * blocks, height = 4;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width * height * 4));
    auto put = [&](int x, int y, Rgb c) {
        std::uint8_t* p = &bgra[static_cast<std::size_t>((y * width + x) * 4)];
        p[0] = static_cast<std::uint8_t>(c.b), p[1] = static_cast<std::uint8_t>(c.g),
        p[2] = static_cast<std::uint8_t>(c.r), p[3] = 255;
    };
    // k counts through all ordered pairs: k = 23 gives a = colour 2 (red) and b = colour 3
    // (green), in columns 46 and 47.
    for (int k = 0; k < blocks; ++k) {
        const Rgb a = colours[static_cast<std::size_t>(k) / colours.size()],
                  b = colours[static_cast<std::size_t>(k) % colours.size()];
        for (int y = 0; y < height; ++y) {
            put(2 * k, y, y % 2 ? b : a);
            put(2 * k + 1, y, y % 2 ? a : b);
        }
    }
    std::vector<std::uint8_t> yPlane(static_cast<std::size_t>(width * height)), u(static_cast<std::size_t>(blocks * 2)),
        v(u.size());
    convertBgraToYuv420(bgra.data(), width * 4, width, 0, height, yPlane.data(), width, u.data(), blocks, v.data(),
                        blocks);

    // Black gives 16 and white 16 + 219 = 235, the ends of the studio range.
    auto luma = [](double r, double g, double b) { return 16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &bgra[static_cast<std::size_t>((y * width + x) * 4)];
            // A correctly rounded byte is at most 0.5 from the exact value; the rest is slack for
            // the converter's arithmetic.
            EXPECT_NEAR(yPlane[static_cast<std::size_t>(y * width + x)], luma(p[2], p[1], p[0]), 0.6) << x << "," << y;
        }
    for (int k = 0; k < blocks; ++k) {
        const Rgb a = colours[static_cast<std::size_t>(k) / colours.size()],
                  b = colours[static_cast<std::size_t>(k) % colours.size()];
        // Each block holds a twice and b twice, so its mean is that of the pair, kept here as an
        // unrounded fraction.
        const double r = (a.r + b.r) / 2.0, g = (a.g + b.g) / 2.0, bl = (a.b + b.b) / 2.0;
        const double yy = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        for (int row = 0; row < 2; ++row) {
            const auto at = static_cast<std::size_t>(row * blocks + k);
            // 1.8556 is 2 × (1 − 0.0722) and 1.5748 is 2 × (1 − 0.2126), which bring the
            // differences to ±0.5 of full scale. Pure blue: yy = 18.411, (255 − 18.411) / 1.8556 /
            // 255 = 0.5, so u = 128 + 112 = 240.
            EXPECT_NEAR(u[at], 128 + 224 * (bl - yy) / 1.8556 / 255, 0.6) << "block " << k;
            EXPECT_NEAR(v[at], 128 + 224 * (r - yy) / 1.5748 / 255, 0.6) << "block " << k;
        }
    }
    // The same picture converted in two bands of rows.
    std::vector<std::uint8_t> y2(yPlane.size()), u2(u.size()), v2(v.size());
    // Both calls get the start of the whole planes, so the converter must find its own place from
    // the first row. The lower band goes first, to show that neither relies on the other. The
    // split is at an even row because a chroma sample covers two rows.
    convertBgraToYuv420(bgra.data(), width * 4, width, 2, 4, y2.data(), width, u2.data(), blocks, v2.data(), blocks);
    convertBgraToYuv420(bgra.data(), width * 4, width, 0, 2, y2.data(), width, u2.data(), blocks, v2.data(), blocks);
    EXPECT_EQ(y2, yPlane);
    EXPECT_EQ(u2, u);
    EXPECT_EQ(v2, v);
}

TEST(MediaMovieWriter, RefusesWhatItCannotWrite) {
    MovieWriterSettings odd;
    // 4:2:0 chroma halves the width, which an odd number doesn't allow.
    odd.width = 321;
    std::string error;
    EXPECT_FALSE(MediaMovieWriter::create((fixtures::scratchDir("movie-writer-bad") / "a.mov").string(), odd, &error));
    EXPECT_FALSE(error.empty());
    // Only the scratch folder is made, not the one below it, so the file has nowhere to go.
    const auto missing = fixtures::scratchDir("movie-writer-bad2") / "no-such-folder" / "a.mov";
    EXPECT_FALSE(MediaMovieWriter::create(missing.string(), MovieWriterSettings{}, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
