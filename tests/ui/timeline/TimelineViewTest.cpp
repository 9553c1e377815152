// The timeline widget: what a press, a drag, a click and a hover through real Qt events do to the
// segments, and what it draws (probed in a grab of the widget).
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <gtest/gtest.h>
#include <set>

#include "WidgetTestSupport.h"
#include "ZAVTimelineArtwork.h"

namespace {

// 615 points wide: 600 points of timeline, 10 points a second over 60 s.
struct TimelineViewTest : ::testing::Test {
    EditorFixture f;
    ZAVVideoMeterView view{f.timeline};

    TimelineViewTest() {
        view.resize(615, ZAVVideoMeterView::kHeight);
        view.show();
    }
    ZAVVideoMeterGeometry geometry() const { return view.interaction().geometry(); }
    QPoint bodyPoint(const ZAVSlowObject& s) const { return centreOf(view, geometry().bodyPressArea(s)); }
    int rateIndex(float rate) const {
        const auto& entries = f.commands.rateList().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].rate == rate) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(TimelineViewTest, DraggingABlockStopsAtItsNeighbourAndAtTheTimelineEnd) {
    auto first = f.addAt(10, 20);
    auto second = f.addAt(30, 40);
    // Select the first and drag it 30 s to the right: it stops touching the second.
    dragBy(&view, bodyPoint(*first), 300);
    EXPECT_DOUBLE_EQ(first->endSlowTime(), second->startSlowTime());
    EXPECT_NEAR(first->startSlowTime(), 20, 1e-6);
    // The play head and the players followed the block's start (the drag callbacks ran).
    EXPECT_NEAR(f.timeline.currentTime(), first->startSlowTime(), 1e-9);
    ASSERT_FALSE(f.host.seeks.empty());

    // The second, dragged far past the end, keeps its length and ends at the timeline end.
    dragBy(&view, bodyPoint(*second), 500);
    EXPECT_DOUBLE_EQ(second->endSlowTime(), 60);
    EXPECT_NEAR(second->startSlowTime(), 50, 1e-6);
}

TEST_F(TimelineViewTest, StartHandleDraggedPastTheEndLeavesOneFrame) {
    auto s = f.addAt(10, 20);
    ASSERT_EQ(f.timeline.currentSlowObject(), s);
    const QPoint handle = centreOf(view, geometry().startHandle(*s, geometry().pressBase()));
    dragBy(&view, handle, 250);
    EXPECT_NEAR(s->endSlowTime() - s->startSlowTime(), 1.0 / 30, 1e-6);
    EXPECT_DOUBLE_EQ(s->endSlowTime(), 20);
    // The in point control shows the new start.
    EXPECT_EQ(f.inPoint.currentTime(), convertTimeIntervalToZAVTime(s->startSlowTime()));
}

TEST_F(TimelineViewTest, TrackClicksMapBothEndsOfTheTrack) {
    f.timeline.setCurrentTime(30);
    const int trackY = view.toWidget(geometry().playedTrack(0)).center().toPoint().y();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, trackY));
    EXPECT_DOUBLE_EQ(f.timeline.currentTime(), 0);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.width() - 7, trackY));
    EXPECT_DOUBLE_EQ(f.timeline.currentTime(), 60);
    EXPECT_EQ(f.host.seeks.back(), 60);
}

TEST_F(TimelineViewTest, MarkerDragMovesThePlayHead) {
    f.timeline.setCurrentTime(10);
    const QPoint marker = centreOf(view, geometry().markerHitArea(10));
    dragBy(&view, marker, 50);
    EXPECT_NEAR(f.timeline.currentTime(), 15, 1e-6);
    dragBy(&view, centreOf(view, geometry().markerHitArea(15)), -400);
    EXPECT_DOUBLE_EQ(f.timeline.currentTime(), 0);
}

TEST_F(TimelineViewTest, PressingTheMiddleRowOfAReverseBlockSelectsTheBackwardPass) {
    auto r = f.addAt(10, 20, /*reverse=*/true);
    f.addAt(30, 40);  // selection moves away
    const ZAVRect area = geometry().bodyPressArea(*r);
    const QPoint middle = centreOf(view, geometry().passRow(area, 1, geometry().pressBase(), 8));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_EQ(f.timeline.currentSlowObject(), r);
    EXPECT_EQ(f.timeline.mouseStatusReverse(), kZAVMouseSecondPass);
    EXPECT_EQ(f.commands.rateButton().title, "Reverse");
    const QPoint top = centreOf(view, geometry().passRow(area, 0, geometry().pressBase(), 8));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, top);
    EXPECT_EQ(f.timeline.mouseStatusReverse(), kZAVMouseFirstPass);
    EXPECT_EQ(f.commands.rateButton().title, "Speed");
}

