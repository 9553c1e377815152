/*
 * Checks the timeline model on its own, without the panel: how a segment's kind follows its rate,
 * which rates are offered, and how the segment list handles adding, removing, sorting and
 * clamping. Further tests cover the functions that turn a segment list into output time and into a
 * list of parts to play. Many tests run a table of cases through one loop, with a model built per
 * row where the segments differ. Model calls work on the current selection and play head, so the
 * tests set these before each call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "TimelineTestSupport.h"
#include "ZAVTimeMapping.h"
#include "ZAVVideoPart.h"

namespace {

// Returns a model with no delegate attached, so a delegate that a test sets later records none of
// the calls made while placing. Placing leaves a segment selected, which lets tests with a single
// segment use it at once.
ZAVVideoMeterModel makeModel(double duration, const std::vector<Placed>& segments = {}) {
    ZAVVideoMeterModel m;
    m.initWithMovieDuration(duration);
    place(m, segments);
    return m;
}

// Fast means one of the rates 2, 4, 8 and 16, not simply above 1: a rate of 3 matches none of them
// and counts as slow. Each segment starts at rate 1, so the kind has to come from updateValue().
TEST(SlowObject, KindRuleFollowsTheRate) {
    struct Row {
        float rate;
        bool fast, normal;
    } rows[] = {{16, true, false}, {8, true, false},     {4, true, false},       {2, true, false},
                {1, false, true},  {0.5f, false, false}, {0.125f, false, false}, {3, false, false}};
    for (const auto& r : rows) {
        auto s = ZAVSlowObject::initSlowWithTime(1, 2, 1, "x1");
        s->updateValue(r.rate, "x");
        EXPECT_EQ(s->isFast(), r.fast) << r.rate;
        EXPECT_EQ(s->isNormal(), r.normal) << r.rate;
        EXPECT_EQ(s->isSlow(), !r.fast && !r.normal) << r.rate;
    }
    auto reverse = ZAVSlowObject::initPlayBackWithTime(1, 3, 1, "x1");
    EXPECT_TRUE(reverse->isPlayBack());
    EXPECT_DOUBLE_EQ(reverse->duration(), 2);
    // Copying into a slow segment drops what makes the source a reverse one: neither the flag nor
    // the passes are carried over.
    auto copy = ZAVSlowObject::initSlowWithSlow(*reverse);
    EXPECT_FALSE(copy->isPlayBack());
    EXPECT_TRUE(copy->slowAndReverseList().empty());
}

// The third part of the version matters: 10.8.5 gets six entries, but plain 10.8 only three, like
// 10.7.5. With no version the list is the full eight. The shorter lists also change the default
// slow rate from 1/8 to 1/2.
TEST(RateList, ChoiceByPlatformVersion) {
    struct Row {
        std::optional<std::string> version;
        int count;
        float firstRate, defaultRate;
        const char* defaultStr;
    } rows[] = {
        {std::nullopt, 8, 16, 0.125f, "x1/8"}, {"10.8.5", 6, 16, 0.5f, "x1/2"}, {"10.9.1", 8, 16, 0.125f, "x1/8"},
        {"10.8", 3, 2, 0.5f, "x1/2"},          {"10.7.5", 3, 2, 0.5f, "x1/2"},
    };
    for (const auto& r : rows) {
        auto list = ZAVRateList::forProductVersion(r.version);
        EXPECT_EQ(list.count(), r.count) << r.version.value_or("none");
        EXPECT_EQ(list.entryAtIndex(0)->rate, r.firstRate);
        EXPECT_EQ(list.defaultSlowRate(), r.defaultRate);
        EXPECT_EQ(list.defaultSlowRateStr(), r.defaultStr);
        // The index just past the last entry and a negative one both give no entry, so callers
        // need no range check of their own.
        EXPECT_FALSE(list.entryAtIndex(r.count).has_value());
        EXPECT_FALSE(list.entryAtIndex(-1).has_value());
    }
    // This platform answers no version: all eight entries.
    auto here = ZAVRateList::forThisPlatform();
    ASSERT_EQ(here.count(), 8);
    EXPECT_EQ(here.entryAtIndex(7)->listEntry, "x 1/8");
    EXPECT_EQ(here.entryAtIndex(7)->rateStr, "x1/8");
}

// A new segment is 1.988755 s long unless the next segment or the timeline end comes first. From
// 2.5 it would reach 4.488755, so a segment starting at 3 cuts it to 0.5 s, and from 9 on a 10 s
// timeline it stops at 10.
TEST(SegmentList, AddAtThePlayHeadTakesTheRoomAhead) {
    struct Row {
        const char* what;
        double duration;
        std::vector<Placed> existing;
        double playHead;
        bool added;
        double expectedEnd;
    } rows[] = {
        {"next segment 0.5 s ahead", 20, {{3, 4}}, 2.5, true, 3.0},
        {"nothing ahead, 10 s left", 20, {}, 10, true, 10 + 1.988755},
        {"1 s before the timeline end", 10, {}, 9, true, 10},
        {"segment far ahead", 20, {{15, 16}}, 1, true, 1 + 1.988755},
        {"play head inside a segment", 20, {{3, 6}}, 4, false, 0},
        {"play head at a segment's start", 20, {{3, 6}}, 3, false, 0},
        // At the end a full-length segment would be shifted back by the redraw into the one before it;
        // past the end it would come out reversed.
        {"play head at the timeline end", 30, {{27, 29.5}}, 30, false, 0},
        {"play head past the timeline end", 30, {}, 31, false, 0},
    };
    for (const auto& r : rows) {
        auto m = makeModel(r.duration, r.existing);
        // Snapshot of the list, to show that a refused add changes nothing.
        auto before = ranges(m);
        RecordingDelegate d;
        m.setDelegate(&d);
        m.setCurrentTime(r.playHead);
        // Rate 0 means that none has been chosen yet, and the new segment then gets the default,
        // x1/8.
        EXPECT_EQ(m.addSlowRange(0, ""), r.added) << r.what;
        if (r.added) {
            ASSERT_TRUE(m.currentSlowObject()) << r.what;
            EXPECT_DOUBLE_EQ(m.currentSlowObject()->startSlowTime(), r.playHead) << r.what;
            EXPECT_NEAR(m.currentSlowObject()->endSlowTime(), r.expectedEnd, 1e-12) << r.what;
            EXPECT_EQ(m.currentSlowObject()->rateStr(), "x1/8") << r.what;
            // One add gives exactly one notification, and the new segment is both the selection
            // and the drag target.
            EXPECT_EQ(d.calls, std::vector<std::string>{"isClickingCurrentSlow"}) << r.what;
            EXPECT_EQ(m.indexSlowDragging(), m.indexOf(m.currentSlowObject().get()));
        } else {
            // A refusal is silent: the list is as before and the delegate hears nothing.
            EXPECT_EQ(ranges(m), before) << r.what;
            EXPECT_TRUE(d.calls.empty()) << r.what;
        }
    }
}

// The chosen rate goes to different places. A slow or fast segment takes it as its own, while a
// reverse segment keeps 1, counts as normal and hands the rate to its three passes.
TEST(SegmentList, NewSegmentsRepeatTheLastChosenRate) {
    auto m = makeModel(30);
    m.setCurrentTime(1);
    ASSERT_TRUE(m.addSlowRange(4, "x4"));
    EXPECT_TRUE(m.currentSlowObject()->isFast());
    EXPECT_EQ(m.currentSlowObject()->rate(), 4);
    m.setCurrentTime(10);
    ASSERT_TRUE(m.addPlayBack(4, "x4"));
    const auto& s = *m.currentSlowObject();
    EXPECT_TRUE(s.isPlayBack());
    EXPECT_EQ(s.rate(), 1);
    EXPECT_TRUE(s.isNormal());
    ASSERT_EQ(s.slowAndReverseList().size(), 3u);
    for (const auto& pass : s.slowAndReverseList()) {
        EXPECT_EQ(pass->rate(), 4);
        EXPECT_EQ(pass->rateStr(), "x4");
        EXPECT_TRUE(pass->isFast());
    }
    // Status 5 selects the first pass, so a rate change made right after the add applies to that
    // one.
    EXPECT_EQ(m.mouseStatus(), 5);
    EXPECT_EQ(m.mouseStatusReverse(), 5);
}

// Without a chosen rate the passes are forward at 1, backward at 1/2 and forward at 1/2, and only
// the middle one is marked as playing back.
TEST(SegmentList, ReverseSegmentDefaultsAndRefusal) {
    auto m = makeModel(30, {{4, 6}});
    m.setCurrentTime(1);
    ASSERT_TRUE(m.addPlayBack(0, ""));
    const auto& passes = m.currentSlowObject()->slowAndReverseList();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0]->rateStr(), "x1");
    EXPECT_FALSE(passes[0]->isPlayBack());
    EXPECT_EQ(passes[1]->rateStr(), "x1/2");
    EXPECT_TRUE(passes[1]->isPlayBack());
    EXPECT_EQ(passes[2]->rate(), 0.5f);
    EXPECT_FALSE(passes[2]->isPlayBack());
    EXPECT_DOUBLE_EQ(m.currentSlowObject()->endSlowTime(), 1 + 1.988755);

    // Refused inside a segment, but the first pass is selected all the same.
    m.setMouseStatus(0);
    m.setMouseStatusReverse(7);
    m.setCurrentTime(5);
    EXPECT_FALSE(m.addPlayBack(0, ""));
    EXPECT_EQ(m.slowRegions().size(), 2u);
    EXPECT_EQ(m.mouseStatus(), 5);
    EXPECT_EQ(m.mouseStatusReverse(), 5);

    // No room at the timeline end: refused like an overlap, the segment before it untouched.
    m.setCurrentTime(28);
    ASSERT_TRUE(m.addSlowRange(0, ""));
    // Shortening 28 to 29.988755 leaves free room from 29.5 to 30. The add at 30 is therefore
    // refused because of the timeline end and not because of an overlap.
    m.currentSlowObject()->setEndSlowTime(29.5);
    m.update();
    m.setMouseStatusReverse(0);
    m.setCurrentTime(30);
    EXPECT_FALSE(m.addPlayBack(0, ""));
    EXPECT_EQ(m.mouseStatusReverse(), 5);
    // A full-length segment pushed back from 30 would have started at 28.011245, inside this one.
    EXPECT_EQ(ranges(m).back(), (std::pair<double, double>{28, 29.5}));
}

// Touching is not overlapping: 4 to 6 fits exactly between 2 to 4 and 6 to 8. Sharing a start is,
// so 2 to 3 collides with 2 to 4.
TEST(SegmentList, OverlapTestAndForbiddenEnds) {
    auto m = makeModel(30, {{2, 4}, {6, 8}, {10, 12}});
    struct Overlap {
        double start, end;
        bool overlaps;
    } overlaps[] = {{4, 6, false},
                    {1, 2, false},
                    {3, 5, true},
                    {5, 6.5, true},
                    {8, 10, false},
                    {2, 3, true},
                    {5, 13, false /* contains one: not detected */}};
    for (const auto& o : overlaps) {
        auto c = ZAVSlowObject::initSlowWithTime(o.start, o.end, 1, "x1");
        EXPECT_EQ(m.isInSlowRange(*c), o.overlaps) << o.start << "-" << o.end;
    }

    // A start is checked against the previous segment's end and an end against the next segment's
    // start, with the exact edge still allowed. For 6 to 8 that permits an end of 10.0 but not
    // 10.01, and a start of 4.0 but not 3.99.
    struct Forbidden {
        int selected;
        double position;
        bool isStart;
        bool forbidden;
    } rows[] = {
        {1, 10.0, false, false}, {1, 10.01, false, true}, {2, 40, false, false},  // last segment: any end
        {1, 4.0, true, false},   {1, 3.99, true, true},   {1, 31, true, true},    // past the timeline end
        {0, -5, true, false},                                                     // first segment: nothing
    };
    for (const auto& r : rows) {
        // The selection decides which neighbours count. The last segment has none after it and the
        // first none before it, so here even 40 and -5 pass, and keeping a segment inside the
        // timeline is left to other steps.
        m.setCurrentSlowObject(m.slowRegions()[static_cast<size_t>(r.selected)]);
        EXPECT_EQ(m.positionIsInSlowRange(r.position, r.isStart), r.forbidden)
            << r.selected << " " << r.position << " " << r.isStart;
    }
}

