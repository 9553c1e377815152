/*
 * Drives the segment panel's commands against a real timeline model and checks three results: the
 * model's segments and play head, the text in the in and out controls, and what the host was told.
 * The commands take the selection and the play head from the model, so a test sets these first,
 * issues a command and then reads the outcome back. Playback is faked by a host that logs its
 * calls. Where a test needs real presses and drags, mouse events go through the interaction class,
 * which works on the same model.
 */
#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "ZAVSegmentCommands.h"
#include "ZAVTime.h"
#include "ZAVVideoMeterInteraction.h"

namespace {

// playing and modal are inputs that a test sets, while calls and seeks are what it reads back.
// Seeks go into a list of their own, so their order relative to the other calls is not recorded.
struct RecordingHost : ZAVSegmentEditingHost {
    bool playing = false;
    bool modal = false;
    std::vector<std::string> calls;
    std::vector<double> seeks;

    bool isPlayingMovie() const override { return playing; }
    bool isModalWindowVisible() const override { return modal; }
    // Leaves playing set, unlike stopForEditing(), so a test can tell a pause during a drag from
    // an edit that ended playback.
    void pause() override { calls.push_back("pause"); }
    void stopForEditing() override {
        calls.push_back("stop");
        playing = false;
    }
    void seekToTime(double t) override { seeks.push_back(t); }
    void playAgainWithDelayTime() override { calls.push_back("playAgain"); }
    void cancelDelayedRestart() override { calls.push_back("cancelRestart"); }
    void refreshDurationLabel() override { calls.push_back("duration"); }
    void refreshElapsedLabel() override { calls.push_back("elapsed"); }
};

// A 30 s timeline with segments placed through the model's own add, and the panel's commands on it.
struct Panel {
    // commands is built from timeline and host and is given pointers to in and out. It is declared
    // last and so destroyed first, which keeps everything it works on alive for its whole life.
    ZAVVideoMeterModel timeline;
    RecordingHost host;
    ZAVTimeControlModel in{0};
    ZAVTimeControlModel out{1};
    std::unique_ptr<ZAVSegmentCommands> commands;

