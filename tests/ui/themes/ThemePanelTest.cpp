#include "app/gps/themes/ZAVThemeController.h"
#include "app/ui/themes/ZAVGPSChoiceRow.h"
#include "app/ui/themes/ZAVSelectThemeImageView.h"
#include "app/ui/themes/ZAVThemePanel.h"
#include "app/ui/themes/ZAVThemeThumbnailArt.h"
#include "app/ui/themes/ZAVTitleTextField.h"
#include "tests/ui/AccessibleNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <QLabel>

#include <cstdlib>

namespace {

int numberOfSelected(const ZAVThemePanel& panel) {
    const int i = panel.selection().selectedIndex();
    return i < 0 ? -1 : panel.selection().currentList()[static_cast<size_t>(i)].number;
}

// Every thumbnail is drawn, at its size, and no two of the 32 are the same picture.
TEST(ThemeThumbnails, AllThirtyTwoAreDistinctPictures) {
    std::vector<QImage> images;
    for (int n = 1; n <= 32; ++n) {
        const QImage img = ZAVThemeThumbnailArt::thumbnail(n);
        ASSERT_FALSE(img.isNull()) << n;
        EXPECT_EQ(img.size(), QSize(154, 91));
        for (const auto& other : images) EXPECT_NE(img, other) << n;
        images.push_back(img);
    }
    EXPECT_TRUE(ZAVThemeThumbnailArt::thumbnail(0).isNull());
    EXPECT_TRUE(ZAVThemeThumbnailArt::thumbnail(33).isNull());
    EXPECT_EQ(ZAVThemeThumbnailArt::imageName(14), QStringLiteral("qor_ostrel_thumbnail__014.png"));
}

// Each thumbnail shows every movie its layout takes: at 154 x 91 the four-up grid's fixed meter band of the
// export would leave its cells no height, so the layout is drawn as the export frame shrunk. (With GPS the
// three-movie inset layout's top-left movie lies under the title, as in the export, so only the grid's GPS
// thumbnails are looked at.)
TEST(ThemeThumbnails, EveryMovieOfTheLayoutIsSeen) {
    const QColor skies[] = {QColor(86, 156, 214), QColor(222, 150, 84), QColor(118, 186, 140), QColor(170, 128, 206)};
    for (int count = 1; count <= 4; ++count) {
        auto entries = ZAVThemeSelection::noGPSList(count);
        for (const auto& e : ZAVThemeSelection::gpsList(count))
            if (e.direction == 5) entries.push_back(e);
        for (const auto& e : entries) {
            const QImage img = ZAVThemeThumbnailArt::thumbnail(e.number).convertToFormat(QImage::Format_RGB32);
            for (int movie = 0; movie < count; ++movie) {
                int near = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x) {
                        const QColor c = img.pixelColor(x, y), s = skies[movie];
                        near += std::abs(c.red() - s.red()) + std::abs(c.green() - s.green()) +
                                    std::abs(c.blue() - s.blue()) <
                                60;
                    }
                EXPECT_GT(near, 10) << "theme " << e.number << ", movie " << movie + 1;
            }
        }
    }
}

// Without a GPS movie only the no-GPS list is offered; a click selects and loads the theme.
TEST(ThemePanel, NoGPSListAndClickSelection) {
    ZAVThemePanel panel;
    panel.resize(220, 600);
    panel.show();
    panel.initSelectThemeScrollViewWithNumMovie(2, false);
    EXPECT_FALSE(panel.selection().showsGPSList());
    ASSERT_EQ(panel.thumbnails().size(), 3u);
    EXPECT_FALSE(panel.titleField()->isVisible());
    QSignalSpy applied(&panel, &ZAVThemePanel::themeApplied);
    QTest::mouseClick(panel.thumbnails()[2], Qt::LeftButton);
    EXPECT_EQ(numberOfSelected(panel), 8);
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.at(0).at(1).toInt(), 2);
    EXPECT_EQ(ZAVThemeController::themeController().currentThemeParamLayoutDirection, 2);
    EXPECT_TRUE(panel.thumbnails()[2]->isSelecting());
    EXPECT_FALSE(panel.thumbnails()[0]->isSelecting());
    EXPECT_DOUBLE_EQ(panel.thumbnails()[2]->borderWidth(), 4.0);
    EXPECT_DOUBLE_EQ(panel.thumbnails()[0]->borderWidth(), 2.0);
    EXPECT_EQ(panel.thumbnails()[1]->geometry(), QRect(25, 101, 154, 91));
}

TEST(ThemePanel, WithoutGPSItSaysWhyInPlaceOfTheSwitch) {
    ZAVThemePanel panel;
    panel.resize(220, 600);
    panel.show();
    panel.setNoGPSReasons("Movie 1: no GPS log (.LOG) lies in its folder");
    panel.initSelectThemeScrollViewWithNumMovie(2, false);
    EXPECT_TRUE(panel.noGPSNote()->isVisible());
    EXPECT_FALSE(panel.gpsCheckbox()->isVisible());
    EXPECT_NE(panel.noGPSNote()->text().indexOf("no GPS log"), -1);
    EXPECT_TRUE(accessiblenames::namedOnce(&panel, {panel.noGPSNote()}));
    // With GPS the switch is back and the note goes.
    panel.initSelectThemeScrollViewWithNumMovie(2, true);
    EXPECT_FALSE(panel.noGPSNote()->isVisible());
    EXPECT_TRUE(panel.gpsCheckbox()->isVisible());
}

