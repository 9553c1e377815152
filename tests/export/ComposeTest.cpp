// The export's pictures as a user's camera gives them: composed in the encoder's 4:2:0 they match the
// former BGRA composition frame by frame (overlays, mirroring and reverse passes included); a movie turned
// by its display matrix (upside down, or a quarter turn) is shown upright alone and beside others; pixels
// that are not square keep the picture's shape, in the export and in a rendered still.
#include "GuiApplication.h"
#include "app/export/ZAVEditMovieController.h"
#include "app/export/ZAVExportGPSOverlays.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/demo/DemoFootage.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kTool = OSTREL_BINARY_DIR "/tools/ostrel/ostrel";

// A movie made once by the ffmpeg command line from `arguments` (inputs and encoding), cached by name.
fs::path cliMovie(const std::string& name, std::vector<std::string> arguments) {
    const fs::path cached = fixtures::cacheDir() / name;
    if (fs::exists(cached)) return cached;
    const fs::path tmp = fixtures::cacheDir() / ("." + name + "." + std::to_string(::getpid()) + ".mp4");
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"-f", "mp4", tmp.string()});
    EXPECT_EQ(fixtures::run(argv), 0) << name;
    fs::rename(tmp, cached);
    return cached;
}

// The luma-coded movie: frame n shows n in binary, eight columns, white for a set bit.
fs::path numberedBits() {
    return cliMovie(
        "compose-numbered-bits.mp4",
        {"-f",       "lavfi",
         "-i",       "nullsrc=s=320x180:r=30:d=3,geq=lum='if(mod(floor(N/pow(2,floor(X/40))),2),235,16)':cb=128:cr=128",
         "-f",       "lavfi",
         "-i",       "sine=f=440:d=3:r=48000",
         "-c:v",     "libx264",
         "-g",       "15",
         "-crf",     "10",
         "-pix_fmt", "yuv420p",
         "-c:a",     "aac",
         "-ac",      "2"});
}

// A log of fixes a second apart from 10:20:30, speeding up, so the speed, distance and map pictures change.
ZAVGPSPositionList positions() {
    ZAVGPSPositionList list;
    for (int s = 0; s < 40; ++s) {
        ZAVGPSPosition p;
        p.latitude = 2880.0 + s * s / 3600.0;
        p.longtitude = 660;
        p.timeInSecond = 10 * 3600 + 20 * 60 + 30 + s;
        p.meterKnot = 4 + 2 * s;
        list.push_back(p);
    }
    return list;
}

std::unique_ptr<ZAVExportGPSOverlays> overlaysFor(double duration) {
    ZAVExportGPSOverlays::Settings s;
    s.positions = positions();
    s.dateTakenInSeconds = 10 * 3600 + 20 * 60 + 30;
    s.displayDate = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), QTimeZone::utc());
    s.minDuration = duration;
    s.mainSoundDuration = duration;
    s.title = QStringLiteral("Compose");
    return std::make_unique<ZAVExportGPSOverlays>(std::move(s));
}

struct Plane {
    const std::uint8_t* data;
    std::size_t size;
};

double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(n);
    return mse <= 1e-12 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Input {
    fs::path movie;
    double startTime;
    bool mirrored;
};

class Compose : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { exporttest::ensureGuiApplication(); }

    // Exports `inputs` for `seconds` at setting 2 into `dir` with the given composition; every frame's
    // planes go to `tap`.
    static void exportFrames(const fs::path& dir, const std::vector<Input>& inputs, double seconds, int layout,
                             bool withOverlays, const ZAVSlowObjectList& segments,
                             ZAVEditMovieController::Composition composition,
                             const std::function<void(const VideoFrame&)>& tap) {
        ZAVEditMovieController c;
        for (const Input& in : inputs) {
            const fs::path wav = dir / (in.movie.stem().string() + ".wav");
            if (!fs::exists(wav)) {
                ASSERT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-y", "-i", in.movie.string(), "-ar", "48000",
                                            "-ac", "2", "-c:a", "pcm_s16le", wav.string()}));
            }
            ZAVExportItem item;
            item.path = in.movie.string();
            item.startTime = in.startTime;
            item.durationSoundMatching = seconds;
            item.wavFile = wav.string();
            item.exportDir = dir.string();
            item.isReverse = in.mirrored;
            const std::string size = [&] {
                std::string out;
                fixtures::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=width,height", "-of", "csv=p=0", in.movie.string()},
                              &out);
                return out;
            }();
            item.naturalWidth = std::stod(size);
            item.naturalHeight = std::stod(size.substr(size.find(',') + 1));
            c.items.push_back(item);
        }
        c.minDuration = seconds;
        c.exportSetting = 2;
        c.layout = layout;
        c.listSlowObject = segments;
        std::unique_ptr<ZAVExportGPSOverlays> overlays;
        if (withOverlays) {
            overlays = overlaysFor(seconds);
            c.overlays = overlays.get();
            c.mainGPSContentIndex = 0;
        }
        c.composition = composition;
        c.frameTap = tap;
        ASSERT_EQ(c.exportMovie(), ZAVExportResult::Success) << c.errorText();
        fs::remove(c.outputFilePath());
    }
};

}  // namespace

