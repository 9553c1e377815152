/*
 * Checks the speed and statistics overlay: gauge frames, text, placement, export copies and
 * finally rendered pixels. ZAVThemeController owns the layers; loadThemeType picks a theme and a
 * row (0) or column (1) arrangement, and updateThemeLayout then scales and places everything
 * inside a video area. Expected positions come from a 1920 wide design whose y axis points up, so
 * they can be read off directly at that width and have to be scaled at others.
 */
#include "GuiApp.h"

#include "app/gps/themes/ZAVThemeController.h"
#include "app/resources/ZAVArtwork.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// Fonts and images are used by the layers, so the application has to exist before a test builds
// them.
class Themes : public ::testing::Test {
  protected:
    void SetUp() override { ensureGuiApp(); }
};

// Rounds to one decimal so that scaled thirds such as 950.666... can be compared exactly.
QRectF rounded(const QRectF& r) {
    auto q = [](double x) { return std::round(x * 10) / 10; };
    return QRectF(q(r.x()), q(r.y()), q(r.width()), q(r.height()));
}

}  // namespace

TEST_F(Themes, VelocimeterFrameFollowsSpeedOverTheTrackMaximum) {
    struct Case {
        int type;
        float max, speed;
        int frame;
        const char* text;
    };
    // The frame is speed / maximum times the last frame, rounded down and capped: for type 0, 79.9
    // / 80 * 60 = 59.9 gives 59, and 500 gives 60. A maximum of 0 gives frame 0, and a negative
    // speed shows "--". The 1e30 row needs the cap before any conversion to int, which could not
    // hold the uncapped value.
    const Case cases[] = {
        {0, 0, 55, 0, "55.0"},     {0, 0, -1, 0, "--"},
        {0, 80, 40, 30, "40.0"},   {0, 80, 79.9f, 59, "79.9"},
        {0, 80, 80, 60, "80.0"},   {0, 80, 500, 60, "500.0"},
        {0, 80, -1, 0, "--"},      {1, 30, 15, 15, "15.0"},
        {2, 50, 24.9f, 2, "24.9"}, {2, 50, 1e30f, 6, "1000000015047466219876688855040.0"},
    };
    for (const auto& c : cases) {
        // A new layer for each case, so no maximum or speed is carried over from the row before.
        auto v = ZAVThemeVelocimeterLayer::getNewLayer();
        v->updateThemeType(c.type, 0);
        v->setMaxSpeed(c.max);
        v->setSpeed(c.speed);
        EXPECT_EQ(v->frameIndex(), c.frame) << c.type << " " << c.max << " " << c.speed;
        EXPECT_EQ(v->paramValueLayer->string(), QString::fromLatin1(c.text));
        EXPECT_FALSE(v->meterThemeLayer->contents().isNull());
    }
    auto other = ZAVThemeVelocimeterLayer::getNewLayer();
    other->updateThemeType(3, 0);
    other->setMaxSpeed(10);
    other->setSpeed(5);
    // Type 3 has no gauge picture, so the layer stays empty even with a valid speed and maximum.
    EXPECT_TRUE(other->meterThemeLayer->contents().isNull());
}