TEST(SegmentList, SortIsStableAndKeepsTheListObject) {
    ZAVVideoMeterModel m;
    m.initWithMovieDuration(30);
    // Holds the list as another user of the model would, to check that sorting works in place and
    // does not swap in a new list.
    auto shared = m.slowRegionLst();
    auto a = ZAVSlowObject::initSlowWithTime(5, 6, 1, "a");
    auto b = ZAVSlowObject::initSlowWithTime(1, 2, 1, "b");
    auto c = ZAVSlowObject::initSlowWithTime(5, 5.5, 1, "c");
    // Replaces the contents only. The order is deliberately wrong, and a and c share the start 5.
    m.slowRegions() = {a, b, c};
    m.sortingSlowRangeList();
    EXPECT_EQ(shared.get(), m.slowRegionLst().get());
    ASSERT_EQ(shared->size(), 3u);
    EXPECT_EQ((*shared)[0], b);
    EXPECT_EQ((*shared)[1], a);  // equal starts keep their order
    EXPECT_EQ((*shared)[2], c);
}

// The gap to the previous segment's end is compared with the gap to the next one's start. Removing
// 3 to 4 between 0 to 1 and 4.5 to 5 compares 2 s with 0.5 s and selects the next. Equal gaps go
// to the previous one.
TEST(SegmentList, RemovalSelectsTheNearerNeighbour) {
    struct Row {
        const char* what;
        std::vector<Placed> segments;
        int removed;
        // In the first row 1 names the segment that was at index 2, because the removal moves it
        // down by one.
        int expectedSelection;  // index after removal, -1 for none
    } rows[] = {
        {"middle, next nearer", {{0, 1}, {3, 4}, {4.5, 5}}, 1, 1},
        {"middle, previous nearer", {{0, 2.5}, {3, 4}, {6, 7}}, 1, 0},
        {"middle, equal gaps", {{0, 1}, {2, 3}, {4, 5}}, 1, 0},
        {"first", {{0, 1}, {2, 3}}, 0, 0},
        {"last", {{0, 1}, {2, 3}}, 1, 0},
        {"only", {{2, 3}}, 0, -1},
    };
    for (const auto& r : rows) {
        auto m = makeModel(30, r.segments);
        // A copy of the shared pointers, which keeps the removed segment alive so that the model
        // can be asked for it afterwards.
        auto keep = m.slowRegions();
        m.setCurrentSlowObject(keep[static_cast<size_t>(r.removed)]);
        RecordingDelegate d;
        m.setDelegate(&d);
        m.removeCurrentSlowRange();
        EXPECT_EQ(m.slowRegions().size(), r.segments.size() - 1) << r.what;
        EXPECT_EQ(m.indexOf(keep[static_cast<size_t>(r.removed)].get()), -1) << r.what;
        if (r.expectedSelection < 0) {
            EXPECT_FALSE(m.currentSlowObject()) << r.what;
        } else {
            EXPECT_EQ(m.currentSlowObject(), m.slowRegions()[static_cast<size_t>(r.expectedSelection)]) << r.what;
            EXPECT_EQ(m.indexSlowDragging(), r.expectedSelection) << r.what;
        }
        // The delegate is told once, even when no segment is left to select.
        EXPECT_EQ(d.calls, std::vector<std::string>{"isClickingCurrentSlow"}) << r.what;
    }
    // Nothing selected: nothing happens, and rate changes are ignored.
    auto m = makeModel(30);
    m.removeCurrentSlowRange();
    m.updateRateForCurrentSlowRange(2, "x2");
    EXPECT_TRUE(m.slowRegions().empty());
}