    // The duration has to be set before segments are placed, because the model refuses an add at
    // or past the timeline end. The commands object is created afterwards, so the placing reaches
    // neither it nor the controls.
    explicit Panel(const std::vector<Placed>& segments = {}, double duration = 30) {
        timeline.initWithMovieDuration(duration);
        place(timeline, segments);
        commands = std::make_unique<ZAVSegmentCommands>(timeline, host, ZAVRateList());
        commands->setTimeControls(&in, &out);
    }
    // Moves the play head along with the selection. Selecting alone would not be enough for the
    // rate button, which an update fills in only when the play head is at the selected segment.
    void select(size_t i) {
        timeline.setCurrentSlowObject(timeline.slowRegions()[i]);
        timeline.setCurrentTime(timeline.slowRegions()[i]->startSlowTime());
    }
    ZAVSlowObject& segment(size_t i) { return *timeline.slowRegions()[i]; }
    // Needs a selection: the model's pointer is null once the last segment has been deleted, so
    // call this only while a segment is left.
    ZAVSlowObject& selected() { return *timeline.currentSlowObject(); }
};

// Joins the four fields as hours, minutes, seconds and frames, so 3.5 s reads 00:00:03:15 at 30
// frames per second.
std::string shown(const ZAVTimeControlModel& c) {
    return c.fieldText(0) + ":" + c.fieldText(1) + ":" + c.fieldText(2) + ":" + c.fieldText(3);
}

// The step of one nudge, and also the shortest length that a nudge may leave.
constexpr double kFrame = 1.0 / 30.0;

// Adding needs a play head outside every segment and before the timeline end, and a segment's two
// edges count as inside. The other controls depend only on there being a segment, so they stay on
// even with the play head at 1 or 30.
TEST(SegmentCommands, EnablingRuleFollowsThePlayHead) {
    struct Row {
        const char* what;
        double playHead;
        bool add;
    } rows[] = {
        {"before every segment", 1, true}, {"inside a segment", 5, false}, {"at a segment's start", 4, false},
        {"at a segment's end", 6, false},  {"between segments", 8, true},  {"at the timeline end", 30, false},
    };
    for (const auto& r : rows) {
        Panel p({{4, 6}, {10, 12}});
        p.timeline.setCurrentTime(r.playHead);
        const auto& state = p.commands->updateStatusButtonInSlow();
        EXPECT_EQ(state.addEnabled, r.add) << r.what;
        EXPECT_TRUE(state.nudgesEnabled && state.deleteEnabled && state.rateListEnabled && state.rateButtonEnabled &&
                    state.timeControlsEnabled)
            << r.what;
        EXPECT_TRUE(p.in.isEdit()) << r.what;
    }

    // With no segments the add button is the only control left on, and at the timeline end it goes
    // off as well.
    Panel empty;
    auto state = empty.commands->updateStatusButtonInSlow();
    EXPECT_TRUE(state.addEnabled);
    EXPECT_FALSE(state.nudgesEnabled || state.deleteEnabled || state.rateListEnabled || state.rateButtonEnabled ||
                 state.timeControlsEnabled);
    empty.timeline.setCurrentTime(30);
    EXPECT_FALSE(empty.commands->updateStatusButtonInSlow().addEnabled);
}

TEST(SegmentCommands, RateButtonShowsTheSelectedSegmentOrPass) {
    Panel p({{4, 6, 0.25f}});
    p.select(0);
    auto state = p.commands->updateStatusButtonInSlow();
    EXPECT_EQ(state.rateButtonTitle, "Speed");
    EXPECT_EQ(state.rateButtonValue, "x1/4");

    // Play head outside the selection: the button is left as it was.
    p.timeline.setCurrentTime(1);
    state = p.commands->updateStatusButtonInSlow();
    EXPECT_FALSE(state.rateButtonTitle.has_value());

    // A reverse segment placed at rate 1 has passes at 1, 1/2 and 1/2. Statuses 5, 6 and 7 pick
    // these in order, and only the middle one, which plays backward, changes the title.
    Panel r({{4, 6, 1, true}});
    r.select(0);
    struct Row {
        std::int64_t pass;
        const char* title;
        const char* value;
    } rows[] = {{5, "Speed", "x1"}, {6, "Reverse", "x1/2"}, {7, "Speed", "x1/2"}};
    for (const auto& row : rows) {
        r.timeline.setMouseStatusReverse(row.pass);
        r.commands->updateStatusButtonInSlow();
        EXPECT_EQ(r.commands->rateButton().title, row.title) << row.pass;
        EXPECT_EQ(r.commands->rateButton().value, row.value) << row.pass;
    }
}

TEST(SegmentCommands, AddRepeatsTheLastChosenRateAndStops) {
    Panel p;
    p.host.playing = true;
    p.timeline.setCurrentTime(2);
    ASSERT_TRUE(p.commands->addSlowRangeClicked());
    EXPECT_EQ(p.selected().rateStr(), "x1/8");  // nothing chosen yet: the default slow rate
    EXPECT_EQ(p.commands->rateComboboxText(), "x1/8");
    EXPECT_EQ(p.commands->rateButton().value, "x1/8");
    EXPECT_EQ(shown(p.in), "00:00:02:00");
    // The end is 2 + 1.988755 s. The fraction 0.988755 is 29.66 frames, and the field cuts it down
    // to 29 instead of rounding up to a full second.
    EXPECT_EQ(shown(p.out), "00:00:03:29");  // 3.988755 s
    // A restart still pending from an earlier drag would start playback in the middle of the edit,
    // so adding has to cancel it. The log is searched because other calls may surround this one.
    EXPECT_NE(std::find(p.host.calls.begin(), p.host.calls.end(), "cancelRestart"), p.host.calls.end());
    EXPECT_FALSE(p.commands->panelState().addEnabled);  // the play head is at the new segment's start

    // The choice does two things: it changes the selected segment and becomes the rate for later
    // adds. The list spells it with a space, the stored text without one.
    ASSERT_TRUE(p.commands->rateComboboxSelectionDidChange(2).has_value());  // "x 4"
    EXPECT_EQ(p.commands->previousRate(), 4);
    EXPECT_EQ(p.commands->previousRateStr(), "x4");
    p.timeline.setCurrentTime(10);
    ASSERT_TRUE(p.commands->addSlowRangeClicked());
    EXPECT_TRUE(p.selected().isFast());
    // A reverse segment takes the remembered rate too, but in its passes: all three get 4 in place
    // of the defaults 1, 1/2 and 1/2.
    p.timeline.setCurrentTime(20);
    ASSERT_TRUE(p.commands->playBackButtonClicked());
    for (const auto& pass : p.selected().slowAndReverseList()) EXPECT_EQ(pass->rate(), 4);

    // Inside a segment nothing is added.
    p.timeline.setCurrentTime(20.5);
    EXPECT_FALSE(p.commands->addSlowRangeClicked());
    EXPECT_EQ(p.timeline.slowRegions().size(), 3u);
}

TEST(SegmentCommands, DeletingTheLastSegmentClearsTheControls) {
    Panel p({{4, 6}});
    p.select(0);
    // Fills the controls from the selected segment first, so that the zeros expected after the
    // deletion are a real change.
    p.commands->videoMeterIsClickingCurrentSlow(p.timeline);
    EXPECT_EQ(shown(p.in), "00:00:04:00");
    p.commands->deleteSlowRangeBtnClicked();
    EXPECT_TRUE(p.timeline.slowRegions().empty());
    EXPECT_EQ(shown(p.in), "00:00:00:00");
    EXPECT_EQ(shown(p.out), "00:00:00:00");
    // The play head is still at 4, which was the segment's start and blocked adding. With the
    // segment gone the spot is free again.
    EXPECT_TRUE(p.commands->panelState().addEnabled);
    EXPECT_FALSE(p.commands->panelState().deleteEnabled);

    Panel three({{1, 2}, {4, 6}, {7, 9}});
    // Removing 4 to 6 leaves gaps of 2 s back to the segment ending at 2 and 1 s on to the one
    // starting at 7, so the later one is selected and shown.
    three.select(1);
    three.commands->deleteSlowRangeBtnClicked();
    EXPECT_EQ(three.selected().startSlowTime(), 7);  // the nearer neighbour
    EXPECT_EQ(shown(three.in), "00:00:07:00");
    EXPECT_EQ(shown(three.out), "00:00:09:00");
}

// An in or out nudge moves one end by a frame, while an arrow moves both and keeps the length. A
// nudge is refused, with both ends left alone, when it would leave the timeline, enter a touching
// neighbour or shorten a one-frame segment.
TEST(SegmentCommands, Nudges) {
    using Move = bool (ZAVSegmentCommands::*)();
    struct Row {
        const char* what;
        std::vector<Placed> segments;
        size_t selected;
        Move move;
        bool moved;
        // In the 1.5-frame row a full step would leave half a frame, so the in point stops one
        // frame before the out point, at 4 + 0.5 frame, and the move still reports true.
        double start, end;  // of the selected segment afterwards
    } rows[] = {
        {"in left", {{4, 6}}, 0, &ZAVSegmentCommands::moveInSlowSegmentLeft, true, 4 - kFrame, 6},
        {"in left at 0", {{0, 2}}, 0, &ZAVSegmentCommands::moveInSlowSegmentLeft, false, 0, 2},
        {"in left into the previous", {{1, 4}, {4, 6}}, 1, &ZAVSegmentCommands::moveInSlowSegmentLeft, false, 4, 6},
        {"in right", {{4, 6}}, 0, &ZAVSegmentCommands::moveInSlowSegmentRight, true, 4 + kFrame, 6},
        {"in right on a one-frame segment",
         {{4, 4 + kFrame}},
         0,
         &ZAVSegmentCommands::moveInSlowSegmentRight,
         false,
         4,
         4 + kFrame},
        {"in right stops a frame before the end",
         {{4, 4 + 1.5 * kFrame}},
         0,
         &ZAVSegmentCommands::moveInSlowSegmentRight,
         true,
         4 + 0.5 * kFrame,
         4 + 1.5 * kFrame},
        {"out left", {{4, 6}}, 0, &ZAVSegmentCommands::moveOutSlowSegmentLeft, true, 4, 6 - kFrame},
        {"out left on a one-frame segment",
         {{4, 4 + kFrame}},
         0,
         &ZAVSegmentCommands::moveOutSlowSegmentLeft,
         false,
         4,
         4 + kFrame},
        {"out right", {{4, 6}}, 0, &ZAVSegmentCommands::moveOutSlowSegmentRight, true, 4, 6 + kFrame},
        {"out right into the next", {{4, 6}, {6, 8}}, 0, &ZAVSegmentCommands::moveOutSlowSegmentRight, false, 4, 6},
        {"out right at the timeline end", {{28, 30}}, 0, &ZAVSegmentCommands::moveOutSlowSegmentRight, false, 28, 30},
        {"arrow right", {{4, 6}}, 0, &ZAVSegmentCommands::moveSlowSegmentRight, true, 4 + kFrame, 6 + kFrame},
        {"arrow right against the next", {{4, 6}, {6, 8}}, 0, &ZAVSegmentCommands::moveSlowSegmentRight, false, 4, 6},
        {"arrow left", {{4, 6}}, 0, &ZAVSegmentCommands::moveSlowSegmentLeft, true, 4 - kFrame, 6 - kFrame},
        {"arrow left against the previous", {{2, 4}, {4, 6}}, 1, &ZAVSegmentCommands::moveSlowSegmentLeft, false, 4, 6},
    };
    for (const auto& r : rows) {
        Panel p(r.segments);
        p.select(r.selected);
        // Drops anything logged so far, so that only a seek made by the nudge itself can satisfy
        // the check below.
        p.host.seeks.clear();
        EXPECT_EQ(((*p.commands).*r.move)(), r.moved) << r.what;
        // One thirtieth has no exact binary form, so the ends are compared with a tolerance.
        EXPECT_NEAR(p.selected().startSlowTime(), r.start, 1e-9) << r.what;
        EXPECT_NEAR(p.selected().endSlowTime(), r.end, 1e-9) << r.what;
        if (r.moved) {
            // The players follow the moved end.
            ASSERT_FALSE(p.host.seeks.empty()) << r.what;
            EXPECT_DOUBLE_EQ(p.host.seeks.back(), p.timeline.currentTime()) << r.what;
        }
    }
}

TEST(SegmentCommands, NudgesFollowTheMovedEndAndRefuseUnderAModalWindow) {
    Panel p({{4, 6}});
    p.select(0);
    // Nudging during playback must stop it, which the host shows by clearing playing.
    p.host.playing = true;
    ASSERT_TRUE(p.commands->moveOutSlowSegmentRight());
    EXPECT_FALSE(p.host.playing);
    EXPECT_NEAR(p.timeline.currentTime(), 6 + kFrame, 1e-12);
    // The play head goes to whichever end was moved: first the out point, one frame past 6, then
    // the in point, one frame before 4, which reads as second 3, frame 29.
    EXPECT_EQ(shown(p.out), "00:00:06:01");
    ASSERT_TRUE(p.commands->moveInSlowSegmentLeft());
    EXPECT_NEAR(p.timeline.currentTime(), 4 - kFrame, 1e-12);
    EXPECT_EQ(shown(p.in), "00:00:03:29");

    // Under a modal window both kinds of nudge answer false, and the end stays where the earlier
    // nudge left it.
    p.host.modal = true;
    EXPECT_FALSE(p.commands->moveOutSlowSegmentRight());
    EXPECT_FALSE(p.commands->moveSlowSegmentLeft());
    EXPECT_NEAR(p.selected().endSlowTime(), 6 + kFrame, 1e-12);

    // Without a selection a nudge must answer false instead of reaching for a segment.
    Panel none;
    EXPECT_FALSE(none.commands->moveInSlowSegmentRight());
}

TEST(SegmentCommands, RateChoiceOnAReverseMiddleRow) {
    Panel p({{2, 3, 1, true}});
    ZAVVideoMeterInteraction ui(p.timeline);
    ui.setViewSize(315, 60);  // one second = 10 points; reverse rows from the top at y 36, 28, 20
    // Time 0 lies at x 8, so 8 + 25 is 2.5 s, the middle of the segment. A y of 30 falls between
    // the middle row's 28 and the top row's 36, which selects the backward pass.
    ui.mouseDown({8 + 25, 30});
    ui.mouseUp({8 + 25, 30});
    ASSERT_EQ(p.timeline.mouseStatusReverse(), 6);
    EXPECT_EQ(p.commands->rateButton().title, "Reverse");

    // Only the pass under the mouse takes the new rate: the passes go from 1, 1/2, 1/2 to 1, 1/4,
    // 1/2, and the segment's own rate stays 1.
    auto chosen = p.commands->rateComboboxSelectionDidChange(6);  // "x 1/4"
    ASSERT_TRUE(chosen.has_value());
    const auto& passes = p.selected().slowAndReverseList();
    EXPECT_EQ(passes[0]->rate(), 1);
    EXPECT_EQ(passes[1]->rate(), 0.25f);
    EXPECT_EQ(passes[2]->rate(), 0.5f);
    EXPECT_EQ(p.selected().rate(), 1);
    EXPECT_EQ(p.commands->rateButton().value, "x1/4");
    EXPECT_EQ(p.commands->rateButton().title, "Reverse");
    EXPECT_DOUBLE_EQ(p.timeline.currentTime(), 2);

    // Valid indexes are 0 to 7. One outside them gives no value and leaves the remembered rate
    // alone.
    EXPECT_FALSE(p.commands->rateComboboxSelectionDidChange(8).has_value());
    EXPECT_FALSE(p.commands->rateComboboxSelectionDidChange(-1).has_value());
    EXPECT_EQ(p.commands->previousRateStr(), "x1/4");
    EXPECT_EQ(p.commands->numberOfItemsInComboBox(), 8);
    EXPECT_EQ(p.commands->comboBoxObjectValueForItemAtIndex(0), "x 16");
}

TEST(SegmentCommands, TypedInAndOutPoints) {
    // control is 0 for the in point and 1 for the out point, and typed holds hours, minutes,
    // seconds and frames. start and end are what the middle segment, 4 to 6, should have
    // afterwards.
    struct Row {
        const char* what;
        int control;
        ZAVTime typed;
        ZAVTypedTimeResult result;
        double start, end;
    } rows[] = {
        {"in earlier", 0, {0, 0, 3, 15}, ZAVTypedTimeResult::Applied, 3.5, 6},
        {"in into the previous segment", 0, {0, 0, 1, 15}, ZAVTypedTimeResult::Reverted, 4, 6},
        {"in after the out point", 0, {0, 0, 7, 0}, ZAVTypedTimeResult::Reverted, 4, 6},
        {"in equal to the out point", 0, {0, 0, 6, 0}, ZAVTypedTimeResult::Unchanged, 4, 6},
        {"out later", 1, {0, 0, 7, 0}, ZAVTypedTimeResult::Applied, 4, 7},
        {"out into the next segment", 1, {0, 0, 9, 0}, ZAVTypedTimeResult::Reverted, 4, 6},
        {"out before the in point", 1, {0, 0, 3, 0}, ZAVTypedTimeResult::Reverted, 4, 6},
        {"out equal to the in point", 1, {0, 0, 4, 0}, ZAVTypedTimeResult::Unchanged, 4, 6},
    };
    for (const auto& r : rows) {
        Panel p({{1, 2}, {4, 6}, {8, 9}});
        p.select(1);
        // Loads 4 and 6 into the controls. Typing replaces a single field, so the other fields
        // must already hold the segment's time.
        p.commands->videoMeterIsClickingCurrentSlow(p.timeline);
        ZAVTimeControlModel& control = r.control == 0 ? p.in : p.out;
        const ZAVTime before = control.currentTime();
        const std::string shownBefore = shown(control);
        // Type the new time field by field; the last accepted field tells the commands.
        struct Forward : ZAVTimeControlDelegate {
            ZAVSegmentCommands* commands;
            ZAVTypedTimeResult last = ZAVTypedTimeResult::Unchanged;
            void timeControlTextDidChange(ZAVTimeControlModel& c) override {
                last = commands->timeControlTextDidChange(c);
            }
        } forward;
        forward.commands = p.commands.get();
        control.setDelegate(&forward);
        // True here means that the text was accepted as a field value. It also holds in rows where
        // the commands then put the old time back.
        ASSERT_TRUE(control.controlTextDidEndEditing(ZAVTimeControlModel::Second, std::to_string(r.typed.second)))
            << r.what;
        // After a revert the control is back at 4:00, so typing frame 15 would try 4.5 s, a
        // different edit whose answer would replace the Reverted that the row expects. For 3:15
        // the seconds give 3.0 first and the frames then 3.5.
        if (r.typed.frame != 0) {
            if (forward.last == ZAVTypedTimeResult::Applied || forward.last == ZAVTypedTimeResult::Unchanged) {
                control.controlTextDidEndEditing(ZAVTimeControlModel::Frame, std::to_string(r.typed.frame));
            }
        }
        EXPECT_EQ(forward.last, r.result) << r.what;
        EXPECT_DOUBLE_EQ(p.selected().startSlowTime(), r.start) << r.what;
        EXPECT_DOUBLE_EQ(p.selected().endSlowTime(), r.end) << r.what;
        if (r.result == ZAVTypedTimeResult::Reverted) {
            EXPECT_EQ(control.currentTime(), before) << r.what;
            EXPECT_EQ(shown(control), shownBefore) << r.what;
        }
        // An accepted time takes the play head to the end that was typed.
        if (r.result == ZAVTypedTimeResult::Applied) {
            EXPECT_DOUBLE_EQ(p.timeline.currentTime(), r.control == 0 ? r.start : r.end) << r.what;
        }
    }
}

TEST(SegmentCommands, TimelineCallbacks) {
    Panel p({{4, 6, 0.25f}});
    ZAVVideoMeterInteraction ui(p.timeline);
    ui.setViewSize(315, 60);
    p.host.playing = true;

    // Grabbing the play head while playing pauses; letting go resumes after the delay.
    ui.mouseDown({8 + 100, 50});
    // The model remembers that playback was running when the play head was grabbed, which is what
    // lets the release ask for a restart.
    EXPECT_TRUE(p.timeline.isPlaying());
    EXPECT_EQ(p.host.calls.back(), "pause");
    ui.mouseUp({8 + 100, 50});
    EXPECT_EQ(p.host.calls.back(), "playAgain");
    EXPECT_DOUBLE_EQ(p.host.seeks.back(), p.timeline.currentTime());

    // Pressing and releasing a block: the play head and the players go to its start, the controls show it.
    p.host.playing = true;
    // This presses at 5 s, inside the segment from 4 to 6. The rate button follows on the press
    // already, before the release.
    ui.mouseDown({8 + 50, 30});
    EXPECT_EQ(p.commands->rateButton().value, "x1/4");
    EXPECT_EQ(p.commands->rateButton().title, "Speed");
    ui.mouseUp({8 + 50, 30});
    EXPECT_FALSE(p.host.playing);
    // The play head goes to the segment's start at 4, not to the 5 s under the mouse.
    EXPECT_DOUBLE_EQ(p.timeline.currentTime(), 4);
    EXPECT_DOUBLE_EQ(p.host.seeks.back(), 4);
    EXPECT_EQ(shown(p.in), "00:00:04:00");
    EXPECT_EQ(shown(p.out), "00:00:06:00");

    // Dragging the block moves the play head with its start.
    ui.mouseDown({8 + 50, 30});
    // Ten points are one second, so the block moves from 4 to 6 on to 5 to 7, and the controls
    // follow during the drag, before the button is released.
    ui.mouseDragged({8 + 60, 30});
    EXPECT_DOUBLE_EQ(p.timeline.currentTime(), 5);
    EXPECT_EQ(shown(p.in), "00:00:05:00");
    EXPECT_EQ(shown(p.out), "00:00:07:00");
    ui.mouseUp({8 + 60, 30});

    // The shortest length is one frame, 1/30 s, here in float precision.
    EXPECT_FLOAT_EQ(*p.commands->getMinimumDuration(p.timeline), 0.033333335f);
}

}  // namespace
