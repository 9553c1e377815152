// Pictures of the panel for the documentation: written only when OSTREL_SCREENSHOT_DIR names a folder
// (scripts or a person set it); otherwise the test only checks that the panel draws.
#include <QDir>
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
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
}

}  // namespace