TEST(SegmentList, RemovingNextToAReverseSegmentSelectsItsFirstPass) {
    auto m = makeModel(30, {{0, 1}, {1.5, 2, 1, true}});
    m.setCurrentSlowObject(m.slowRegions()[0]);
    // Starts from a status other than 5, so the 5 below shows that the removal itself moved the
    // status to the first pass of the reverse segment.
    m.setMouseStatus(4);
    m.removeCurrentSlowRange();
    EXPECT_TRUE(m.currentSlowObject()->isPlayBack());
    EXPECT_EQ(m.mouseStatus(), 5);
    m.removeCurrentSlowRange();
    // With the list empty there is nothing to select and the status falls back to 0.
    EXPECT_EQ(m.mouseStatus(), 0);
}

TEST(SegmentList, RateChangeOfAReversePassChangesOnlyThatPass) {
    auto m = makeModel(30, {{2, 3, 1, true}});
    // 5, 6 and 7 reach the three passes in turn. 0 names no pass, and the segment's own rate of 1
    // below shows that the change did not land there instead.
    for (std::int64_t status : {5, 6, 7, 0}) {
        m.setMouseStatusReverse(status);
        m.updateRateForCurrentSlowRange(0.25f, "x1/4");
    }
    const auto& s = *m.currentSlowObject();
    EXPECT_EQ(s.rate(), 1);
    for (const auto& p : s.slowAndReverseList()) EXPECT_EQ(p->rateStr(), "x1/4");

    // A fresh model with a change to the middle pass alone, since after the loop above all passes
    // are equal and a spill onto the others would not show.
    auto n = makeModel(30, {{2, 3, 1, true}});
    n.setMouseStatusReverse(6);
    n.updateRateForCurrentSlowRange(0.25f, "x1/4");
    const auto& passes = n.currentSlowObject()->slowAndReverseList();
    EXPECT_EQ(passes[0]->rateStr(), "x1");
    EXPECT_EQ(passes[1]->rateStr(), "x1/4");
    EXPECT_TRUE(passes[1]->isSlow());
    EXPECT_EQ(passes[2]->rateStr(), "x1/2");
}

