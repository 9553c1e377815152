// The editing panel: its buttons, time fields and rate drop-down driven by real clicks and key presses,
// and what it then shows (enabled controls, rate button, in and out points).
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ZAVButton.h"
#include "ZAVCombobox.h"
#include "ZAVSegmentPanel.h"
#include "ZAVTimeControl.h"

namespace {

struct SegmentPanelTest : ::testing::Test {
    EditorFixture f;
    ZAVSegmentPanel panel{f.timeline, f.commands, f.inPoint, f.outPoint};

    SegmentPanelTest() {
        panel.resize(1000, 110);
        panel.show();
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }
    int rateIndex(const std::string& listEntry) {
        return panel.rateCombobox()->findText(QString::fromStdString(listEntry));
    }
    // Types into one field of a time control and ends the edit with Return.
    void type(ZAVTimeControl* control, int tag, const QString& text) {
        QLineEdit* field = control->field(tag);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    QString fields(ZAVTimeControl* c) {
        return c->field(0)->text() + ":" + c->field(1)->text() + ":" + c->field(2)->text() + ":" + c->field(3)->text();
    }
};

TEST_F(SegmentPanelTest, AddingASlowSegmentShowsItAndDisablesAddingAtThePlayHead) {
    f.timeline.setCurrentTime(5);
    panel.refresh();
    EXPECT_TRUE(panel.addSlowScreenBtn()->isEnabled());
    EXPECT_FALSE(panel.slowDeleteBtn()->isEnabled());
    EXPECT_FALSE(panel.inSlowView()->field(0)->isReadOnly() == false);

    click(panel.addSlowScreenBtn());
    ASSERT_EQ(f.timeline.slowRegions().size(), 1u);
    auto s = f.timeline.currentSlowObject();
    EXPECT_DOUBLE_EQ(s->startSlowTime(), 5);
    // The play head sits on the new segment's start, bounds included: no second add there.
    EXPECT_FALSE(panel.addSlowScreenBtn()->isEnabled());
    EXPECT_FALSE(panel.playBackButton()->isEnabled());
    EXPECT_TRUE(panel.slowDeleteBtn()->isEnabled());
    EXPECT_TRUE(panel.rateComboboxBtn()->isEnabled());
    EXPECT_EQ(panel.rateComboboxBtn()->valueText(), QString::fromStdString(s->rateStr()));
    EXPECT_EQ(fields(panel.inSlowView()), "00:00:05:00");
    EXPECT_FALSE(panel.inSlowView()->field(0)->isReadOnly());
    EXPECT_EQ(panel.addSlowScreenBtn()->currentFace(), "disable");

    // At the very end of the timeline neither add button works.
    f.timeline.setCurrentTime(60);
    f.commands.updateStatusButtonInSlow();
    panel.refresh();
    EXPECT_FALSE(panel.addSlowScreenBtn()->isEnabled());
}

TEST_F(SegmentPanelTest, DeletingTheLastSegmentZeroesTheTimesAndEnablesAdding) {
    f.timeline.setCurrentTime(12.5);
    click(panel.addSlowScreenBtn());
    ASSERT_EQ(f.timeline.slowRegions().size(), 1u);
    EXPECT_NE(fields(panel.outSlowView()), "00:00:00:00");
    click(panel.slowDeleteBtn());
    EXPECT_TRUE(f.timeline.slowRegions().empty());
    EXPECT_EQ(fields(panel.inSlowView()), "00:00:00:00");
    EXPECT_EQ(fields(panel.outSlowView()), "00:00:00:00");
    EXPECT_TRUE(panel.addSlowScreenBtn()->isEnabled());
    EXPECT_FALSE(panel.slowDeleteBtn()->isEnabled());
    EXPECT_FALSE(panel.inLeftButton()->isEnabled());
}

TEST_F(SegmentPanelTest, NudgesMoveOneFrameAndRefuseAOneFrameSegment) {
    f.timeline.setCurrentTime(10);
    click(panel.addSlowScreenBtn());
    auto s = f.timeline.currentSlowObject();
    const double end = s->endSlowTime();
    click(panel.outRightButton());
    EXPECT_NEAR(s->endSlowTime(), end + 1.0 / 30, 1e-9);
    click(panel.inLeftButton());
    EXPECT_NEAR(s->startSlowTime(), 10 - 1.0 / 30, 1e-9);
    EXPECT_EQ(fields(panel.inSlowView()), "00:00:09:29");
    // Squeezed to one frame, the in point cannot move right any more.
    s->setStartSlowTime(s->endSlowTime() - 1.0 / 30);
    f.timeline.update();
    const double start = s->startSlowTime();
    click(panel.inRightButton());
    EXPECT_DOUBLE_EQ(s->startSlowTime(), start);
}

TEST_F(SegmentPanelTest, ChoosingARateForTheBackwardPassChangesOnlyThatPass) {
    f.timeline.setCurrentTime(10);
    click(panel.playBackButton());
    auto r = f.timeline.currentSlowObject();
    ASSERT_TRUE(r->isPlayBack());
    // Select the middle row with a real press on the timeline.
    auto* view = panel.timeSlider();
    const auto g = view->interaction().geometry();
    const QPoint middle = centreOf(*view, g.passRow(g.bodyPressArea(*r), 1, g.pressBase(), 8));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_EQ(f.timeline.mouseStatusReverse(), kZAVMouseSecondPass);
    const std::string firstBefore = r->slowAndReverseList()[0]->rateStr();
    const std::string thirdBefore = r->slowAndReverseList()[2]->rateStr();

    // The rate button opens the drop-down; choosing an entry is the drop-down's activation.
    click(panel.rateComboboxBtn());
    EXPECT_TRUE(panel.rateCombobox()->view()->isVisible());
    // It opens on the rate of the selected pass.
    EXPECT_EQ(panel.rateCombobox()->currentText().remove(' ').toStdString(), r->slowAndReverseList()[1]->rateStr());
    const int quarter = rateIndex("x 1/4");
    ASSERT_GE(quarter, 0);
    panel.rateCombobox()->hidePopup();
    emit panel.rateCombobox()->activated(quarter);

    EXPECT_EQ(r->slowAndReverseList()[1]->rateStr(), "x1/4");
    EXPECT_EQ(r->slowAndReverseList()[0]->rateStr(), firstBefore);
    EXPECT_EQ(r->slowAndReverseList()[2]->rateStr(), thirdBefore);
    EXPECT_EQ(panel.rateComboboxBtn()->valueText(), "x1/4");
    EXPECT_EQ(panel.rateComboboxBtn()->titleText(), "Reverse");
}

TEST_F(SegmentPanelTest, TypedTimesAreCheckedByTheFieldAndByTheSegment) {
    f.timeline.setCurrentTime(10);
    click(panel.addSlowScreenBtn());
    auto s = f.timeline.currentSlowObject();
    ZAVTimeControl* in = panel.inSlowView();
    ZAVTimeControl* out = panel.outSlowView();

    ASSERT_EQ(fields(out), "00:00:11:29");
    // "12x" in the seconds of the out point reads as 12 and is applied.
    type(out, ZAVTimeControlModel::Second, "12x");
    EXPECT_EQ(fields(out), "00:00:12:29");
    type(out, ZAVTimeControlModel::Frame, "0");
    EXPECT_EQ(fields(out), "00:00:12:00");
    EXPECT_DOUBLE_EQ(s->endSlowTime(), 12);
    // "24" hours is no hour: all four fields revert.
    type(in, ZAVTimeControlModel::Hour, "24");
    EXPECT_EQ(fields(in), "00:00:10:00");
    // "7" seconds is padded to "07" and moves the start and the play head there.
    type(in, ZAVTimeControlModel::Second, "7");
    EXPECT_EQ(fields(in), "00:00:07:00");
    EXPECT_DOUBLE_EQ(s->startSlowTime(), 7);
    EXPECT_DOUBLE_EQ(f.timeline.currentTime(), 7);
    // An out point before the in point reverts the out control.
    type(out, ZAVTimeControlModel::Second, "05");
    EXPECT_EQ(fields(out), "00:00:12:00");
    EXPECT_DOUBLE_EQ(s->endSlowTime(), 12);
    // An out point equal to the in point changes nothing.
    type(out, ZAVTimeControlModel::Second, "07");
    EXPECT_DOUBLE_EQ(s->endSlowTime(), 12);
}

TEST_F(SegmentPanelTest, EscapeGivesUpAnEntryAndDisabledFieldsTakeNoInput) {
    ZAVTimeControl* in = panel.inSlowView();
    // No segment: the fields cannot be edited or reached by Tab.
    EXPECT_TRUE(in->field(ZAVTimeControlModel::Second)->isReadOnly());
    EXPECT_EQ(in->field(ZAVTimeControlModel::Second)->focusPolicy(), Qt::NoFocus);
    f.timeline.setCurrentTime(10);
    click(panel.addSlowScreenBtn());
    QLineEdit* seconds = in->field(ZAVTimeControlModel::Second);
    seconds->setFocus();
    seconds->selectAll();
    QTest::keyClicks(seconds, "3");
    QTest::keyClick(seconds, Qt::Key_Escape);
    EXPECT_EQ(fields(in), "00:00:10:00");
    EXPECT_DOUBLE_EQ(f.timeline.currentSlowObject()->startSlowTime(), 10);
}

TEST_F(SegmentPanelTest, ASingleDigitHourIsPaddedAndApplied) {
    f.timeline.initWithMovieDuration(9 * 3600);
    f.timeline.setCurrentTime(0);
    click(panel.addSlowScreenBtn());
    auto s = f.timeline.currentSlowObject();
    ASSERT_EQ(fields(panel.outSlowView()), "00:00:01:29");
    type(panel.outSlowView(), ZAVTimeControlModel::Hour, "7");
    EXPECT_EQ(fields(panel.outSlowView()), "07:00:01:29");
    EXPECT_NEAR(s->endSlowTime(), 7 * 3600 + 1 + 29.0 / 30, 1e-9);
}

TEST_F(SegmentPanelTest, EveryControlHasAnAccessibleNameAndTabFollowsTheRow) {
    for (QWidget* w : panel.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            w == panel.timeSlider() || w == panel.elapsedTimeTextField() || w == panel.durationTimeTextField()) {
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    // Names tell the nudges apart.
    EXPECT_NE(panel.inLeftButton()->accessibleName(), panel.inRightButton()->accessibleName());
    EXPECT_NE(panel.inLeftButton()->accessibleName(), panel.outLeftButton()->accessibleName());

    f.timeline.setCurrentTime(10);
    click(panel.addSlowScreenBtn());
    f.timeline.setCurrentTime(40);
    f.commands.updateStatusButtonInSlow();
    panel.refresh();
    std::vector<QWidget*> expected{panel.addSlowScreenBtn(), panel.playBackButton(), panel.slowDeleteBtn(),
                                   panel.inLeftButton()};
    for (int tag = 0; tag < 4; ++tag) expected.push_back(panel.inSlowView()->field(tag));
    expected.push_back(panel.inRightButton());
    expected.push_back(panel.outLeftButton());
    for (int tag = 0; tag < 4; ++tag) expected.push_back(panel.outSlowView()->field(tag));
    expected.push_back(panel.outRightButton());
    expected.push_back(panel.rateComboboxBtn());
    QWidget* w = expected.front();
    for (size_t i = 1; i < expected.size(); ++i) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isEnabled()) w = w->nextInFocusChain();
        EXPECT_EQ(w, expected[i]) << "stop " << i << ": " << w->metaObject()->className();
    }
}

}  // namespace

