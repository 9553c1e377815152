// Pictures of the panel for the documentation: written only when OSTREL_SCREENSHOT_DIR names a folder
// (scripts or a person set it); otherwise the test only checks that the panel draws.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ZAVCombobox.h"
#include "ZAVSegmentPanel.h"

namespace {

void save(QWidget& w, const char* name) {
    const QImage img = w.grab().toImage();
    ASSERT_FALSE(img.isNull());
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    ASSERT_TRUE(img.save(QDir(dir).filePath(name)));
}

TEST(Screenshots, EditingPanel) {
    EditorFixture f(95);
    ZAVSegmentPanel panel(f.timeline, f.commands, f.inPoint, f.outPoint);
    panel.resize(1100, 110);
    panel.show();
    panel.setDurationTime(95);
    save(panel, "timeline-empty.png");

    auto choose = [&](const char* listEntry) {
        const auto& entries = f.commands.rateList().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].listEntry == listEntry) f.commands.rateComboboxSelectionDidChange(static_cast<int>(i));
    };
    f.addAt(8, 17);
    auto reverse = f.addAt(55, 70, true);
    f.addAt(30, 41);
    choose("x 4");
    f.addAt(78, 86);
    choose("x 1/2");
    // Select the reverse figure's backward pass, as a click on its middle row does.
    auto* view = panel.timeSlider();
    const auto g = view->interaction().geometry();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      centreOf(*view, g.passRow(g.bodyPressArea(*reverse), 1, g.pressBase(), 8)));
    f.timeline.setCurrentTime(62.4);
    f.commands.updateStatusButtonInSlow();
    panel.setElapsedTime(81);
    panel.setDurationTime(f.timeline.getCurrentDuration());
    panel.refresh();
    save(panel, "timeline-segments.png");

    // The rate list opened from the rate button, drawn under the button as on a screen wide enough for
    // it (the offscreen screen is 800 points wide and would push the list to its left).
    QTest::mouseClick(panel.rateComboboxBtn(), Qt::LeftButton);
    QWidget* popup = panel.rateCombobox()->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect panelRect(panel.mapToGlobal(QPoint(0, 0)), panel.size());
    const QRect popupRect(panel.rateComboboxBtn()->mapToGlobal(QPoint(0, panel.rateComboboxBtn()->height())),
                          popup->size());
    const QRect all = panelRect.united(popupRect);
    QImage canvas(all.size(), QImage::Format_RGB32);
    canvas.fill(QColor(0x2b, 0x2d, 0x33));
    {
        QPainter p(&canvas);
        p.drawImage(panelRect.topLeft() - all.topLeft(), panel.grab().toImage());
        p.drawImage(popupRect.topLeft() - all.topLeft(), popup->grab().toImage());
    }
    panel.rateCombobox()->hidePopup();
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        ASSERT_TRUE(canvas.save(QDir(dir).filePath("timeline-rate-list.png")));
    }
}

}  // namespace
