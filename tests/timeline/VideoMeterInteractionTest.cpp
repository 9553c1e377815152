/*
 * Drives the timeline with mouse events at fixed points and checks what changes in the model,
 * which callbacks arrive and what hovering reports. Meter joins a model, its interaction object
 * and a recording delegate, with segments placed before the first event. A gesture runs mouseDown,
 * mouseDragged, mouseUp: the press sets the mouse status that decides what the drag moves, and the
 * release sends the closing callback. Handles are pressed on the selected segment, so the tests
 * select before they drag. Segment bodies start at x = 8 + 10 * seconds, while track clicks count
 * from x = 5.
 */
#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "ZAVVideoMeterInteraction.h"

namespace {

// A 315 x 60 view over 30 s: S = 300 points, so one second is 10 points. Press band y 20..43 (reverse rows
// from the top: 36, 28, 20), hover band y 22..45, track y 45..68.
constexpr double kWidth = 315;
constexpr double kHeight = 60;
constexpr double kTrackY = 50;
constexpr double kPressY = 30;
constexpr double kHoverY = 32;

// The model is declared before ui because members are built in that order and ui is constructed
// from it.
struct Meter {
    ZAVVideoMeterModel model;
    ZAVVideoMeterInteraction ui{model};
    RecordingDelegate delegate;

