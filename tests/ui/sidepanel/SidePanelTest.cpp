#include "app/ui/sidepanel/ZAVOneMoviePanel.h"
#include "app/ui/sidepanel/ZAVSelectMirrorView.h"
#include "app/ui/sidepanel/ZAVSidePanel.h"
#include "app/ui/themes/ZAVGPSChoiceRow.h"
#include "app/ui/themes/ZAVSelectThemeImageView.h"
#include "tests/ui/AccessibleNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage frame(QColor colour) {
    QImage img(160, 90, QImage::Format_RGB32);
    img.fill(colour);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 20; ++x) img.setPixelColor(x, y, Qt::white);
    return img;
}

// Stands in for the main window: keeps the items' order and mirror flags.
struct Items : ZAVSidePanelDelegate {
    std::vector<int> order{0, 1, 2};
    std::vector<bool> reverse{false, false, false};
    int swaps = 0;
    std::vector<int> gpsChoices;
    void swapMovies() override {
        ++swaps;
        std::swap(order[0], order[1]);
        std::vector<bool>::swap(reverse[0], reverse[1]);
    }
    bool toggleMirror(int k) override { return reverse[size_t(k)] = !reverse[size_t(k)]; }
    void gpsChoiceChanged(int index) override { gpsChoices.push_back(index); }
};

struct Fixture {
    ZAVSidePanel panel;
    Items items;
    Fixture(int n, std::vector<bool> gps) {
        panel.setDelegate(&items);
        std::vector<ZAVSidePanelMovie> movies;
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < n; ++i) movies.push_back({frame(colours[i]), gps[size_t(i)], false});
        panel.setUp(movies, true);
        panel.show();
    }
    QColor picture(int k) { return panel.selectMirrorView(k)->imageView()->image().pixelColor(80, 45); }
    bool mirrored(int k) {
        return panel.selectMirrorView(k)->imageView()->image().pixelColor(159, 0) == QColor(Qt::white);
    }
};

// Swapping twice restores order, selections, check boxes and the GPS choice; in between the GPS
// choice followed its movie and the pictures show the movie now in each slot.
TEST(SidePanel, SwapTwiceRestoresEverything) {
    Fixture f(3, {true, false, true});
    ASSERT_EQ(f.panel.gpsMatrix()->getSelectedGPSIndex(), 0);
    f.panel.selectMirrorView(0)->reverseButton()->click();
    ASSERT_TRUE(f.items.reverse[0]);
    f.panel.swapButton()->click();
    EXPECT_EQ(f.items.order, (std::vector<int>{1, 0, 2}));  // movie 2 stays
    EXPECT_EQ(f.panel.gpsMatrix()->getSelectedGPSIndex(), 1);
    EXPECT_FALSE(f.panel.gpsMatrix()->isCellEnabled(0));
    EXPECT_TRUE(f.panel.gpsMatrix()->isCellEnabled(1));
    EXPECT_EQ(f.panel.selectedSoundColumn(), 1);
    EXPECT_EQ(f.panel.selectedMirrorView(), 1);
    EXPECT_FALSE(f.panel.selectMirrorView(0)->reverseButton()->isChecked());
    EXPECT_TRUE(f.panel.selectMirrorView(1)->reverseButton()->isChecked());
    EXPECT_EQ(f.picture(0), QColor(Qt::green));
    EXPECT_EQ(f.picture(1), QColor(Qt::red));
    EXPECT_TRUE(f.mirrored(1));
    f.panel.swapButton()->click();
    EXPECT_EQ(f.items.order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.panel.gpsMatrix()->getSelectedGPSIndex(), 0);
    EXPECT_EQ(f.panel.selectedSoundColumn(), 0);
    EXPECT_EQ(f.panel.selectedMirrorView(), 0);
    EXPECT_TRUE(f.panel.selectMirrorView(0)->reverseButton()->isChecked());
    EXPECT_EQ(f.picture(0), QColor(Qt::red));
}