// Cutting the timeline to 8 s shortens 5 to 9 to 5 to 8 and drops 12 to 14 and 20 to 22, which
// start beyond the new end.
TEST(SegmentList, FittingIntoAShorterTimelineAndClampingNegativeStarts) {
    auto m = makeModel(30, {{1, 2}, {5, 9}, {12, 14}, {20, 22}});
    m.setCurrentSlowObject(m.slowRegions()[2]);
    m.setDuration(8);
    m.updateSlowObjectList();
    EXPECT_EQ(ranges(m), (std::vector<std::pair<double, double>>{{1, 2}, {5, 8}}));
    // The selection was removed, so its neighbour took over.
    EXPECT_EQ(m.currentSlowObject(), m.slowRegions()[1]);

    m.slowRegions()[0]->setStartSlowTime(-0.5);
    // Called for its side effect: a negative start is set to 0 while the end stays at 2, so the
    // segment gets shorter. update() differs in that it shifts the whole segment.
    m.getCurrentDuration();
    EXPECT_EQ(m.slowRegions()[0]->startSlowTime(), 0);
    EXPECT_EQ(m.slowRegions()[0]->endSlowTime(), 2);
}

// Segments that stick out are moved by their stored length instead of being cut: -1 to 1 becomes 0
// to 2, and 9 to 11 on a 10 s timeline becomes 8 to 10.
TEST(SegmentList, RedrawPutsSegmentsBackInsideKeepingTheirLength) {
    auto m = makeModel(10, {{2, 4}, {6, 8}});
    m.slowRegions()[0]->setStartSlowTime(-1);
    m.slowRegions()[0]->setEndSlowTime(1);  // stored length is still 2
    m.slowRegions()[1]->setEndSlowTime(11);
    m.slowRegions()[1]->setStartSlowTime(9);
    m.update();
    EXPECT_EQ(ranges(m), (std::vector<std::pair<double, double>>{{0, 2}, {8, 10}}));
    EXPECT_DOUBLE_EQ(m.slowRegions()[1]->duration(), 2);
}