TEST_F(TimelineViewTest, TheColumnPastTheDrawnEdgeStillSelects) {
    auto a = f.addAt(10, 20);
    f.addAt(30, 40);
    const ZAVRect drawn = geometry().body(*a, geometry().pressBase());
    // The first column to the right of the drawn block belongs to its press area.
    const QPoint edge(static_cast<int>(drawn.x + drawn.width), bodyPoint(*a).y());
    ASSERT_GE(edge.x(), drawn.x + drawn.width);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(f.timeline.currentSlowObject(), a);
}

TEST_F(TimelineViewTest, HoverShowsTheRateOfTheBlockOrPassAndTheResizeCursorOnHandles) {
    auto s = f.addAt(10, 20);
    auto r = f.addAt(30, 40, true);
    f.commands.rateComboboxSelectionDidChange(rateIndex(0.25f));  // the reverse's first pass
    ASSERT_TRUE(view.hasMouseTracking());

    const double base = geometry().drawingBase();
    QTest::mouseMove(&view, centreOf(view, geometry().body(*s, base)));
    EXPECT_EQ(view.interaction().toolTip(), s->rateStr());
    // The tooltip event shows the same text.
    const QPoint over = centreOf(view, geometry().body(*s, base));
    QHelpEvent help(QEvent::ToolTip, over, view.mapToGlobal(over));
    QApplication::sendEvent(&view, &help);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(s->rateStr()));

    const ZAVRect body = geometry().body(*r, base);
    QTest::mouseMove(&view, centreOf(view, geometry().passRow(body, 0, base, 7)));
    EXPECT_EQ(view.interaction().toolTip(), "x1/4");
    QTest::mouseMove(&view, centreOf(view, geometry().passRow(body, 1, base, 7)));
    EXPECT_EQ(view.interaction().mouseHoverStatus(), kZAVHoverSecondPass);
    EXPECT_EQ(view.interaction().toolTip(), r->slowAndReverseList()[1]->rateStr());

    // r is selected: its end handle gives the resize cursor.
    QTest::mouseMove(&view, centreOf(view, geometry().endHandle(*r, base)));
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(view.interaction().mouseHoverStatus(), kZAVHoverEndHandle);
}

// ---- Drawing ----

QColor at(const QImage& img, QPointF p) { return img.pixelColor(p.toPoint()); }

bool bluish(const QColor& c) { return c.blue() > c.red() + 40; }
bool orangish(const QColor& c) { return c.red() > c.blue() + 60; }

TEST_F(TimelineViewTest, DrawsTrackPlayHeadAndBlocksInTheirKindColours) {
    auto slow = f.addAt(10, 20);
    auto fast = f.addAt(30, 40);
    f.commands.rateComboboxSelectionDidChange(rateIndex(2.0f));
    ASSERT_TRUE(fast->isFast());
    f.timeline.setCurrentTime(25);
    view.repaint();
    const QImage img = view.grab().toImage();
    const auto g = geometry();
    const double base = g.drawingBase();

    // Track: played part grey 105 left of the head, the rest grey 205 right of it, the marker on it.
    const QRectF played = view.toWidget(g.playedTrack(25));
    EXPECT_EQ(at(img, {played.left() + 20, played.center().y()}), QColor(105, 105, 105));
    const QRectF rest = view.toWidget(g.restOfTrack(25));
    EXPECT_EQ(at(img, {rest.right() - 20, rest.center().y()}), QColor(205, 205, 205));
    const QRectF marker = view.toWidget(g.markerImage(25));
    const QColor pin = at(img, {marker.center().x(), marker.top() + 6});
    EXPECT_GT(pin.red(), 200);
    EXPECT_LT(pin.blue(), 120);

    // An unselected slow block is blue, the selected fast block orange, and the selected one is drawn
    // stronger than an unselected block of its kind would be.
    const QRectF slowRect = view.toWidget(g.body(*slow, base));
    const QRectF fastRect = view.toWidget(g.body(*fast, base));
    const QColor slowPixel = at(img, {slowRect.left() + 3, slowRect.center().y()});
    const QColor fastPixel = at(img, {fastRect.left() + 3, fastRect.center().y()});
    EXPECT_TRUE(bluish(slowPixel)) << slowPixel.name().toStdString();
    EXPECT_TRUE(orangish(fastPixel)) << fastPixel.name().toStdString();
    EXPECT_GT(fastPixel.red(), ZAVTimelineArtwork::image("fast_area_unselected_normal").pixelColor(0, 11).red());
    // The selected block carries its handles; the unselected one has none (the groove shows).
    const QRectF handle = view.toWidget(g.endHandle(*fast, base));
    EXPECT_NE(at(img, handle.center()), ZAVTimelineArtwork::grooveColour());
    const QRectF noHandle = view.toWidget(g.endHandle(*slow, base));
    EXPECT_EQ(at(img, {noHandle.center().x() + 2, noHandle.center().y()}), ZAVTimelineArtwork::grooveColour());
    // The rate string is drawn in white inside a block wide enough for it.
    bool white = false;
    for (int x = int(slowRect.left()); x < int(slowRect.right()) && !white; ++x)
        for (int y = int(slowRect.top()); y < int(slowRect.bottom()) && !white; ++y)
            white = img.pixelColor(x, y).lightness() > 235;
    EXPECT_TRUE(white);
}