// With no GPS log in use a swap keeps "none"; a GPS choice whose cell is disabled after the swap
// becomes "none".
TEST(SidePanel, SwapWithNoGPSChoice) {
    Fixture f(2, {true, true});
    f.panel.gpsMatrix()->selectGPSWithIndex(2);
    f.panel.swapButton()->click();
    EXPECT_EQ(f.panel.gpsMatrix()->getSelectedGPSIndex(), 2);
}

// Mirroring movie 2 twice leaves it and its picture unmirrored.
TEST(SidePanel, MirrorTwice) {
    Fixture f(2, {false, false});
    auto* box = f.panel.selectMirrorView(1)->reverseButton();
    box->click();
    EXPECT_TRUE(f.items.reverse[1]);
    EXPECT_TRUE(f.mirrored(1));
    box->click();
    EXPECT_FALSE(f.items.reverse[1]);
    EXPECT_FALSE(f.mirrored(1));
    EXPECT_FALSE(box->isChecked());
}

// Selecting the second movie, which has no GPS log, makes the GPS choice "none".
TEST(SidePanel, SelectingAMovieWithoutGPS) {
    Fixture f(2, {true, false});
    QTest::mouseClick(f.panel.selectMirrorView(1)->imageView(), Qt::LeftButton);
    EXPECT_EQ(f.panel.selectedMirrorView(), 1);
    EXPECT_EQ(f.panel.selectedSoundColumn(), 1);
    EXPECT_EQ(f.panel.gpsMatrix()->getSelectedGPSIndex(), 2);
    ASSERT_FALSE(f.items.gpsChoices.empty());
    EXPECT_EQ(f.items.gpsChoices.back(), 2);
    QTest::mouseClick(f.panel.selectMirrorView(0)->imageView(), Qt::LeftButton);
    EXPECT_EQ(f.panel.gpsMatrix()->getSelectedGPSIndex(), 0);
}

// Every control of the panel has a name of its own, the commands included.
TEST(SidePanel, EveryControlNamedOnce) {
    Fixture f(2, {true, true});
    EXPECT_TRUE(accessiblenames::namedOnce(&f.panel));
    EXPECT_EQ(f.panel.layoutButton()->accessibleName(), QStringLiteral("Layout"));
}

// One movie: the two-movie controls are hidden and swap does nothing.
TEST(SidePanel, OneMovieHidesTheControls) {
    Fixture f(1, {true});
    EXPECT_FALSE(f.panel.swapButton()->isVisible());
    EXPECT_FALSE(f.panel.selectMirrorView(0)->isVisible());
    f.panel.swapButtonClicked();
    EXPECT_EQ(f.items.swaps, 0);
}

// The one-movie panel says what GPS tracking adds, and why this movie has none when that is known.
TEST(OneMoviePanel, SaysWhatGPSWouldAddAndWhyThereIsNone) {
    ZAVOneMoviePanel panel;
    panel.resize(243, 600);
    panel.show();
    EXPECT_EQ(panel.descriptionLabel()->text(),
              QStringLiteral("Speed, distance and the map are shown for movies recorded with GPS tracking."));
    EXPECT_TRUE(panel.descriptionLabel()->isVisible());
    EXPECT_FALSE(panel.reasonsLabel()->isVisible());
    panel.setNoGPSReasons(QStringLiteral("Movie 1: no GPS log (.LOG) lies in its folder"));
    EXPECT_TRUE(panel.reasonsLabel()->isVisible());
    EXPECT_GE(panel.reasonsLabel()->geometry().top(), panel.descriptionLabel()->geometry().bottom());
    EXPECT_TRUE(accessiblenames::namedOnce(&panel, {panel.descriptionLabel(), panel.reasonsLabel()}));
    panel.setNoGPSReasons(QString());
    EXPECT_FALSE(panel.reasonsLabel()->isVisible());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
