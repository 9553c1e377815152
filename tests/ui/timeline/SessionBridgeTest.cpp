// The panel over a real session (no movie open): its buttons reach the session's wrappers, and what the
// session tells its listener comes back into the panel's labels and controls.
#include <QLabel>
#include <gtest/gtest.h>

#include <QTest>

#include "ZAVButton.h"
#include "ZAVTimelineSessionBridge.h"

namespace {

TEST(SessionBridgeTest, AddingThroughThePanelGoesThroughTheSessionAndBack) {
    ZAVController controller;
    controller.setTimelineDuration(60);
    ZAVTimelineSessionBridge* bridge = nullptr;
    std::unique_ptr<ZAVSegmentPanel> panel(ZAVTimelineSessionBridge::makePanel(controller, &bridge));
    ASSERT_NE(bridge, nullptr);
    controller.setListener(bridge);
    panel->resize(1000, 110);
    panel->show();
    EXPECT_EQ(panel->durationTimeTextField()->text(), "00:01:00");

    controller.timeline().setCurrentTime(10);
    QTest::mouseClick(panel->addSlowScreenBtn(), Qt::LeftButton);
    ASSERT_EQ(controller.timeline().slowRegions().size(), 1u);
    // A slow segment lengthens the output; the session said so and the label shows it.
    EXPECT_EQ(panel->durationTimeTextField()->text().toStdString(), controller.durationText());
    EXPECT_NE(panel->durationTimeTextField()->text(), "00:01:00");
    EXPECT_FALSE(panel->addSlowScreenBtn()->isEnabled());
    EXPECT_TRUE(panel->slowDeleteBtn()->isEnabled());
    QTest::mouseClick(panel->slowDeleteBtn(), Qt::LeftButton);
    EXPECT_TRUE(controller.timeline().slowRegions().empty());
    EXPECT_EQ(panel->durationTimeTextField()->text(), "00:01:00");

    // The session keeps the timeline's redraw handler (its other listeners hear of changes too), and
    // the panel still follows a change made elsewhere, e.g. a key's nudge.
    int heard = 0;
    struct Counting : ZAVControllerListener {
        ZAVControllerListener* inner;
        int* heard;
        void timelineChanged() override {
            ++*heard;
            inner->timelineChanged();
        }
        void segmentPanelChanged(const ZAVSegmentPanelState& s) override { inner->segmentPanelChanged(s); }
    } counting;
    counting.inner = bridge;
    counting.heard = &heard;
    controller.setListener(&counting);
    controller.timeline().setCurrentTime(30);
    controller.addSlowRangeClicked();
    EXPECT_GT(heard, 0);
    EXPECT_EQ(controller.timeline().slowRegions().size(), 1u);
    EXPECT_FALSE(panel->addSlowScreenBtn()->isEnabled());
    controller.setListener(nullptr);
}

}  // namespace