TEST_F(Compose, TheFourTwoZeroFramesMatchTheBgraCompositionFrameByFrame) {
    const demo::Footage demo = demo::footage();
    // A reverse figure from 0.5 to 0.9 s: forward at 1, backward at 0.5, forward at 0.5.
    ZAVSlowObjectList reverse{ZAVSlowObject::initPlayBackWithTime(0.5, 0.9, 1, "1")};
    for (float rate : {1.0f, 0.5f, 0.5f})
        reverse.front()->slowAndReverseList().push_back(
            ZAVSlowObject::initSlowWithTime(0.5, 0.9, rate, rate == 1 ? "1" : "1/2"));
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        int layout;
        bool overlays;
        ZAVSlowObjectList segments;
        double seconds;
        double lumaBound = 45.0;  // dB, the lowest frame's
    };
    const std::vector<Case> cases = {
        {"luma-coded, mirrored, reverse figure, overlays", {{numberedBits(), 0, true}}, 2, true, reverse, 1.2},
        // The corner picture's rectangle starts a third of a pixel in: the BGRA path resamples it there, the
        // 4:2:0 path puts it on whole pixels, which shows only on the hard edges of the coded bits.
        {"a demo camera with the luma-coded movie small in its corner",
         {{demo.cameraB, 3.0, false}, {numberedBits(), 0, true}},
         2,
         true,
         {},
         1.0,
         35.0},
        {"the demo cameras side by side, lined up, overlays, reverse figure",
         {{demo.cameraA, demo::kLeadSeconds, false}, {demo.cameraB, 0, false}},
         0,
         true,
         reverse,
         1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fixtures::scratchDir("compose-psnr");
        std::vector<std::vector<std::uint8_t>> reference;
        exportFrames(dir, c.inputs, c.seconds, c.layout, c.overlays, c.segments,
                     ZAVEditMovieController::Composition::Bgra,
                     [&](const VideoFrame& f) { reference.push_back(f.pixels); });
        ASSERT_GT(reference.size(), 25u);
        std::size_t n = 0;
        double worstY = 99, worstC = 99;
        exportFrames(dir, c.inputs, c.seconds, c.layout, c.overlays, c.segments,
                     ZAVEditMovieController::Composition::Yuv420, [&](const VideoFrame& f) {
                         ASSERT_LT(n, reference.size());
                         const auto& r = reference[n++];
                         ASSERT_EQ(r.size(), f.pixels.size());
                         const std::size_t ySize = static_cast<std::size_t>(f.width) * f.height;
                         const double y = psnr(r.data(), f.pixels.data(), ySize);
                         const double chroma = psnr(r.data() + ySize, f.pixels.data() + ySize, ySize / 2);
                         EXPECT_GE(y, c.lumaBound) << "frame " << n - 1;
                         EXPECT_GE(chroma, 42.0) << "frame " << n - 1;
                         worstY = std::min(worstY, y);
                         worstC = std::min(worstC, chroma);
                     });
        EXPECT_EQ(n, reference.size());
        std::printf("[ compose ] %s: %zu frames, lowest PSNR luma %.1f dB, chroma %.1f dB\n", c.name, n, worstY,
                    worstC);
    }
}