    explicit Meter(const std::vector<Placed>& segments = {}, double duration = 30) {
        model.initWithMovieDuration(duration);
        place(model, segments);
        // Set after place(), so the calls list starts without anything the setup caused.
        model.setDelegate(&delegate);
        ui.setViewSize(kWidth, kHeight);
    }
    // The index is the place in the model's sorted list, not the order in which the test listed
    // the segments.
    void select(size_t i) { model.setCurrentSlowObject(model.slowRegions()[i]); }
    ZAVSlowObject& segment(size_t i) { return *model.slowRegions()[i]; }
    // Press at `from`, drag to `to` in one event, release there.
    void drag(ZAVPoint from, ZAVPoint to) {
        ui.mouseDown(from);
        ui.mouseDragged(to);
        ui.mouseUp(to);
    }
};

TEST(MeterGeometry, PositionsAndAreas) {
    ZAVVideoMeterGeometry g(kWidth, kHeight, 30);
    EXPECT_EQ(g.scale(), 300);
    EXPECT_EQ(g.position(15), 150);
    auto seg = ZAVSlowObject::initSlowWithTime(2, 4, 0.5f, "x1/2");
    // 2 s is 20 points plus the offset of 8, so x is 28; the length of 2 s gives a width of 20.
    ZAVRect body = g.body(*seg, g.drawingBase());
    EXPECT_EQ(body.x, 28);
    EXPECT_EQ(body.width, 20);
    EXPECT_EQ(body.y, 22);
    // The press area is one point wider than the drawn body and sits on the press band at 20
    // instead of the drawing base at 22.
    EXPECT_EQ(g.bodyPressArea(*seg).width, 21);
    EXPECT_EQ(g.bodyPressArea(*seg).y, 20);
    // The handles lie outside the body: the start handle covers the 8 points before it, 20..28,
    // and the end handle begins where the body ends, at 48.
    EXPECT_EQ(g.startHandle(*seg, 20).x, 20);
    EXPECT_EQ(g.endHandle(*seg, 20).x, 48);
    auto tiny = ZAVSlowObject::initSlowWithTime(2, 2.01, 0.5f, "x1/2");
    EXPECT_EQ(g.body(*tiny, 22).width, 1);  // drawn at least 1 wide
    // Pass 0 is the top row: with a base of 20 and a step of 8 the rows start at 36, 28 and 20,
    // and y grows upwards.
    EXPECT_EQ(g.passRow(body, 0, 20, 8).y, 36);
    EXPECT_EQ(g.passRow(body, 2, 20, 8).y, 20);
    EXPECT_EQ(g.markerHitArea(10).x, 96);
    ZAVRect track = g.trackHitArea();
    EXPECT_EQ(track.x, 5);
    EXPECT_EQ(track.width, 304);
    EXPECT_EQ(g.restOfTrack(10).x, 108);
    // At 10 s, 100 of the 300 points are used, which leaves 200.
    EXPECT_EQ(g.restOfTrack(10).width, 200);
}

TEST(MeterInteraction, ClickOnTheTrackMovesThePlayHead) {
    struct Row {
        double x, expected;
    } rows[] = {{5, 0}, {155, 15}, {305, 30}, {308, 30} /* past the scale: the end */};
    // The time is (x - 5) / 10, so 155 gives 15 s. 308 would give 30.3 s and is held at 30.
    for (const auto& r : rows) {
        Meter m;
        m.model.setCurrentTime(25);  // marker far away from the clicks
        m.ui.mouseDown({r.x, kTrackY});
        // Status 2 is a press on the track, 1 a press on the marker.
        EXPECT_EQ(m.model.mouseStatus(), 2) << r.x;
        m.ui.mouseDragged({r.x + 40, kTrackY});  // a drag on the track does nothing
        m.ui.mouseUp({r.x + 40, kTrackY});
        // The time belongs to the press point; the release 40 points further right must not shift
        // it by 4 s.
        EXPECT_NEAR(m.model.currentTime(), r.expected, 1e-9) << r.x;
        EXPECT_EQ(m.delegate.calls, (std::vector<std::string>{"mouseDownCurrentTime", "isClickingCurrentTime"}));
        EXPECT_FALSE(m.ui.isMouseDown());
    }
}

TEST(MeterInteraction, MarkerDragAsksBeforeMovingAndClamps) {
    Meter m;
    m.model.setCurrentTime(10);
    // The marker at 10 s has a hit area that begins at 96, so a press at 100 takes hold of the
    // marker, not the track.
    m.ui.mouseDown({100, kTrackY});
    EXPECT_EQ(m.model.mouseStatus(), 1);
    m.ui.mouseDragged({130, kTrackY});
    // 30 points to the right are 3 s.
    EXPECT_NEAR(m.model.currentTime(), 13, 1e-9);
    m.ui.mouseDragged({-500, kTrackY});
    EXPECT_EQ(m.model.currentTime(), 0);
    m.ui.mouseDragged({2000, kTrackY});
    EXPECT_EQ(m.model.currentTime(), 30);
    m.ui.mouseUp({2000, kTrackY});
    // A drag held at either end still reports itself, so three moves give three dragging calls;
    // the closing call comes once, on release.
    EXPECT_EQ(m.delegate.calls,
              (std::vector<std::string>{"mouseDownCurrentTime", "isDraggingCurrentTime", "isDraggingCurrentTime",
                                        "isDraggingCurrentTime", "didDragCurrentTime"}));
}

TEST(MeterInteraction, PressSelectsBlocksAndPassRows) {
    // Ordinary segment 2..4 (x 28..48), reverse segment 10..14 (x 108..148).
    struct Row {
        const char* what;
        ZAVPoint at;
        int selected;
        std::int64_t status, statusReverse;
    } rows[] = {
        {"ordinary body", {35, kPressY}, 0, 4, 5}, {"one point past the drawn body", {48.5, kPressY}, 0, 4, 5},
        {"top row", {120, 40}, 1, 5, 5},           {"middle row", {120, 30}, 1, 6, 6},
        {"bottom row", {120, 22}, 1, 7, 7},
    };
    // At x 48.5 the press is past the drawn body 28..48 but inside the press area, which reaches
    // 49. An end handle of that segment would start at 48, yet the segment is not selected, so the
    // press takes its body. In the reverse block y 40, 30 and 22 fall in the rows starting at 36,
    // 28 and 20, which give the statuses 5, 6 and 7.
    for (const auto& r : rows) {
        Meter m({{2, 4}, {20, 22}, {10, 14, 1, true}});
        m.select(1);  // 10..14 is index 1 after sorting; select the 20..22 one (index 2) instead
        m.select(2);
        // A known starting value: the ordinary rows expect to find 5 after the press, the middle
        // and bottom rows 6 and 7.
        m.model.setMouseStatusReverse(5);
        m.delegate.calls.clear();
        m.ui.mouseDown(r.at);
        EXPECT_EQ(m.model.currentSlowObject(), m.model.slowRegions()[static_cast<size_t>(r.selected)]) << r.what;
        EXPECT_EQ(m.model.indexSlowDragging(), r.selected) << r.what;
        EXPECT_EQ(m.model.mouseStatus(), r.status) << r.what;
        EXPECT_EQ(m.model.mouseStatusReverse(), r.statusReverse) << r.what;
        EXPECT_EQ(m.delegate.calls, std::vector<std::string>{"mouseDownSelectSlow"}) << r.what;
        m.ui.mouseUp(r.at);
        EXPECT_EQ(m.delegate.calls.back(), "isClickingCurrentSlow") << r.what;
    }
}

TEST(MeterInteraction, PressOutsideKeepsTheSelection) {
    Meter m({{2, 4}, {10, 12}});
    m.select(1);
    // x 250 is about 24 s, clear of both segments and their handles.
    m.ui.mouseDown({250, kPressY});
    EXPECT_EQ(m.model.mouseStatus(), 0);
    EXPECT_EQ(m.model.currentSlowObject(), m.model.slowRegions()[1]);
    EXPECT_EQ(m.model.indexSlowDragging(), 1);  // the redraw points it back at the selection
    m.ui.mouseUp({250, kPressY});
    EXPECT_TRUE(m.delegate.calls.empty());
}

TEST(MeterInteraction, StartHandleDrag) {
    struct Row {
        const char* what;
        double dragPoints;
        double expectedStart;
    } rows[] = {
        {"left by 1 s", -10, 9},
        {"into the previous segment", -100, 4},
        {"past the end handle", 100, 12 - static_cast<double>(0.033333335f)},
    };
    // From 10 s, 100 points left would reach 0 but stops at 4, where the previous segment ends.
    // 100 points right would reach 20 but stops the delegate's minimum duration before the end at
    // 12, about 11.967.
    for (const auto& r : rows) {
        Meter m({{2, 4}, {10, 12}});
        m.select(1);
        m.drag({105, kPressY}, {105 + r.dragPoints, kPressY});  // start handle of 10..12 is x 100..108
        EXPECT_NEAR(m.segment(1).startSlowTime(), r.expectedStart, 1e-9) << r.what;
        EXPECT_EQ(m.delegate.calls.back(), "didDragStartTime") << r.what;
        // Tells a start that stopped in time from one that passed or met its own end.
        EXPECT_GE(m.segment(1).endSlowTime() - m.segment(1).startSlowTime(), 1.0 / 30 - 1e-9) << r.what;
    }
}

TEST(MeterInteraction, EndHandleDrag) {
    struct Row {
        const char* what;
        size_t selected;
        double handleX, dragPoints;
        double expectedEnd;
    } rows[] = {
        {"right by 1 s", 0, 52, 10, 5},
        {"into the next segment", 0, 52, 200, 10},
        {"past the start handle", 0, 52, -100, 2 + static_cast<double>(0.033333335f)},
        {"past the timeline end", 1, 132, 500, 30},
    };
    // End handles begin at the segment's end: 48 for 4 s and 128 for 12 s, so 52 and 132 lie
    // inside them. 200 points right would give 24 s but stops at 10, where the next segment
    // starts; 500 points stops at the 30 s duration.
    for (const auto& r : rows) {
        Meter m({{2, 4}, {10, 12}});
        m.select(r.selected);
        m.drag({r.handleX, kPressY}, {r.handleX + r.dragPoints, kPressY});
        EXPECT_NEAR(m.segment(r.selected).endSlowTime(), r.expectedEnd, 1e-9) << r.what;
        EXPECT_EQ(m.delegate.calls.back(), "didDragEndTime") << r.what;
    }
}

TEST(MeterInteraction, BodyDragStopsAtNeighboursAndTimelineEnds) {
    struct Row {
        const char* what;
        size_t dragged;
        double dragPoints;
        double expectedStart, expectedEnd;
    } rows[] = {
        {"right into the neighbour", 0, 100, 1.3, 2.3},
        {"left into the neighbour", 1, -100, 2.0, 3.7},
        {"left past the timeline start", 0, -100, 0, 1.0},
        {"right past the timeline end", 2, 100, 28.5, 30},
        {"a small step", 1, 5, 2.8, 4.5},
    };
    // The length is kept when a move is cut short: 1..2 has only 0.3 s of room, so a drag of 10 s
    // ends at 1.3..2.3. Likewise 2.3..4 moves left by 0.3 to 2.0..3.7, and 26..27.5 ends at
    // 28.5..30.
    for (const auto& r : rows) {
        Meter m({{1, 2}, {2.3, 4}, {26, 27.5}});
        m.select(r.dragged);
        // One point inside the body, so the press misses the start handle that ends where the body
        // begins.
        const double x = 8 + 10 * (m.segment(r.dragged).startSlowTime() + 0.1);
        m.drag({x, kPressY}, {x + r.dragPoints, kPressY});
        EXPECT_NEAR(m.segment(r.dragged).startSlowTime(), r.expectedStart, 1e-6) << r.what;
        EXPECT_NEAR(m.segment(r.dragged).endSlowTime(), r.expectedEnd, 1e-6) << r.what;
        for (size_t i = 0; i + 1 < m.model.slowRegions().size(); ++i) {
            // No tolerance here: an overlap of a single rounding step fails, although the
            // positions above are only compared to 1e-6.
            EXPECT_LE(m.segment(i).endSlowTime(), m.segment(i + 1).startSlowTime()) << r.what;
        }
        // Moving a body closes with the same callback as a plain click on it.
        EXPECT_EQ(m.delegate.calls.back(), "isClickingCurrentSlow") << r.what;
    }
    // Touching exactly, not a single-precision step away.
    Meter m({{1, 2}, {2.3, 4}});
    m.select(0);
    m.drag({20, kPressY}, {120, kPressY});
    // EXPECT_EQ on doubles asks for the identical value, so the moved end has to meet the
    // neighbour's start exactly.
    EXPECT_EQ(m.segment(0).endSlowTime(), m.segment(1).startSlowTime());
    m.select(1);
    // After the first drag the two segments already touch at 2.3, so there is no room to the left
    // and the second must stay where it is.
    m.drag({40, kPressY}, {-60, kPressY});
    EXPECT_EQ(m.segment(1).startSlowTime(), m.segment(0).endSlowTime());
}

TEST(MeterInteraction, DragsWithoutASelectionDoNothing) {
    Meter m({{2, 4}});
    // place() left the only segment selected, so this empties the list and the selection together.
    m.model.removeCurrentSlowRange();
    ASSERT_TRUE(m.model.slowRegions().empty());
    m.model.setMouseStatus(4);
    m.ui.mouseDown({250, kPressY});
    // A press on empty space sets its own status, so the body-drag status 4 is forced again before
    // the drag.
    m.model.setMouseStatus(4);
    m.ui.mouseDragged({260, kPressY});
    // The press point stays at 250 although the mouse went to 260.
    EXPECT_EQ(m.ui.mouseDownPoint().x, 250);
}

TEST(MeterInteraction, HoverStatusCursorAndToolTip) {
    struct Row {
        const char* what;
        ZAVPoint at;
        int hover;
        std::int64_t status;
        const char* toolTip;
        ZAVCursor cursor;
    } rows[] = {
        {"ordinary body", {35, kHoverY}, 0, 2, "x1/4", ZAVCursor::Unchanged},
        {"reverse top row", {120, 40}, 1, 3, "x1", ZAVCursor::Unchanged},
        {"reverse middle row", {120, 32}, 1, 4, "x1/2", ZAVCursor::Unchanged},
        {"between two rows of the selected reverse block", {120, 37.5}, 1, 2, "", ZAVCursor::Arrow},
        {"start handle of the selection", {104, kHoverY}, 1, 0, "", ZAVCursor::ResizeLeftRight},
        {"end handle of the selection", {150, kHoverY}, 1, 1, "", ZAVCursor::ResizeLeftRight},
        {"nothing", {250, kHoverY}, -1, 6, "", ZAVCursor::Arrow},
    };
    for (const auto& r : rows) {
        // Hover statuses are numbered apart from press statuses: 0 and 1 are the handles, 2 a
        // body, 3 and 4 the top and middle rows, 6 nothing. At y 37.5 the pointer is in the
        // reverse block but on no row, so it reports the body's 2 with an empty tool tip.
        Meter m({{2, 4, 0.25f}, {10, 14, 1, true}});
        m.select(1);
        m.ui.mouseMoved(r.at);
        EXPECT_EQ(m.ui.indexSlowHover(), r.hover) << r.what;
        EXPECT_EQ(m.ui.mouseHoverStatus(), r.status) << r.what;
        EXPECT_EQ(m.ui.toolTip(), r.toolTip) << r.what;
        // Tests the first character of the expected text: an empty tool tip must come without a
        // rectangle, a filled one with it.
        EXPECT_EQ(m.ui.toolTipRect().has_value(), *r.toolTip != 0) << r.what;
        EXPECT_EQ(m.ui.cursor(), r.cursor) << r.what;
    }
}

}  // namespace