// A segment contributes its length divided by its rate in place of its length: 2 s at 0.5 takes 4
// s and adds 2, 8 s at 8 takes 1 s and removes 7. A reverse second takes 1 + 2 + 2 = 5 s and adds
// 4. Together that is 20 + 2 - 7 + 4 = 19.
TEST(TimeMapping, OutputDurationGrowsBySlowAndReverseSegmentsAndShrinksByFast) {
    struct Row {
        const char* what;
        std::vector<Placed> segments;
        double expected;
    } rows[] = {
        {"2 s at 0.5 adds 2 s", {{1, 3, 0.5f}}, 22},
        {"8 s at 8 removes 7 s", {{1, 9, 8}}, 13},
        {"1 s reverse with default passes adds 4 s", {{1, 2, 1, true}}, 24},
        {"all three together", {{1, 3, 0.5f}, {4, 12, 8}, {13, 14, 1, true}}, 19},
        {"no segments", {}, 20},
    };
    for (const auto& r : rows) {
        auto m = makeModel(20, r.segments);
        EXPECT_NEAR(m.getCurrentDuration(), r.expected, 1e-9) << r.what;
    }
}

// The first function adds only the extra time of segments that ended before t, the second also the
// part of the segment being played. At 5.5 the first gives 5.5 + 2 = 7.5. The second has 7 at the
// segment's start and adds 0.5 / 0.25 = 2, which makes 9.
TEST(TimeMapping, DurationAtStartAndElapsedAtASegmentsEnd) {
    // 2 s at 0.5 (2 s extra) from 1 to 3, then 1 s at 0.25 (3 s extra) from 5 to 6.
    auto m = makeModel(20, {{1, 3, 0.5f}, {5, 6, 0.25f}});
    const auto& list = m.slowRegions();
    ZAVStoppedPlayback stopped;
    struct Row {
        double t, durationAtStart, elapsed;
    } rows[] = {
        {0, 0, 0},       {1, 1, 1},     {2, 2, 3},  // halfway in: 1 s of timeline took 2 s
        {3, 3, 5},                                  // at the end: D leaves the segment out, E includes it
        {3.5, 5.5, 5.5}, {5.5, 7.5, 9}, {6, 8, 11}, {7, 12, 12},
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(calculationDurationAtStart(list, r.t), r.durationAtStart, 1e-9) << r.t;
        EXPECT_NEAR(calculationElapsedTime(list, r.t, stopped), r.elapsed, 1e-9) << r.t;
    }
    // With no segments output time equals timeline time, exactly and not just within a tolerance.
    ZAVSlowObjectList empty;
    EXPECT_EQ(calculationDurationAtStart(empty, 4.5), 4.5);
    EXPECT_EQ(calculationElapsedTime(empty, 4.5, stopped), 4.5);
}