namespace {

// The rectangles (top-left origin, whole pixels) the layout gives movies of these aspects at 1280 × 720.
std::vector<std::array<int, 4>> layoutRects(int layout, const std::vector<double>& aspects) {
    std::string aspectList;
    for (double a : aspects) aspectList += (aspectList.empty() ? "" : ",") + std::to_string(a);
    std::string out;
    EXPECT_EQ(0, fixtures::run({kTool, "layout", "--movies", std::to_string(aspects.size()), "--layout",
                                std::to_string(layout), "--size", "1280x720", "--aspect", aspectList},
                               &out));
    std::vector<std::array<int, 4>> rects;
    std::size_t at = out.find("\"rects\"");
    while (at != std::string::npos && (at = out.find('[', at + 1)) != std::string::npos) {
        if (out[at + 1] == '[') continue;
        double v[4] = {};
        if (std::sscanf(out.c_str() + at, "[%lf, %lf, %lf, %lf]", &v[0], &v[1], &v[2], &v[3]) != 4) break;
        rects.push_back({static_cast<int>(std::lround(v[0])), static_cast<int>(std::lround(720 - v[1] - v[3])),
                         static_cast<int>(std::lround(v[2])), static_cast<int>(std::lround(v[3]))});
    }
    return rects;
}

// The first picture of `movie` (filtered first when asked) as 32 × 18 grey, turned by ffmpeg as its display
// matrix says.
std::string thumbnail(const fs::path& movie, const std::string& crop = "") {
    std::vector<std::string> argv{"ffmpeg", "-v", "error"};
    argv.insert(argv.end(), {"-i", movie.string(), "-frames:v", "1", "-vf",
                             (crop.empty() ? "" : crop + ",") + "scale=32:18:flags=area", "-pix_fmt", "gray", "-f",
                             "rawvideo", "-"});
    std::string out;
    EXPECT_EQ(0, fixtures::run(argv, &out));
    return out;
}

double meanDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    return sum / static_cast<double>(a.size());
}

// Runs the tool; the path it printed.
fs::path runTool(std::vector<std::string> argv, int* status = nullptr) {
    argv.insert(argv.begin(), kTool);
    std::string out;
    const int rc = fixtures::run(argv, &out);
    if (status) *status = rc;
    EXPECT_EQ(rc, 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(ComposeTurned, AMovieTurnedByItsDisplayMatrixIsShownUprightAloneAndInEveryLayout) {
    auto turned = [](int degrees) {
        fixtures::MovieSpec spec;
        spec.seconds = 1.0;
        spec.width = 320;
        spec.height = 180;
        spec.rotationDegrees = degrees;
        spec.extraName = "compose-turned";
        return fixtures::makeMovie(spec);
    };
    const fs::path upsideDown = turned(180), quarter = turned(90), plain = turned(0);
    std::string probed;
    fixtures::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation",
                   "-of", "csv=p=0", upsideDown.string()},
                  &probed);
    EXPECT_EQ(probed.substr(0, 4), "-180");  // as a camera mounted upside down writes it

    struct Case {
        std::vector<fs::path> movies;
        int layout;
    };
    std::vector<Case> cases = {{{upsideDown}, 2}, {{quarter}, 2}};
    for (int layout : {0, 1, 2}) cases.push_back({{upsideDown, plain}, layout});
    for (int layout : {3, 4}) cases.push_back({{upsideDown, quarter, plain}, layout});
    for (int layout : {5, 6}) cases.push_back({{plain, upsideDown, quarter, upsideDown}, layout});
    const fs::path dir = fixtures::scratchDir("compose-turned");
    for (const Case& c : cases) {
        std::vector<double> aspects;
        std::vector<std::string> argv{"export", "--setting", "2", "--layout", std::to_string(c.layout),
                                      "--out",  dir.string()};
        for (const auto& m : c.movies) {
            aspects.push_back(m == quarter ? 180.0 / 320 : 320.0 / 180);
            argv.insert(argv.end(), {"--f", m.string()});
        }
        SCOPED_TRACE("layout " + std::to_string(c.layout) + ", " + std::to_string(c.movies.size()) + " movies");
        const fs::path out = runTool(argv);
        const auto rects = layoutRects(c.movies.size() == 1 ? 2 : c.layout, aspects);
        ASSERT_EQ(rects.size(), c.movies.size());
        for (std::size_t i = 0; i < c.movies.size(); ++i) {
            SCOPED_TRACE("movie " + std::to_string(i + 1));
            const auto& r = rects[i];
            const std::string crop = "crop=" + std::to_string(r[2]) + ":" + std::to_string(r[3]) + ":" +
                                     std::to_string(r[0]) + ":" + std::to_string(r[1]);
            const std::string shown = thumbnail(out, crop);
            // Nearer the picture as ffmpeg turns it than to that picture the other way up, by far (the grey
            // levels differ a little between the source's BT.601 and the export's BT.709).
            const double upright = meanDifference(shown, thumbnail(c.movies[i]));
            const double wrongWayUp = meanDifference(shown, thumbnail(c.movies[i], "hflip,vflip"));
            std::printf("[ turned ] layout %d movie %zu: %.1f upright, %.1f the other way up\n", c.layout, i + 1,
                        upright, wrongWayUp);
            EXPECT_LT(upright * 2, wrongWayUp);
        }
        fs::remove(out);
    }
}

