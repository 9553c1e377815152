/*
 * Checks the conversion between seconds and hour, minute, second and frame fields, and the model
 * behind a four-field time entry. The conversion is tried on single values, then as a round trip
 * over two minutes of frames at 30 a second. The model tests set a time with updateValue, type
 * into one field through controlTextDidEndEditing, and read back the texts and the delegate's
 * record. An accepted entry reaches the delegate through inputTime, while currentTime keeps what
 * updateValue set.
 */
#include <gtest/gtest.h>

#include "ZAVTime.h"
#include "ZAVTimeControlModel.h"

namespace {

TEST(ZAVTimeConversion, SecondsToFieldsAndBack) {
    struct Row {
        double seconds;
        ZAVTime expected;
    } rows[] = {
        {3600 + 120 + 5.5, {1, 2, 5, 15}}, {0, {0, 0, 0, 0}},
        {59.999, {0, 0, 59, 29}},  // the frame is truncated, never rounded up into the next second
        {86399, {23, 59, 59, 0}},          {-3, {0, 0, 0, 0}},
    };
    for (const auto& r : rows) EXPECT_EQ(convertTimeIntervalToZAVTime(r.seconds), r.expected) << r.seconds;

    // Every frame time reads back as the same fields: a typed 01:06 shows as 01:06, not 01:05.
    for (int frames = 0; frames < 30 * 120; ++frames) {
        // Frame 1836 gives minute 1, second 36 / 30 = 1 after the minute is taken off, and frame
        // 6.
        ZAVTime t{0, frames / 1800, (frames / 30) % 60, frames % 30};
        // ASSERT stops at the first wrong frame, where EXPECT could print thousands of failures.
        ASSERT_EQ(convertTimeIntervalToZAVTime(getInputTime(t)), t) << t.description();
    }
    EXPECT_DOUBLE_EQ(getInputTime({1, 2, 5, 15}), 3725.5);
    EXPECT_EQ(ZAVTime({1, 2, 3, 4}).description(), "hour: 1, minutes: 2, second: 3, frame: 4");
}

struct CountingDelegate : ZAVTimeControlDelegate {
    int calls = 0;
    ZAVTime last;
    void timeControlTextDidChange(ZAVTimeControlModel& c) override {
        ++calls;
        // Read inside the callback, so it holds the four fields as they stand at that moment, the
        // new text included.
        last = c.inputTime();
    }
};

TEST(TimeControl, TypedFieldsAreAcceptedOrRevertAllFour) {
    struct Row {
        const char* what;
        int tag;
        const char* typed;
        bool accepted;
        const char* fieldAfter;
    } rows[] = {
        {"one digit hour", ZAVTimeControlModel::Hour, "7", true, "07"},
        {"hour 24 is out of range", ZAVTimeControlModel::Hour, "24", false, "00"},
        {"hour 23", ZAVTimeControlModel::Hour, "23", true, "23"},
        {"trailing junk dropped", ZAVTimeControlModel::Second, "12x", true, "12"},
        {"seconds 60", ZAVTimeControlModel::Second, "60", false, "03"},
        {"minutes 59", ZAVTimeControlModel::Minutes, "59", true, "59"},
        {"frame 29", ZAVTimeControlModel::Frame, "29", true, "29"},
        {"frame 30", ZAVTimeControlModel::Frame, "30", false, "04"},
        {"same value as shown", ZAVTimeControlModel::Second, "3", false, "03"},
        {"three digits", ZAVTimeControlModel::Minutes, "005", false, "02"},
        {"nothing numeric", ZAVTimeControlModel::Minutes, "ab", false, "02"},
        {"empty", ZAVTimeControlModel::Frame, "", false, "04"},
        {"negative", ZAVTimeControlModel::Minutes, "-1", false, "02"},
    };
    for (const auto& r : rows) {
        ZAVTimeControlModel control(1);
        CountingDelegate d;
        control.setDelegate(&d);
        control.updateValue({0, 2, 3, 4});
        // A field other than the edited one, to show that a refusal leaves the rest at 0, 2, 3, 4
        // as well.
        const int other = r.tag == ZAVTimeControlModel::Frame ? ZAVTimeControlModel::Hour : ZAVTimeControlModel::Frame;
        EXPECT_EQ(control.controlTextDidEndEditing(r.tag, r.typed), r.accepted) << r.what;
        EXPECT_EQ(control.fieldText(r.tag), r.fieldAfter) << r.what;
        // Retyping the shown value ("3" over "03") counts as refused, so the delegate hears
        // nothing.
        EXPECT_EQ(d.calls, r.accepted ? 1 : 0) << r.what;
        if (!r.accepted) {
            EXPECT_EQ(control.fieldText(other), other == ZAVTimeControlModel::Hour ? "00" : "04") << r.what;
        }
        // The remembered value only changes from outside.
        EXPECT_EQ(control.currentTime(), (ZAVTime{0, 2, 3, 4})) << r.what;
    }

    ZAVTimeControlModel control(0);
    CountingDelegate d;
    control.setDelegate(&d);
    control.updateValue({0, 2, 3, 4});
    ASSERT_TRUE(control.controlTextDidEndEditing(ZAVTimeControlModel::Second, "12x"));
    // The typed 12 is combined with the three untouched fields.
    EXPECT_EQ(d.last, (ZAVTime{0, 2, 12, 4}));
    EXPECT_EQ(control.nameControl(), 0);
}

TEST(TimeControl, ShowingNegativeComponentsShowsZero) {
    ZAVTimeControlModel control;
    // Each component is raised to zero on its own: -1 and -7 show "00" while 5 and 12 stay.
    control.updateValue({-1, 5, -7, 12});
    EXPECT_EQ(control.fieldText(0), "00");
    EXPECT_EQ(control.fieldText(1), "05");
    EXPECT_EQ(control.fieldText(2), "00");
    EXPECT_EQ(control.fieldText(3), "12");
    EXPECT_FALSE(control.isEdit());
    control.setEnabled(true);
    EXPECT_TRUE(control.isEdit());
}

}  // namespace