// 014 (direction 1, style 1), GPS off → 016; GPS on again → 014.
TEST(ThemePanel, GPSSwitchKeepsDirectionAndStyle) {
    ZAVThemePanel panel;
    panel.initSelectThemeScrollViewWithNumMovie(2, true);
    ASSERT_TRUE(panel.selection().showsGPSList());
    ASSERT_EQ(panel.thumbnails().size(), 9u);
    QTest::mouseClick(panel.thumbnails()[4], Qt::LeftButton);
    ASSERT_EQ(numberOfSelected(panel), 14);
    QSignalSpy display(&panel, &ZAVThemePanel::gpsDisplayChanged);
    panel.gpsCheckbox()->click();
    EXPECT_EQ(display.count(), 1);
    EXPECT_FALSE(panel.selection().showsGPSList());
    EXPECT_EQ(numberOfSelected(panel), 16);
    EXPECT_EQ(panel.currentMeterTheme(), 1);
    panel.gpsCheckbox()->click();
    EXPECT_EQ(numberOfSelected(panel), 14);
    // A GPS movie chosen in the layout chooser switches a display that was off back on.
    panel.gpsCheckbox()->click();
    panel.changeGPSMainItem();
    EXPECT_TRUE(panel.isGPSDisplayOn());
    EXPECT_EQ(numberOfSelected(panel), 14);
}

// Down and Up move through the shown list and stop at its ends; a disabled panel ignores them.
TEST(ThemePanel, UpDownKeysStopAtTheEnds) {
    ZAVThemePanel panel;
    panel.initSelectThemeScrollViewWithNumMovie(3, false);
    ASSERT_EQ(numberOfSelected(panel), 20);
    EXPECT_FALSE(panel.keyUpArrow());
    EXPECT_TRUE(panel.keyDownArrow());
    EXPECT_EQ(numberOfSelected(panel), 32);
    EXPECT_FALSE(panel.keyDownArrow());
    EXPECT_EQ(numberOfSelected(panel), 32);
    panel.setEnabled(false);
    EXPECT_FALSE(panel.keyUpArrow());
    EXPECT_EQ(numberOfSelected(panel), 32);
    panel.setEnabled(true);
    EXPECT_TRUE(panel.keyUpArrow());
    EXPECT_EQ(numberOfSelected(panel), 20);
    // A rebuild for another count keeps the kind of theme when it is offered (direction 3 is not
    // offered for four movies: the first entry is taken).
    panel.initSelectThemeScrollViewWithNumMovie(4, false);
    EXPECT_EQ(numberOfSelected(panel), 24);
}

// The list keeps the selection in view: the last of nine GPS thumbnails in a short panel.
TEST(ThemePanel, SelectionScrolledIntoView) {
    ZAVThemePanel panel;
    panel.resize(220, 360);
    panel.show();
    panel.initSelectThemeScrollViewWithNumMovie(2, true);
    for (int i = 0; i < 8; ++i) panel.keyDownArrow();
    ASSERT_EQ(numberOfSelected(panel), 7);
    QWidget* viewport = panel.themeScrollView()->viewport();
    const QRect inViewport(panel.thumbnails().back()->mapTo(viewport, QPoint(0, 0)), panel.thumbnails().back()->size());
    EXPECT_TRUE(viewport->rect().contains(inViewport)) << inViewport.y() << " " << viewport->height();
}

// The title goes to the title layer as typed; an empty title hides it; a too-wide one is refused.
TEST(ThemePanel, TitleFieldWidthRule) {
    auto& tc = ZAVThemeController::themeController();
    ZAVThemePanel panel;
    panel.show();
    panel.initSelectThemeScrollViewWithNumMovie(1, true);
    tc.titleLayer->showTitle = true;
    panel.titleField()->clear();
    tc.titleLayer->updateHidden();
    EXPECT_TRUE(tc.titleLayer->hidden());
    QTest::keyClicks(panel.titleField(), QStringLiteral("A"));
    EXPECT_EQ(tc.titleLayer->title(), QStringLiteral("A"));
    EXPECT_FALSE(tc.titleLayer->hidden());
    // Type until the formatter refuses: the field stops growing and never exceeds the width.
    for (int i = 0; i < 200; ++i) QTest::keyClick(panel.titleField(), Qt::Key_W);
    const QString text = panel.titleField()->text();
    EXPECT_LT(text.size(), 201);
    EXPECT_LE(ZAVTitleFieldFormatter::scaledWidth(text), 1160.0);
    EXPECT_GT(ZAVTitleFieldFormatter::scaledWidth(text + QStringLiteral("W")), 1160.0);
    EXPECT_EQ(tc.titleLayer->title(), text);
}

TEST(GPSChoiceRow, IndexRoundTripAndDisabledCells) {
    ZAVGPSChoiceRow row;
    row.show();
    for (int i : {0, 1, 2}) {
        row.selectGPSWithIndex(i);
        EXPECT_EQ(row.getSelectedGPSIndex(), i);
    }
    row.selectGPSWithIndex(7);
    EXPECT_EQ(row.getSelectedGPSIndex(), 2);
    row.setCellEnabled(1, false);
    EXPECT_FALSE(row.isCellEnabled(1));
    QSignalSpy clicked(&row, &ZAVGPSChoiceRow::choiceClicked);
    QTest::mouseClick(row.cell(0), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(row.cell(1)->accessibleName().isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the program without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
