// `ostrel render` end to end: real movies made by ffmpeg, the real tool, the PNG read back and probed
// where `ostrel layout` says each movie goes — the still and the geometry must agree.
#include "app/export/ZAVFrameComposer.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro must expand to a string literal, because it is joined to the rest of the path by
// placing the two side by side.
const std::string kTool = OSTREL_BINARY_DIR "/tools/ostrel/ostrel";

// The flat colour makes every pixel of the movie's area a valid probe. 320 by 180 is 16:9, the
// 1.7777778 that layoutRects passes as the aspect, so the two must change together. The one second
// of length puts the tests' time 0.5 inside the movie and 999 past its end.
std::filesystem::path colourMovie(const std::string& colour) {
    fixtures::MovieSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.seconds = 1.0;
    spec.videoSource = "color=c=" + colour;
    return fixtures::makeMovie(spec);
}

// The rectangles of `ostrel layout`, bottom-left origin.
std::vector<std::vector<int>> layoutRects(int movies, int layout) {
    std::string out;
    const int status =
        fixtures::run({kTool, "layout", "--movies", std::to_string(movies), "--layout", std::to_string(layout),
                       "--size", "1920x1080", "--aspect", movies == 1 ? "1.7777778" : "1.7777778,1.7777778"},
                      &out);
    EXPECT_EQ(status, 0) << out;
    // "rects": [[x, y, w, h], ...]: every number after the key, four at a time.
    std::vector<std::vector<int>> rects;
    // Without the key, find returns npos and substr throws, so the test fails instead of reading
    // unrelated numbers.
    std::string list = out.substr(out.find("\"rects\""));
    // Everything but digits becomes a space, which suits whole, non-negative numbers only: "-5"
    // would read as 5, and "1.5" as 1 and 5.
    for (char& ch : list)
        if (ch < '0' || ch > '9') ch = ' ';
    std::istringstream numbers(list);
    std::vector<int> r(4);
    while (numbers >> r[0] >> r[1] >> r[2] >> r[3]) rects.push_back(r);
    return rects;
}

// QImage counts rows from the top while the rectangles count from the bottom, so y is flipped. For
// {0, 270, 960, 540} in a picture 1080 high, the probe is x = 480 and y = 1080 - (270 + 270) =
// 540.
QColor centreOf(const QImage& image, const std::vector<int>& r) {
    return image.pixelColor(r[0] + r[2] / 2, image.height() - (r[1] + r[3] / 2));
}

// Video coding and colour conversion seldom return the exact value, so each channel may be off by
// up to 39: against 255, 216 passes and 215 does not.
bool near(const QColor& c, int red, int green, int blue) {
    return std::abs(c.red() - red) < 40 && std::abs(c.green() - green) < 40 && std::abs(c.blue() - blue) < 40;
}

// Used to look for unfinished output under a dot name. A directory_iterator skips "." and "..", so
// an empty result means that no hidden entry is left.
std::vector<std::string> hiddenFiles(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
}