// Playback state that reports a running movie with a pass of the test's choice. Passes count 1 to
// 3 here, unlike the model's statuses 5 to 7, and 0 stands for no known pass.
struct Playing : ZAVPlaybackState {
    int pass = 0;
    bool isPlayingMovie() const override { return true; }
    int reversePlaybackStatus() const override { return pass; }
};

// The same timeline position is passed three times, so only the pass tells how much output time
// has gone by. The 2 s segment takes 2, 4 and 4 s in its passes. In the second pass time runs from
// the end: at 5.5, 0.5 s has been covered and took 1 s.
TEST(TimeMapping, ElapsedInsideAReverseSegmentFollowsThePass) {
    // 1 s at 0.5 from 1 to 2 (1 s extra), then a reverse segment 4 to 6 with passes 1, 0.5, 0.5.
    auto m = makeModel(20, {{1, 2, 0.5f}, {4, 6, 1, true}});
    const auto& list = m.slowRegions();
    Playing playing;
    struct Row {
        int pass;
        double t, elapsed;
    } rows[] = {
        {1, 5, 5 + 1},            // D(4) = 5, p = 1 at rate 1
        {2, 5.5, 5 + 2 + 1},      // whole first pass, then 0.5 s backward at 0.5 from the end
        {3, 4.5, 5 + 2 + 4 + 1},  // both passes, then 0.5 s at 0.5
        {0, 5, 5 + 1},            // unknown pass: no partial time
    };
    for (const auto& r : rows) {
        playing.pass = r.pass;
        EXPECT_NEAR(calculationElapsedTime(list, r.t, playing), r.elapsed, 1e-6) << r.pass;
    }
    // Paused: the first pass's rate decides.
    ZAVStoppedPlayback stopped;
    // At 5 the play head is 1 s into the segment, which at rate 1 adds 1 to the 5 s elapsed at its
    // start.
    EXPECT_NEAR(calculationElapsedTime(list, 5, stopped), 6, 1e-6);
}

