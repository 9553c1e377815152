/*
 * Checks the track map from projected coordinates down to single pixels. A position list is set on
 * ZAVGPSOpenGLView, which projects the fixes around the centre of the track; setting currentTime
 * and exporting an image then shows which legs count as travelled. Projection and layer frames
 * count y upwards while image pixels count rows downwards, so the pixel tests flip y by hand.
 */
#include "GuiApp.h"

#include "app/gps/themes/ZAVGPSOpenGLView.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// Latitude comes first, and t is compared directly with the map's currentTime.
ZAVGPSPosition fix(double lat, double lon, std::int64_t t, double knots = 10) {
    ZAVGPSPosition p;
    p.latitude = lat;
    p.longtitude = lon;
    p.timeInSecond = t;
    p.meterKnot = knots;
    return p;
}

// Creates the application before each test body, because the views are built inside the bodies.
class Map : public ::testing::Test {
  protected:
    void SetUp() override { ensureGuiApp(); }
};

}  // namespace

TEST_F(Map, ProjectionAndMarkersOfTheTwoFixExample) {
    ZAVGPSOpenGLView map;
    map.setPosList(ZAVGPSPositionList{fix(60, 120, 100), fix(61, 122, 110)});
    const auto& list = *map.posList();
    // Both axes are divided by the larger span, here 2 degrees of longitude. x is the offset from
    // the middle / 2 * 300, giving ±150, and y is the offset / 2 * 260, so ±0.5 degrees give ±65.
    EXPECT_DOUBLE_EQ(list[0].longtitudeInFloat, -150);
    EXPECT_DOUBLE_EQ(list[0].latitudeInFloat, -65);
    EXPECT_DOUBLE_EQ(list[1].longtitudeInFloat, 150);
    EXPECT_DOUBLE_EQ(list[1].latitudeInFloat, 65);
    EXPECT_EQ(map.viewport(), QRect(30, 30, 340, 300));
    map.exportedImage();
    // The viewport's centre is (200, 180), so the first fix lies at (50, 115). The marker starts
    // 20 left of it and 5 above, at (30, 120); the stop marker has the same offset from (350,
    // 245).
    EXPECT_EQ(map.startIndicatorLayer->frame(), QRectF(30, 120, 90, 40));
    EXPECT_EQ(map.startTextLayer->frame(), QRectF(30, 140, 100, 24));
    EXPECT_EQ(map.stopIndicatorLayer->frame(), QRectF(330, 250, 90, 40));
    EXPECT_EQ(map.goalTextLayer->frame(), QRectF(330, 270, 100, 24));
    EXPECT_FALSE(map.startIndicatorLayer->hidden());
}

TEST_F(Map, SpansFillTheirAxis) {
    ZAVGPSOpenGLView map;
    // East-west only: x runs over ±150, y stays 0.
    map.setPosList(ZAVGPSPositionList{fix(30, 0, 0), fix(30, 5, 1), fix(30, 10, 2)});
    EXPECT_DOUBLE_EQ(map.posList()->front().longtitudeInFloat, -150);
    EXPECT_DOUBLE_EQ(map.posList()->back().longtitudeInFloat, 150);
    for (const auto& p : *map.posList()) EXPECT_DOUBLE_EQ(p.latitudeInFloat, 0);
    // Taller than wide: ±130 vertically, less than ±150 across.
    map.setPosList(ZAVGPSPositionList{fix(0, 0, 0), fix(10, 4, 1)});
    // The span is 10 degrees of latitude: 5 / 10 * 260 = 130 upwards and 2 / 10 * 300 = 60 across.
    EXPECT_DOUBLE_EQ(map.posList()->back().latitudeInFloat, 130);
    EXPECT_DOUBLE_EQ(map.posList()->back().longtitudeInFloat, 60);
    // All at one place: span 1, everything at the centre.
    map.setPosList(ZAVGPSPositionList{fix(5, 5, 0), fix(5, 5, 1)});
    EXPECT_DOUBLE_EQ(map.posList()->back().longtitudeInFloat, 0);
}

