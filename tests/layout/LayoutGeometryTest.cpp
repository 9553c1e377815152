/*
 * Checks the arithmetic that places one to four movies in an export frame or a preview area.
 * exportRects and previewLayout take the movies, a layout number and a GPS flag and return one
 * rectangle per movie in the same order; the smaller fit functions place one picture in one
 * container. The y axis points up, so y = 0 is the bottom edge.
 */
#include <gtest/gtest.h>

#include "app/layout/ZAVLayoutGeometry.h"

using namespace ZAVLayoutGeometry;

namespace {
const ZAVLayoutMovie kWide{{1920, 1080}};
const ZAVLayoutMovie kPortrait{{1080, 1920}};

// The tolerance absorbs aspect ratios such as 16:9 that have no exact binary value; the text tells
// which rectangle failed.
void expectRect(const ZAVRect& got, const ZAVRect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 0.01) << what;
    EXPECT_NEAR(got.y, want.y, 0.01) << what;
    EXPECT_NEAR(got.width, want.width, 0.01) << what;
    EXPECT_NEAR(got.height, want.height, 0.01) << what;
}
}  // namespace

TEST(LayoutGeometry, ExportRectanglesOfEveryLayoutAndMovieCount) {
    // One export per row. In the 1280 x 720 grid the band takes 120, leaving two rows of 300; each
    // cell is 300 * 16 / 9 = 533.333 wide, and (1280 - 2 * 533.333) / 2 = 106.667 is the left
    // margin.
    struct Row {
        const char* what;
        std::vector<ZAVLayoutMovie> movies;
        int direction;
        // Insets scale with the frame: layout 6 at 960 wide halves a 480 x 270 inset to 240 x 135.
        // The grid's band does not; it is 120 at heights 720 and 1080 alike.
        double w, h;
        // Matters for the picture in picture: with GPS the inset sits near the top right, at 1920
        // - 40 - 400 = 1480, otherwise flush in the bottom right corner.
        bool gps;
        std::vector<ZAVRect> want;
    } rows[] = {
        {"one movie fills the frame", {kWide}, 2, 1920, 1080, false, {{0, 0, 1920, 1080}}},
        {"side by side", {kWide, kWide}, 0, 1920, 1080, false, {{0, 270, 960, 540}, {960, 270, 960, 540}}},
        {"one above the other", {kWide, kWide}, 1, 1920, 1080, false, {{480, 540, 960, 540}, {480, 0, 960, 540}}},
        {"picture in picture with GPS",
         {kWide, kWide},
         2,
         1920,
         1080,
         true,
         {{0, 0, 1920, 1080}, {1480, 742.5, 400, 225}}},
        {"picture in picture without GPS",
         {kWide, kWide},
         2,
         1920,
         1080,
         false,
         {{0, 0, 1920, 1080}, {1520, 0, 400, 225}}},
        {"portrait in a half cell",
         {kPortrait, kWide},
         0,
         1920,
         1080,
         false,
         {{328.125, 270, 303.75, 540}, {960, 270, 960, 540}}},
        {"three: bottom centre and two on top",
         {kWide, kWide, kWide},
         3,
         1920,
         1080,
         false,
         {{480, 0, 960, 540}, {0, 540, 960, 540}, {960, 540, 960, 540}}},
        {"three: large and two small",
         {kWide, kWide, kWide},
         4,
         1920,
         1080,
         false,
         {{0, 0, 1920, 1080}, {40, 770, 480, 270}, {1400, 770, 480, 270}}},
        {"grid at 1280 x 720 keeps a 120 pixel band",
         {kWide, kWide, kWide, kWide},
         5,
         1280,
         720,
         false,
         {{106.667 + (533.333 - 533.333) / 2, 420, 533.333, 300},
          {640, 420, 533.333, 300},
          {106.667, 120, 533.333, 300},
          {640, 120, 533.333, 300}}},
        {"large and three small, scaled",
         {kWide, kWide, kWide, kWide},
         6,
         960,
         540,
         false,
         {{120, 0, 720, 405}, {120, 405, 240, 135}, {360, 405, 240, 135}, {600, 405, 240, 135}}},
    };
    for (const auto& r : rows) {
        auto got = exportRects(r.movies, r.direction, r.w, r.h, r.gps);
        // Has to stop the test on a mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(got.size(), r.want.size()) << r.what;
        for (size_t i = 0; i < got.size(); ++i)
            expectRect(got[i], r.want[i], std::string(r.what) + " #" + std::to_string(i));
    }
}

