#include "app/ui/map/ZAVGPSMapWindow.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

ZAVGPSPositionList twoFixes() {
    ZAVGPSPosition a, b;
    a.latitude = 60;
    a.longtitude = 120;
    a.timeInSecond = 100;
    b.latitude = 61;
    b.longtitude = 122;
    b.timeInSecond = 110;
    return {a, b};
}

// Orange where travelled: probe the middle of the line in the map's picture.
QColor middleOfTrack(ZAVGPSMapWindow& map) {
    const QImage img = map.grab().toImage();
    const QPointF mid = map.gpsOpenGLView().viewPoint(0, 0);  // the centre of the two fixes
    return img.pixelColor(QPoint(int(mid.x()), img.height() - 1 - int(mid.y())));
}

// The placement rule over a 1920 × 1080 player area, a letter-boxed one and direction 1.
TEST(MapWindow, PlacementFollowsTheRule) {
    struct Case {
        QSize area;
        int direction;
        QRect frame;
    } cases[] = {
        {{1920, 1080}, 0, {1420, 560, 500, 400}},
        {{1920, 1080}, 1, {1420, 0, 500, 400}},
        {{960, 540}, 2, {710, 280, 250, 200}},
        // Taller than 16:9: the picture is centred vertically (y = 90 from the bottom).
        {{960, 720}, 0, {710, 370, 250, 200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZAVGPSMapWindow::mapFrameInPlayerArea(c.area, c.direction), c.frame) << c.direction;
}

// Shown over the player area, resized with it (the drawing scale follows), hidden when GPS is off.
TEST(MapWindow, ResizesWithThePlayerAreaAndFollowsTheTime) {
    QWidget area;
    area.resize(960, 540);
    area.setStyleSheet(QStringLiteral("background: black;"));
    ZAVGPSMapWindow map(&area);
    map.setPosList(twoFixes());
    map.updatePlacement(true);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_TRUE(map.isVisible());
    EXPECT_EQ(map.geometry(), QRect(710, 280, 250, 200));
    EXPECT_FLOAT_EQ(map.gpsOpenGLView().ratio, 0.5f);

    map.setCurrentTime(50);  // before the first fix: all white
    QColor c = middleOfTrack(map);
    EXPECT_GT(c.blue(), 200) << c.name().toStdString();
    map.setCurrentTime(110);  // the last fix reached: orange
    c = middleOfTrack(map);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.blue(), 60) << c.name().toStdString();
    const int draws = map.drawCount();
    map.setCurrentTime(110);
    map.repaint();
    EXPECT_EQ(map.drawCount(), draws);  // the same instant is not drawn again

    area.resize(1920, 1080);
    QCoreApplication::processEvents();
    EXPECT_EQ(map.geometry(), QRect(1420, 560, 500, 400));
    EXPECT_FLOAT_EQ(map.gpsOpenGLView().ratio, 1.0f);
    map.setThemeParamLayout(1);
    EXPECT_EQ(map.geometry(), QRect(1420, 0, 500, 400));

    map.updatePlacement(false);
    EXPECT_FALSE(map.isVisible());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