TEST(ComposeAnamorphic, PixelsThatAreNotSquareKeepThePictureShapeInExportAndRender) {
    // 720 × 576 with a 64:45 pixel aspect: a 16:9 picture, white with a black frame one pixel wide.
    const fs::path wide = cliMovie("compose-anamorphic-64-45.mp4",
                                   {"-f", "lavfi", "-i", "color=c=white:size=720x576:rate=25:duration=1", "-f", "lavfi",
                                    "-i", "sine=f=440:d=1:r=48000", "-vf", "drawbox=0:0:720:576:black:1,setsar=64/45",
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"});
    std::string sar;
    fixtures::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=sample_aspect_ratio",
                   "-of", "csv=p=0", wide.string()},
                  &sar);
    ASSERT_EQ(sar.substr(0, 5), "64:45");
    const fs::path dir = fixtures::scratchDir("compose-anamorphic");
    // How wide the white picture is on the middle row of the first frame (1280 × 720: all of it when 16:9).
    auto whiteWidth = [](const fs::path& picture) {
        std::string row;
        EXPECT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-i", picture.string(), "-frames:v", "1", "-vf",
                                    "crop=iw:2:0:ih/2", "-pix_fmt", "gray", "-f", "rawvideo", "-"},
                                   &row));
        return std::count_if(row.begin(), row.begin() + static_cast<long>(row.size() / 2),
                             [](char c) { return static_cast<unsigned char>(c) > 128; });
    };
    const fs::path exported = runTool({"export", "--f", wide.string(), "--setting", "2", "--out", dir.string()});
    EXPECT_NEAR(whiteWidth(exported), 1280, 8);  // drawn square it would be 900 wide
    const fs::path still = dir / "still.png";
    runTool({"render", "--f", wide.string(), "--time", "0.5", "--out", still.string(), "--no-gps"});
    // The render's size follows the export setting; its picture fills the width either way.
    std::string size;
    fixtures::run({"ffprobe", "-v", "error", "-show_entries", "stream=width", "-of", "csv=p=0", still.string()}, &size);
    EXPECT_NEAR(whiteWidth(still), std::stoi(size), 8);
}

// Each pass of a reverse figure shows its source pictures in turn, the backward pass and the last forward
// one included, also where the figure crosses a key frame's group (every 15 frames here).
TEST(ComposeReverse, EveryPassOfAReverseFigureShowsEachSourcePictureInTurn) {
    const fs::path dir = fixtures::scratchDir("compose-reverse");
    const fs::path out = runTool({"export", "--f", numberedBits().string(), "--setting", "2", "--segment",
                                  "reverse:1.0-1.6", "--out", dir.string()});
    const fs::path raw = dir / "bits.gray";
    ASSERT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-y", "-i", out.string(), "-vf", "scale=8:1:flags=area",
                                "-pix_fmt", "gray", "-f", "rawvideo", raw.string()}));
    const auto bytes = fixtures::readFile(raw);
    std::vector<int> shown;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (bytes[at + static_cast<std::size_t>(bit)] > 128) n |= 1 << bit;
        shown.push_back(n);
    }
    // 30 frames before, 18 forward at 1, 36 backward at ½, 36 forward at ½, then on from 48.
    std::vector<int> expected;
    for (int n = 0; n < 48; ++n) expected.push_back(n);
    for (int n = 47; n >= 30; --n) expected.insert(expected.end(), 2, n);
    for (int n = 30; n <= 47; ++n) expected.insert(expected.end(), 2, n);
    for (int n = 48; n < 90; ++n) expected.push_back(n);
    EXPECT_EQ(shown, expected);
}