TEST(Render, MoviesLandInTheirLayoutRectangles) {
    const auto red = colourMovie("red");
    const auto blue = colourMovie("blue");
    const auto dir = fixtures::scratchDir("render-layouts");
    struct Case {
        int movies;
        int layout;
    };
    for (const Case c : {Case{2, 0}, Case{2, 1}, Case{2, 2}, Case{1, 2}}) {
        SCOPED_TRACE("movies " + std::to_string(c.movies) + " layout " + std::to_string(c.layout));
        const auto png = dir / ("still-" + std::to_string(c.movies) + "-" + std::to_string(c.layout) + ".png");
        // The order of the --f options ties each colour to its rectangle: red is probed in
        // rects[0], blue in rects[1].
        std::vector<std::string> argv = {kTool, "render", "--f", red.string()};
        if (c.movies == 2) argv.insert(argv.end(), {"--f", blue.string()});
        argv.insert(argv.end(), {"--time", "0.5", "--out", png.string(), "--layout", std::to_string(c.layout)});
        std::string out;
        ASSERT_EQ(fixtures::run(argv, &out), 0);
        EXPECT_EQ(out, png.string() + "\n");

        // A file that cannot be decoded gives a null image of size 0 by 0, so the size check stops
        // the test before a pixel is read. The size must also equal the --size given in
        // layoutRects, or the rectangles would not fit this picture.
        const QImage image(QString::fromStdString(png.string()));
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        const auto rects = layoutRects(c.movies, c.layout);
        // Has to be an ASSERT, since rects[0] and rects[1] are indexed below.
        ASSERT_EQ(rects.size(), static_cast<size_t>(c.movies));
        EXPECT_TRUE(near(centreOf(image, rects[0]), 255, 0, 0)) << centreOf(image, rects[0]).name().toStdString();
        if (c.movies == 2) {
            EXPECT_TRUE(near(centreOf(image, rects[1]), 0, 0, 255)) << centreOf(image, rects[1]).name().toStdString();
        }
        // Where no movie goes the frame stays black: the side-by-side layout leaves bands above and below.
        if (c.layout == 0) {
            // A 16:9 movie 960 wide is 540 high, which leaves 540 of the 1080 rows free. Row 20 is
            // close to the top edge, well inside the upper band.
            EXPECT_TRUE(near(image.pixelColor(960, 20), 0, 0, 0));
        }
    }
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

TEST(Render, FailuresLeaveNothingBehind) {
    const auto red = colourMovie("red");
    const auto dir = fixtures::scratchDir("render-failures");
    const auto png = (dir / "still.png").string();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 is expected where a named input or output folder does not exist, 2 where the
    // arguments are refused, including a time that can only be judged against the movie's length.
    const std::vector<Case> cases = {
        {{"--f", (dir / "missing.mp4").string(), "--time", "0", "--out", png}, 1},
        {{"--f", red.string(), "--time", "0", "--out", (dir / "no-such-folder" / "still.png").string()}, 1},
        {{"--f", red.string(), "--time", "-1", "--out", png}, 2},
        {{"--f", red.string(), "--time", "0", "--out", png, "--theme", "3"}, 2},
        {{"--f", red.string(), "--f", red.string(), "--time", "0", "--out", png, "--layout", "5"}, 2},
        {{"--time", "0", "--out", png}, 2},
        // A picture format the name does not say, or one that cannot be written; a time past the end.
        {{"--f", red.string(), "--time", "0", "--out", (dir / "still.txt").string()}, 2},
        {{"--f", red.string(), "--time", "0", "--out", (dir / "still").string()}, 2},
        {{"--f", red.string(), "--time", "999", "--out", png}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kTool, "render"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(fixtures::run(argv), c.status) << c.args[1];
    }
    // All the cases share one folder, so these checks after the loop catch a leftover from any of
    // them. They must come before the JPEG run, which succeeds and writes there.
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_FALSE(std::filesystem::exists(dir / "still.txt"));
    EXPECT_TRUE(hiddenFiles(dir).empty());

    // A .jpg name gets a JPEG picture.
    const auto jpg = (dir / "still.jpg").string();
    ASSERT_EQ(fixtures::run({kTool, "render", "--f", red.string(), "--time", "0", "--out", jpg}), 0);
    const auto bytes = fixtures::readFile(jpg);
    ASSERT_GE(bytes.size(), 3u);
    // JPEG data opens with the bytes FF D8, so a PNG under a .jpg name would fail here.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
}

TEST(Render, TheComposerReusesItsFrameButNeverPaintsOverOneStillHeld) {
    // The movie covers columns 16 to 47 of 64, so x = 32 probes the picture and x = 4 the black
    // margin. The images from plain are exactly 32 by 36, the size of the rectangle.
    ZAVFrameComposer composer(QSize(64, 36), 0, {ZAVRect{16, 0, 32, 36}});
    auto plain = [](QColor colour) {
        QImage image(32, 36, QImage::Format_RGB32);
        image.fill(colour);
        return std::vector<QImage>{image};
    };
    const QImage red = composer.compose(plain(Qt::red), nullptr);
    const QImage blue = composer.compose(plain(Qt::blue), nullptr);
    // Read only after the second compose: had that call painted into the buffer red still holds,
    // this pixel would be blue.
    EXPECT_EQ(red.pixelColor(32, 18), QColor(Qt::red));
    EXPECT_EQ(blue.pixelColor(32, 18), QColor(Qt::blue));
    EXPECT_EQ(blue.pixelColor(4, 18), QColor(Qt::black));
    // Let go of, the frame's buffer is painted again.
    const uchar* bits = nullptr;
    {
        // The result dies at the closing brace, which frees the buffer for reuse. The pointer kept
        // from it is only compared as an address, never read through.
        const QImage first = composer.compose(plain(Qt::green), nullptr);
        bits = first.constBits();
    }
    const QImage again = composer.compose(plain(Qt::red), nullptr);
    EXPECT_EQ(again.constBits(), bits);
    EXPECT_EQ(again.pixelColor(32, 18), QColor(Qt::red));
}

}  // namespace
