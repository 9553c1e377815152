/*
 * Checks how texts of the form KIND:START-END, with optional rates behind a second colon, are read
 * and turned into segments of a timeline. parse sees one text and a rate list but no movie, so it
 * judges the form, the order of the two ends and the rates. buildList adds texts to a model, where
 * the movie's length, the shortest segment and overlaps count as well. Both refuse by throwing
 * ZAVSegmentArgument::Error, and a refused text leaves the model's segments untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TimelineTestSupport.h"
#include "ZAVSegmentArgument.h"

namespace {

using Kind = ZAVSegmentArgument::Kind;

// Reduces the rates to their labels, so that their number and order are compared in one step.
std::vector<std::string> rateStrings(const ZAVSegmentArgument& argument) {
    std::vector<std::string> out;
    for (const auto& r : argument.rates()) out.push_back(r.rateStr);
    return out;
}

}  // namespace

TEST(SegmentArgument, ReadsKindRangeAndRates) {
    // A reverse segment has three rates where the other kinds have one. With none given they are
    // x1, x1/2 and x1/2; a single one serves for all three, so 4 gives x4 three times.
    const struct Case {
        const char* text;
        Kind kind;
        double start, end;
        std::vector<std::string> rates;
    } cases[] = {
        {"slow:2.0-4.0:0.5", Kind::Slow, 2, 4, {"x1/2"}},
        {"slow:2-4", Kind::Slow, 2, 4, {"x1/8"}},  // the list's default slow rate
        {"fast:10-18:8", Kind::Fast, 10, 18, {"x8"}},
        {"fast:10-18", Kind::Fast, 10, 18, {"x2"}},
        {"normal:3-5", Kind::Normal, 3, 5, {"x1"}},
        {"reverse:5-6", Kind::Reverse, 5, 6, {"x1", "x1/2", "x1/2"}},
        {"reverse:5-6:1,0.25,0.5", Kind::Reverse, 5, 6, {"x1", "x1/4", "x1/2"}},
        {"reverse:5-6:4", Kind::Reverse, 5, 6, {"x4", "x4", "x4"}},
        {"slow:1e-1-2.5e0:0.125", Kind::Slow, 0.1, 2.5, {"x1/8"}},  // exponent signs are not the range dash
    };
    const ZAVRateList rates;
    for (const auto& c : cases) {
        const auto argument = ZAVSegmentArgument::parse(c.text, rates);
        EXPECT_EQ(argument.kind(), c.kind) << c.text;
        EXPECT_DOUBLE_EQ(argument.start(), c.start) << c.text;
        EXPECT_DOUBLE_EQ(argument.end(), c.end) << c.text;
        EXPECT_EQ(rateStrings(argument), c.rates) << c.text;
    }
}

// Every refusal names the text and says why.
TEST(SegmentArgument, RefusesMalformedTextsAndForeignRates) {
    // A rate can fail in two ways: 0.3 is not on offer at all, while 4 is on offer but is not a
    // slow rate. A trailing colon is not the same as no rates: "slow:1-2:" is refused where
    // "slow:1-2" takes the default. Kinds are accepted in lower case only.
    const struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "expected KIND:START-END"},
        {"slow", "expected KIND:START-END"},
        {"slow:1-2:0.5:extra", "expected KIND:START-END"},
        {"sideways:1-2", "unknown kind \"sideways\""},
        {"SLOW:1-2", "unknown kind"},
        {"slow:1", "two numbers"},
        {"slow:1-", "two numbers"},
        {"slow:-2", "two numbers"},
        {"slow:a-b", "two numbers"},
        {"slow:1-2x", "two numbers"},
        {"slow:1-nan", "two numbers"},
        {"slow:3-3", "end must come after the start"},
        {"slow:4-3", "end must come after the start"},
        {"slow:1-2:", "rates must be numbers"},
        {"slow:1-2:0.3", "0.3 is not one of the rates on offer (16, 8, 4, 2, 1, 0.5, 0.25, 0.125)"},
        {"slow:1-2:4", "x4 is not a slow rate (0.5, 0.25, 0.125)"},
        {"slow:1-2:1", "x1 is not a slow rate"},
        {"fast:1-2:0.5", "x1/2 is not a fast rate (16, 8, 4, 2)"},
        {"normal:1-2:2", "x2 is not the normal rate"},
        {"slow:1-2:0.5,0.5", "one rate expected"},
        {"reverse:1-2:1,0.5", "one rate or three"},
        {"reverse:1-2:1,0.5,0.5,0.5", "one rate or three"},
        {"reverse:1-2:1,,0.5", "rates must be numbers"},
    };
    const ZAVRateList rates;
    for (const auto& c : cases) {
        try {
            ZAVSegmentArgument::parse(c.text, rates);
            // Reached only when parse did not throw.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ZAVSegmentArgument::Error& e) {
            // The error keeps the text unchanged, even the empty one, which appears in the message
            // as a bare pair of quotes.
            EXPECT_EQ(e.text(), c.text);
            const std::string what = e.what();
            EXPECT_NE(what.find(std::string("\"") + c.text + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.text << ": " << what;
        }
    }
}

// The three-entry rate list offers no 1/8 and nothing above 2.
TEST(SegmentArgument, RatesComeFromTheListInForce) {
    const ZAVRateList small = ZAVRateList::forProductVersion(std::string("10.7"));
    // The default follows the list: x1/2 here, where the full list gives x1/8.
    EXPECT_EQ(rateStrings(ZAVSegmentArgument::parse("slow:1-2", small)), std::vector<std::string>{"x1/2"});
    EXPECT_THROW(ZAVSegmentArgument::parse("slow:1-2:0.125", small), ZAVSegmentArgument::Error);
    EXPECT_THROW(ZAVSegmentArgument::parse("fast:1-2:8", small), ZAVSegmentArgument::Error);
}

TEST(SegmentArgument, BuildsTheListThroughTheAddOperation) {
    ZAVVideoMeterModel m;
    // Sets the length that segment ends are checked against, so it comes before buildList. The
    // last segment below ends at exactly 30 and is still inside.
    m.initWithMovieDuration(30);
    // Out of order on purpose: the list sorts; touching ends are allowed; a segment may run past the
    // 1.988755 s an add at the play head would give it.
    ZAVSegmentArgument::buildList(m, {"fast:10-18:8", "reverse:5-6:1,0.25,0.5", "slow:2-5:0.5", "normal:18-30"});
    const std::vector<std::pair<double, double>> expected = {{2, 5}, {5, 6}, {10, 18}, {18, 30}};
    EXPECT_EQ(ranges(m), expected);
    const auto& list = m.slowRegions();
    EXPECT_EQ(list[0]->rate(), 0.5f);
    EXPECT_DOUBLE_EQ(list[0]->duration(), 3);
    ASSERT_TRUE(list[1]->isPlayBack());
    ASSERT_EQ(list[1]->slowAndReverseList().size(), 3u);
    // A reverse segment has three parts, and its own rate() is that of the first, here 1.
    EXPECT_EQ(list[1]->rate(), 1.0f);
    EXPECT_EQ(list[1]->slowAndReverseList()[1]->rateStr(), "x1/4");
    EXPECT_TRUE(list[2]->isFast());
    EXPECT_TRUE(list[3]->isNormal());
    // 30 + (6 - 3) + (1 + 4 + 2 - 1) + (1 - 8) + 0
    EXPECT_DOUBLE_EQ(m.getCurrentDuration(), 32);
}

// A refused text throws and leaves the segments already there exactly as they were.
TEST(SegmentArgument, RefusalsLeaveTheListAsItWas) {
    // Limits are in movie time, not played time. With the two segments below, playing takes 20 + 2
    // + 4 = 26 s, yet 25-26 is refused. The text "-1-2" is read as the numbers -1 and 2, so it
    // fails on the range and not on its form.
    const struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"slow:-1-2", "outside the timeline of 20 s"},
        {"slow:19-20.5", "outside the timeline of 20 s"},
        {"slow:25-26", "outside the timeline of 20 s"},
        {"slow:1-1.02", "shorter than one frame"},
        {"slow:4-4.5", "overlaps"},       // starts inside
        {"slow:4-7", "overlaps"},         // starts at a segment's start
        {"fast:2-5", "overlaps"},         // runs into the next one
        {"fast:1-9", "overlaps"},         // contains one whole
        {"reverse:7.5-8.5", "overlaps"},  // ends inside the second
        {"slow:5.99-6.5", "overlaps"},    // starts inside the first, one hundredth before its end
    };
    for (const auto& c : cases) {
        // A fresh model for each case keeps one refusal from influencing the next.
        ZAVVideoMeterModel m;
        m.initWithMovieDuration(20);
        ZAVSegmentArgument::buildList(m, {"slow:4-6:0.5", "reverse:8-9"});
        const auto before = ranges(m);
        try {
            // A second call adds to the segments already there, which is why the new text can
            // overlap them.
            ZAVSegmentArgument::buildList(m, {c.text});
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ZAVSegmentArgument::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.text << ": " << e.what();
        }
        EXPECT_EQ(ranges(m), before) << c.text;
        // The ranges alone would not show a changed rate or a lost reverse part, so both are
        // checked too.
        EXPECT_EQ(m.slowRegions()[0]->rate(), 0.5f) << c.text;
        EXPECT_EQ(m.slowRegions()[1]->slowAndReverseList().size(), 3u) << c.text;
    }

    // Touching either neighbour, one frame long, typed as a decimal: accepted.
    ZAVVideoMeterModel m;
    m.initWithMovieDuration(20);
    // The fast segment exactly fills the gap from 6 to 8. 0.033333 is a hair less than 1/30 s, so
    // the one-frame limit has to allow for a decimal cut off after six places.
    ZAVSegmentArgument::buildList(m, {"slow:4-6:0.5", "reverse:8-9", "fast:6-8:4", "slow:1-1.033333", "slow:19-20"});
    const std::vector<std::pair<double, double>> expected = {{1, 1.033333}, {4, 6}, {6, 8}, {8, 9}, {19, 20}};
    EXPECT_EQ(ranges(m), expected);
}