TEST_F(Themes, VelocimeterLayoutAndUnitSizes) {
    auto v = ZAVThemeVelocimeterLayer::getNewLayer();
    v->updateThemeType(0, 0);
    v->setFrame(QRectF(0, 0, 1920, 317));
    // 1920 x 317 is the design size of the row arrangement, so the frames are the plain design
    // numbers.
    EXPECT_EQ(v->meterThemeLayer->frame(), QRectF(31, 54, 400, 200));
    EXPECT_EQ(v->paramUnitLayer->frame(), QRectF(278, 51, 105, 47));
    // Column arrangement: 500 reference units wide.
    v->updateThemeType(1, 1);
    v->setFrame(QRectF(0, 0, 250, 158.5));
    // 250 is half of the 500 units, so a 210 x 260 gauge at (61, 9) is halved. The background
    // picture checked next keeps its full 500 width.
    EXPECT_EQ(v->meterThemeLayer->frame(), QRectF(30.5, 4.5, 105, 130));
    EXPECT_EQ(v->backgroundMeterLayer->contents().width(), 500);

    struct Case {
        int type;
        const char* unit;
        double size;
    };
    // Longer units get a smaller font, with limits that depend on the type: in type 0, five
    // letters take 38 and six drop to 26.
    const Case cases[] = {{0, "km/h", 40},  {0, "abcde", 38}, {0, "abcdef", 26}, {1, "mph", 30},
                          {1, "abcde", 28}, {2, "abcd", 38},  {2, "abcde", 36}};
    for (const auto& c : cases) {
        auto w = ZAVThemeVelocimeterLayer::getNewLayer();
        // The unit is set before the type and the frame, so the size must still come out right for
        // a type chosen later.
        w->setSpeedUnit(QString::fromLatin1(c.unit));
        w->updateThemeType(c.type, 0);
        w->setFrame(QRectF(0, 0, 1920, 317));
        EXPECT_DOUBLE_EQ(w->paramUnitLayer->fontSize(), c.size) << c.type << " " << c.unit;
    }
}

TEST_F(Themes, PlacementOfRowAndColumnArrangements) {
    ZAVThemeController theme;
    theme.parentLayer = ZAVLayer::layer();
    theme.titleLayer->setTitle(QStringLiteral("Ride"));
    theme.loadThemeType(0, 0);
    theme.updateThemeLayout(QRectF(0, 0, 1280, 720), true);
    // 1280 / 1920 is 2/3, so the design box (1426, 0, 320, 120) becomes (950.7, 0, 213.3, 80).
    EXPECT_EQ(rounded(theme.distanceLayer->frame()), QRectF(950.7, 0, 213.3, 80));
    EXPECT_EQ(theme.parentLayer->sublayers().size(), 9u);
    // This theme uses the combined date and time box in place of the two separate ones; the column
    // theme below does the reverse.
    EXPECT_TRUE(theme.timeLayer->hidden());
    EXPECT_TRUE(theme.dateTimeLayer->hidden());
    EXPECT_FALSE(theme.dateTimeDateTakenLayer->hidden());
    EXPECT_FALSE(theme.titleLayer->hidden());

    theme.loadThemeType(2, 1);
    theme.updateThemeLayout(QRectF(100, 50, 1920, 1080), true);
    // At design scale only the area's origin is added: 467 + 50 = 517 here, and 1520 + 100 = 1620
    // for the time box.
    EXPECT_EQ(theme.averageSpeedLayer->frame(), QRectF(100, 517, 320, 120));
    EXPECT_EQ(theme.timeLayer->frame(), QRectF(1620, 50, 320, 120));
    EXPECT_EQ(theme.velocimeterLayer->frame(), QRectF(100, 50, 500, 317));
    EXPECT_TRUE(theme.dateTimeDateTakenLayer->hidden());
    EXPECT_TRUE(theme.averageSpeedLayer->backgroundLayer->hidden());  // column boxes have no plate

    // Without GPS every meter is hidden and the velocimeter has no size.
    theme.updateThemeLayout(QRectF(0, 0, 1920, 1080), false);
    for (const auto& layer : {theme.averageSpeedLayer, theme.distanceLayer, theme.durationTimeLayer,
                              theme.totalTimeLayer, theme.timeLayer, theme.dateTimeLayer})
        EXPECT_TRUE(layer->hidden());
    // The title still holds "Ride", so here it is the missing GPS that hides it, not an empty
    // text.
    EXPECT_TRUE(theme.titleLayer->hidden());
    EXPECT_TRUE(theme.velocimeterLayer->frame().isEmpty());
    // Layers are added once however often the layout runs.
    EXPECT_EQ(theme.parentLayer->sublayers().size(), 9u);
}