TEST_F(TimelineViewTest, DrawsAReverseBlockAsThreeRowsWithTheBackwardPassHatched) {
    auto r = f.addAt(10, 30, true);
    f.addAt(40, 50);  // r is drawn unselected
    view.repaint();
    const QImage img = view.grab().toImage();
    const auto g = geometry();
    const double base = g.drawingBase();
    const ZAVRect body = g.body(*r, base);
    auto rowColours = [&](int row) {
        const QRectF rr = view.toWidget(g.passRow(body, row, base, 7));
        std::set<QRgb> seen;
        for (int x = int(rr.left()) + 2; x < int(rr.left()) + 14; ++x) seen.insert(img.pixel(x, int(rr.center().y())));
        return seen;
    };
    const auto top = rowColours(0), middle = rowColours(1), bottom = rowColours(2);
    // The forward passes are plain fills in the colour of their rate's kind, the backward one hatched.
    EXPECT_EQ(top.size(), 1u);
    EXPECT_EQ(bottom.size(), 1u);
    EXPECT_GT(middle.size(), 1u);
    for (auto [row, colours] : {std::pair{0, top}, std::pair{2, bottom}}) {
        const ZAVSlowObject& pass = *r->slowAndReverseList()[static_cast<size_t>(row)];
        const QColor c = QColor::fromRgb(*colours.begin());
        if (pass.isSlow()) {
            EXPECT_TRUE(bluish(c)) << row;
        }
        if (pass.isNormal()) {
            EXPECT_GT(c.green(), c.red() + 30) << row;
        }
    }
    // Between the rows the groove shows through (rows are 7 of every 8 points).
    const QRectF gap = view.toWidget(g.passRow(body, 1, base, 8));
    EXPECT_EQ(img.pixelColor(int(gap.left()) + 5, int(gap.top())), ZAVTimelineArtwork::grooveColour());
}

TEST_F(TimelineViewTest, SelectedPassOfAReverseBlockIsOutlined) {
    auto r = f.addAt(10, 30, true);
    const ZAVRect area = geometry().bodyPressArea(*r);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      centreOf(view, geometry().passRow(area, 2, geometry().pressBase(), 8)));
    ASSERT_EQ(f.timeline.mouseStatusReverse(), kZAVMouseThirdPass);
    QTest::mouseMove(&view, QPoint(600, 5));  // hover elsewhere
    view.repaint();
    const QImage img = view.grab().toImage();
    const double base = geometry().drawingBase();
    const ZAVRect body = geometry().body(*r, base);
    const QRectF selectedRow = view.toWidget(geometry().passRow(body, 2, base, 7));
    const QRectF otherRow = view.toWidget(geometry().passRow(body, 0, base, 7));
    const int x = int(selectedRow.center().x());
    EXPECT_GT(img.pixelColor(x, int(selectedRow.top())).lightness(), 230);
    EXPECT_LT(img.pixelColor(x, int(otherRow.top())).lightness(), 230);
}

}  // namespace