TEST(TimeMapping, ElapsedInAReverseSegmentCountsATouchingSegmentBefore) {
    // The slow segment ends exactly where the reverse one starts: playing into the reverse segment must
    // not lose the slow segment's 2 s of extra time.
    auto m = makeModel(20, {{1, 3, 0.5f}, {3, 4, 1, true}});
    const auto& list = m.slowRegions();
    ZAVStoppedPlayback stopped;
    Playing playing;
    playing.pass = 1;
    // At exactly 3 the slow segment counts in full: 1 s before it plus 2 / 0.5 = 4 s.
    const double atEndOfSlow = calculationElapsedTime(list, 3, stopped);
    EXPECT_NEAR(atEndOfSlow, 5, 1e-9);
    // Just 0.001 s further on, the result may grow by only that much. If the touching segment were
    // left out, it would drop to about 3.
    EXPECT_NEAR(calculationElapsedTime(list, 3.001, playing), 5.001, 1e-6);
    playing.pass = 3;
    // The 5 s before the segment, 1 s for the first pass, 2 s for the second and 0.5 / 0.5 = 1 s
    // of the third make 9.
    EXPECT_NEAR(calculationElapsedTime(list, 3.5, playing), 5 + 1 + 2 + 1, 1e-6);
}

// The parts cover the timeline in order, one per segment and one per gap. A gap's part ends 0.01 s
// before the next segment. After the fast segment it starts right at 5, but after the reverse one
// 0.01 s later, at 9.01.
TEST(VideoParts, GapsSegmentsAndTolerance) {
    auto m = makeModel(20, {{2, 4, 0.5f}, {4.02, 5, 8}, {8, 9, 1, true}});
    auto parts = updateVideoParts(m.slowRegions(), 20);
    struct Expect {
        double start, end;
        // slow marks every part made from a segment, the fast and the reverse one included. Only a
        // reverse part uses r2 and r3, the others leave them 0.
        bool slow, reverse;
        float r1, r2, r3;
    } expected[] = {
        {0, 1.99, false, false, 1, 0, 0},  {2, 4, true, false, 0.5f, 0, 0},
        {4.02, 5, true, false, 8, 0, 0},  // a 0.02 s gap gets no part
        {5, 7.99, false, false, 1, 0, 0},  {8, 9, true, true, 1, 0.5f, 0.5f},
        {9.01, 20, false, false, 1, 0, 0},
    };
    // Stops the test on a wrong count, since the loop below uses the same index for both arrays.
    ASSERT_EQ(parts.size(), std::size(expected));
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_NEAR(parts[i].startTime, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(parts[i].endTime, expected[i].end, 1e-9) << i;
        EXPECT_EQ(parts[i].isPlaySlow, expected[i].slow) << i;
        EXPECT_EQ(parts[i].isPlayReverse, expected[i].reverse) << i;
        EXPECT_EQ(parts[i].rate1, expected[i].r1) << i;
        EXPECT_EQ(parts[i].rate2, expected[i].r2) << i;
        EXPECT_EQ(parts[i].rate3, expected[i].r3) << i;
    }

    // An empty list still gives one part at normal speed, so a movie without segments plays from
    // start to end.
    auto none = updateVideoParts({}, 12);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].startTime, 0);
    EXPECT_EQ(none[0].endTime, 12);
    // A segment running to the end leaves no trailing part; one starting at 0 no leading one.
    auto full = makeModel(10, {{0, 10, 2}});
    EXPECT_EQ(updateVideoParts(full.slowRegions(), 10).size(), 1u);
}

}  // namespace