TEST_F(Themes, TitleShowsOnlyWithTextAndRefusesWhatDoesNotFit) {
    ZAVThemeController theme;
    theme.loadThemeType(1, 0);
    theme.updateThemeLayout(QRectF(0, 0, 1920, 1080), true);
    EXPECT_TRUE(theme.titleLayer->hidden());
    theme.titleLayer->setTitle(QStringLiteral("A"));
    // Setting the text is enough to show the title; no second layout pass is needed.
    EXPECT_FALSE(theme.titleLayer->hidden());
    const auto& f = theme.titleLayer->titleFormatter;
    EXPECT_TRUE(f.isPartialStringValid(QStringLiteral("Morning ride along the coast")));
    // 200 wide letters cannot fit the title, while the ordinary sentence above does.
    EXPECT_FALSE(f.isPartialStringValid(QString(200, QChar('W'))));
    EXPECT_FALSE(theme.titleLayer->backgroundLayer->contents().isNull());
}

TEST_F(Themes, ExportCopiesKeepTextsTypeAndLayout) {
    ZAVThemeController theme;
    theme.loadThemeType(0, 0);
    theme.updateThemeLayout(QRectF(0, 0, 1920, 1080), true);
    theme.averageSpeedLayer->setParameterValue(QStringLiteral("23.4 km/h"));
    theme.velocimeterLayer->setMaxSpeed(80);
    theme.velocimeterLayer->setSpeed(40);
    // The copy comes back as a base layer pointer and the cast is unchecked, so each layer type
    // must return a copy of its own type.
    auto box = std::static_pointer_cast<ZAVThemeParamLayer>(theme.averageSpeedLayer->copyLayerToExport());
    EXPECT_EQ(box->paramValueLayer->string(), QStringLiteral("23.4 km/h"));
    EXPECT_EQ(box->paramValueLayer->fontSize(), theme.averageSpeedLayer->paramValueLayer->fontSize());
    EXPECT_EQ(box->paramValueLayer->fontName(), QStringLiteral("HelveticaNeue"));
    auto meter = std::static_pointer_cast<ZAVThemeVelocimeterLayer>(theme.velocimeterLayer->copyLayerToExport());
    // 40 / 80 * 60 = 30, which comes out only if both speed and maximum reached the copy.
    EXPECT_EQ(meter->frameIndex(), 30);
    EXPECT_EQ(meter->frame(), theme.velocimeterLayer->frame());
}

TEST_F(Themes, RenderedOverlayIsWhereThePlacementSaysAndGaugeFollowsSpeed) {
    ZAVThemeController theme;
    theme.parentLayer = ZAVLayer::layer();
    theme.parentLayer->setFrame(QRectF(0, 0, 1920, 1080));
    // A known opaque grey lets the test tell pixels the overlay darkened from pixels it left
    // alone.
    theme.parentLayer->setBackgroundColor(QColor(128, 128, 128));  // mid grey footage
    theme.loadThemeType(0, 0);
    theme.updateThemeLayout(QRectF(0, 0, 1920, 1080), true);
    theme.velocimeterLayer->setMaxSpeed(80);
    // Changes the speed on the shared theme and draws into a new image, so each picture shows only
    // its own speed.
    auto render = [&](float speed) {
        theme.velocimeterLayer->setSpeed(speed);
        QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        renderLayerTree(*theme.parentLayer, img);
        return img;
    };
    // A point on the gauge's ring near its right end (design 31+200+170, y 54 up → top-left rows).
    const QPoint lowEnd(31 + 200 - 170, 1080 - 54 - 15), highEnd(31 + 200 + 170, 1080 - 54 - 15);
    // A tenth of the maximum and the full maximum. The ring's left end, pixel (61, 1011), must
    // already be lit at the low speed, and its right end, (401, 1011), only at the high one.
    const QImage slow = render(8), fast = render(80);
    // Lit parts of the ring are strong in red and weak in blue, which grey footage at 128 can
    // never match.
    auto warm = [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 120; };
    EXPECT_TRUE(warm(slow.pixel(lowEnd)));
    EXPECT_FALSE(warm(slow.pixel(highEnd)));
    EXPECT_TRUE(warm(fast.pixel(highEnd)));
    // The statistics row darkens the footage behind the boxes; above the meters it stays as it was.
    EXPECT_LT(qGreen(fast.pixel(1500, 1080 - 10)), 128);
    // Row 500 is 580 units above the bottom, clear of the 317 high meter row, so the grey must be
    // exact.
    EXPECT_EQ(fast.pixel(1500, 500), qRgb(128, 128, 128));
}