TEST(LayoutGeometry, DirectionsThatDoNotFitTheCountDrawNothing) {
    // A layout meant for another number of movies, or an unknown number such as 9, gives an empty
    // list and not a partial one.
    EXPECT_TRUE(exportRects({kWide, kWide, kWide}, 0, 1920, 1080, false).empty());
    EXPECT_TRUE(exportRects({kWide, kWide, kWide, kWide}, 2, 1920, 1080, true).empty());
    EXPECT_TRUE(exportRects({kWide, kWide}, 5, 1920, 1080, true).empty());
    EXPECT_TRUE(exportRects({kWide, kWide}, 9, 1920, 1080, true).empty());
}

TEST(LayoutGeometry, FitRules) {
    // A 9:16 picture 540 high is 303.75 wide, which leaves (960 - 303.75) / 2 = 328.125 on each
    // side.
    expectRect(rectangleInContainer({0, 0, 960, 540}, 9.0f / 16.0f, false, false), {328.125, 0, 303.75, 540},
               "centred");
    // The last flag moves the spare width to the left: 960 - 303.75 = 656.25.
    expectRect(rectangleInContainer({0, 0, 960, 540}, 9.0f / 16.0f, false, true), {656.25, 0, 303.75, 540}, "right");
    // The third argument drops the picture to the bottom; centred it would start at (370 - 225) /
    // 2 = 72.5.
    expectRect(rectangleInContainer({0, 0, 400, 370}, 16.0f / 9.0f, true, false), {0, 0, 400, 225}, "bottom");
    // Here the container's origin is added: 10 + (160 - 120) / 2 = 30.
    expectRect(fitRect({0, 0, 4, 3}, {10, 10, 160, 90}), {30, 10, 120, 90}, "fitRect");
    // In the container's own coordinates: its origin is not added.
    expectRect(getMovieExportFrameInContainer({100, 100, 1000, 1000}, 16.0f / 9.0f), {0, 218.75, 1000, 562.5}, "16:9");
}

TEST(LayoutGeometry, PreviewCellsAndBorders) {
    // P is the largest 16:9 area centred in the preview, so (1200 - 1080) / 2 = 60 is left above
    // and below it.
    const ZAVRect area{0, 0, 1920, 1200};  // P = (0, 60, 1920, 1080)
    auto side = previewLayout({kWide, kWide}, 0, area, false);
    expectRect(side.themeFrame, {0, 60, 1920, 1080}, "P");
    // The cell is centred within P, 270 up, and P itself starts at 60.
    expectRect(side.views[0].frame, {0, 330, 960, 540}, "left half");
    EXPECT_EQ(side.views[1].borderWidth, 0);

    auto pip = previewLayout({kWide, kWide}, 2, area, true);
    // 815 is 1080 - 40 - 225, an inset 40 from the top and right edges of P.
    expectRect(pip.views[1].frame, {1480, 60 + 815, 400, 225}, "pip top-right corner at 1880, 1040");
    EXPECT_DOUBLE_EQ(pip.views[1].borderWidth, 2.0);
    EXPECT_TRUE(pip.views[1].raised);
    auto pipNoGps = previewLayout({kWide, kWide}, 2, area, false);
    expectRect(pipNoGps.views[1].frame, {1520, 60, 400, 225}, "pip on the bottom right");

    auto grid = previewLayout({kWide, kWide, kWide, kWide}, 5, area, true);
    // Above the 120 band each row is (1080 - 120) / 2 = 480 high, and 480 * 16 / 9 = 853.333 wide.
    expectRect(grid.views[2].frame, {106.667, 60 + 120, 853.333, 480}, "bottom left above the band");

    auto single = previewLayout({kPortrait}, 2, {0, 0, 800, 600}, true);
    // A single movie is fitted to the whole area and not to a 16:9 part of it: 600 * 9 / 16 =
    // 337.5 wide, with 231.25 on each side.
    expectRect(single.views[0].frame, {231.25, 0, 337.5, 600}, "one movie fits the area");
    expectRect(single.themeFrame, single.views[0].frame, "theme over the player view");
}