TEST_F(Map, TravelledPartIsOrangeUpToAndIncludingTheCurrentFix) {
    ZAVGPSOpenGLView map;
    // Three fixes along a line from west to east at times 10, 20, 30.
    map.setPosList(ZAVGPSPositionList{fix(0, 0, 10), fix(0, 5, 20), fix(0, 10, 30)});
    // The middle of each leg: projected x is ±75 around the centre 200, and y = 180 from the
    // bottom is image row 220.
    const QPoint firstLeg(200 - 75, 400 - 180), secondLeg(200 + 75, 400 - 180);
    // Sets the time before drawing, since the colours depend on currentTime at the moment of
    // export.
    auto colourAt = [&](std::int64_t t, QPoint p) {
        map.currentTime = t;
        return map.exportedImage().pixelColor(p);
    };
    auto orange = [](QColor c) { return c.red() == 255 && c.green() > 100 && c.green() < 130 && c.blue() < 10; };
    auto white = [](QColor c) { return c.red() == 255 && c.green() == 255 && c.blue() == 255; };
    // Time 5 is before the first fix, so neither leg has been travelled.
    EXPECT_TRUE(white(colourAt(5, firstLeg)));
    EXPECT_TRUE(white(colourAt(5, secondLeg)));
    EXPECT_TRUE(orange(colourAt(20, firstLeg)));  // end fix exactly at the current time
    EXPECT_TRUE(white(colourAt(20, secondLeg)));
    EXPECT_TRUE(orange(colourAt(99, secondLeg)));
    // The underlay shows beside the line, with its own alpha.
    const QColor under = colourAt(99, firstLeg + QPoint(0, 4));
    // The line is 6 px wide at ratio 1, so a point 4 px off its centre shows the underlay alone.
    EXPECT_NEAR(under.alphaF(), 0.4, 0.02);
}

TEST_F(Map, ScaleOneFixAndExportCopy) {
    ZAVGPSOpenGLView map(QRectF(0, 0, 1000, 800));
    // The ratio is relative to a 500 x 400 design, and viewport and layer frames grow with it: 30
    // becomes 60, 340 becomes 680.
    EXPECT_FLOAT_EQ(map.ratio, 2.0f);
    EXPECT_EQ(map.viewport(), QRect(60, 60, 680, 600));
    EXPECT_EQ(map.iconGPSLayer->frame(), QRectF(760, 80, 240, 120));
    map.setPosList(ZAVGPSPositionList{fix(0, 0, 10), fix(0, 10, 20)});
    map.currentTime = 50;
    // The track's centre line is at row 800 - 2 * 180 = 440, and column 400 is its middle.
    const QImage wide = map.exportedImage();
    // Line 12 px wide at r = 2: opaque orange 5 px off the centre line, only underlay at 8 px.
    EXPECT_EQ(wide.pixelColor(400, 440 + 5).alpha(), 255);
    EXPECT_LT(wide.pixelColor(400, 440 + 8).alpha(), 255);
    EXPECT_GT(wide.pixelColor(400, 440 + 8).alpha(), 0);

    auto copy = map.copyOpenGLViewToExport();
    // The copy goes back to the design size, whatever the size of its source, but keeps the
    // current time.
    EXPECT_EQ(copy->exportedImage().size(), QSize(500, 400));
    EXPECT_EQ(copy->currentTime, 50);

    ZAVGPSOpenGLView single;
    single.setPosList(ZAVGPSPositionList{fix(1, 1, 1)});
    const QImage nothing = single.composedImage();
    EXPECT_TRUE(single.startIndicatorLayer->hidden());
    // A single fix has no leg to draw. It would project to the centre, pixel (200, 220), which has
    // to stay transparent.
    EXPECT_EQ(nothing.pixelColor(200, 220).alpha(), 0);

    auto placed = ZAVGPSOpenGLView::gpsOpenGLViewWithContainerView(QRectF(0, 0, 1920, 1080));
    // The view keeps its design size in a large container; y = 1080 - 400 puts its top edge level
    // with the container's.
    EXPECT_EQ(placed->frame(), QRectF(1520, 680, 500, 400));
}