namespace {

// The session's side of the panel: every command arrives here, and timeline drags say so.
struct RecordingActions : ZAVDirectSegmentActions {
    std::vector<std::string> calls;
    using ZAVDirectSegmentActions::ZAVDirectSegmentActions;
    void addSlowRangeClicked() override {
        calls.push_back("add");
        ZAVDirectSegmentActions::addSlowRangeClicked();
    }
    void outRightBtnClicked() override {
        calls.push_back("outRight");
        ZAVDirectSegmentActions::outRightBtnClicked();
    }
    void segmentsChanged() override { calls.push_back("segmentsChanged"); }
};

TEST(SegmentPanelActionsTest, CommandsAndTimelineEditsGoToTheGivenActions) {
    EditorFixture f;
    RecordingActions actions(f.commands);
    ZAVSegmentPanel panel(f.timeline, f.commands, f.inPoint, f.outPoint, &actions);
    panel.resize(1000, 110);
    panel.show();
    f.timeline.setCurrentTime(10);
    QTest::mouseClick(panel.addSlowScreenBtn(), Qt::LeftButton);
    QTest::mouseClick(panel.outRightButton(), Qt::LeftButton);
    ASSERT_EQ(actions.calls, (std::vector<std::string>{"add", "outRight"}));
    ASSERT_EQ(f.timeline.slowRegions().size(), 1u);
    auto* view = panel.timeSlider();
    const auto g = view->interaction().geometry();
    actions.calls.clear();
    dragBy(view, centreOf(*view, g.bodyPressArea(*f.timeline.currentSlowObject())), 40, 2);
    // Press, two moves, release.
    EXPECT_EQ(actions.calls, std::vector<std::string>(4, "segmentsChanged"));
    // Held off by the session, the add buttons stay off even where the segments allow adding.
    f.timeline.setCurrentTime(50);
    f.commands.updateStatusButtonInSlow();
    panel.setAddButtonsAllowed(false);
    EXPECT_FALSE(panel.addSlowScreenBtn()->isEnabled());
    panel.setAddButtonsAllowed(true);
    EXPECT_TRUE(panel.addSlowScreenBtn()->isEnabled());
}

}  // namespace
