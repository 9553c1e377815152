/*
 * Runs `ostrel segments` as a separate process and checks its JSON answer, its refusals and its
 * help text. The tests build an argument list, let runOstrel collect the exit status and both
 * streams, and compare these with values worked out by hand. Accepted input is judged by the
 * numbers in the JSON, refused input by exit status 2 and the message on standard error. No movie
 * file is needed, since the timeline is given only by its duration.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonValue>

#include <string>
#include <vector>

#include "OstrelRun.h"

namespace {

// Takes `args` by value and adds a --segment pair for each text, in the given order; an empty list
// leaves the arguments as they were.
std::vector<std::string> withSegments(std::vector<std::string> args, const std::vector<std::string>& texts) {
    for (const auto& s : texts) {
        args.push_back("--segment");
        args.push_back(s);
    }
    return args;
}

}  // namespace

// A stretch of length L at rate r lasts L / r, so the output changes by L / r - L. A reverse
// figure lasts the sum of its three passes, 1, 0.5 and 0.5 unless given. The combined case adds
// the single effects: 20 + 2 - 7 + 4 = 19.
TEST(OstrelSegments, ReportsTheOutputDurationForEachKindAndRate) {
    const struct Case {
        std::vector<std::string> texts;
        double outputDuration;
    } cases[] = {
        {{}, 20},
        {{"slow:2-4:0.5"}, 22},            // 2 s at 1/2 adds 2 s
        {{"fast:10-18:8"}, 13},            // 8 s at 8 removes 7 s
        {{"reverse:5-6"}, 24},             // 1 + 2 + 2 - 1
        {{"reverse:5-6:1,0.25,0.5"}, 26},  // 1 + 4 + 2 - 1
        {{"slow:2-4:0.5", "fast:10-18:8", "reverse:5-6"}, 19},
        {{"slow:0-20"}, 160},  // the whole timeline at the default 1/8
        {{"normal:3-5"}, 20},
    };
    for (const auto& c : cases) {
        const OstrelRun r = runOstrel(withSegments({"segments", "--duration", "20"}, c.texts));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_DOUBLE_EQ(r.json()["outputDuration"].toDouble(), c.outputDuration)
            << (c.texts.empty() ? "(none)" : c.texts.front());
    }
}

TEST(OstrelSegments, ListsSegmentsPartsAndTheMappingAtEachTime) {
    // The segments are given out of time order to show that the listing sorts them, while the --at
    // times must be answered in the order they were asked.
    const OstrelRun r =
        runOstrel(withSegments({"segments", "--duration", "20", "--at", "4", "--at", "5.5", "--at", "0", "--at", "20"},
                               {"reverse:5-6:1,0.25,0.5", "slow:2-4:0.5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject o = r.json();
    // The three arrays read below and outputDuration make up the four keys.
    EXPECT_EQ(o.keys().size(), 4);

    const QJsonArray segments = o["segments"].toArray();
    ASSERT_EQ(segments.size(), 2);
    const QJsonObject slow = segments[0].toObject();  // sorted by start
    EXPECT_EQ(slow["start"].toDouble(), 2);
    EXPECT_EQ(slow["end"].toDouble(), 4);
    EXPECT_EQ(slow["rate"].toDouble(), 0.5);
    EXPECT_EQ(slow["rateStr"].toString(), "x1/2");
    EXPECT_EQ(slow["kind"].toString(), "slow");
    // On a const object a missing key reads as undefined, for which isNull() is false, so this
    // demands a key that is present with an explicit null.
    EXPECT_TRUE(slow["passes"].isNull());
    const QJsonObject rev = segments[1].toObject();
    // A reverse segment reports rate 1 whatever its passes are; its speeds stand only in `passes`.
    EXPECT_EQ(rev["rate"].toDouble(), 1);
    EXPECT_EQ(rev["rateStr"].toString(), "x1");
    EXPECT_EQ(rev["kind"].toString(), "reverse");
    EXPECT_EQ(rev["passes"].toArray(), (QJsonArray{1, 0.25, 0.5}));

    const QJsonArray parts = o["videoParts"].toArray();
    ASSERT_EQ(parts.size(), 5);
    // A plain part stops 0.01 s before the segment that follows it. After the slow segment the
    // next part starts at its very end, 4, but after the reverse one it starts 0.01 s later, at
    // 6.01. `rates` has three slots, and a part played once fills the first and leaves zeros. The
    // reverse part is flagged slow as well.
    const struct {
        double start, end;
        bool slow, reverse;
        QJsonArray rates;
    } expected[] = {
        {0, 1.99, false, false, {1, 0, 0}}, {2, 4, true, false, {0.5, 0, 0}},    {4, 4.99, false, false, {1, 0, 0}},
        {5, 6, true, true, {1, 0.25, 0.5}}, {6.01, 20, false, false, {1, 0, 0}},
    };
    for (int i = 0; i < 5; ++i) {
        const QJsonObject p = parts[i].toObject();
        EXPECT_NEAR(p["start"].toDouble(), expected[i].start, 1e-9) << i;
        EXPECT_NEAR(p["end"].toDouble(), expected[i].end, 1e-9) << i;
        EXPECT_EQ(p["isPlaySlow"].toBool(), expected[i].slow) << i;
        EXPECT_EQ(p["isPlayReverse"].toBool(), expected[i].reverse) << i;
        EXPECT_EQ(p["rates"].toArray(), expected[i].rates) << i;
    }

    // At the slow segment's end D(t) leaves it out and E(t) counts its full 2 s; inside the reverse
    // segment, with nothing playing, E(t) counts the first pass only.
    const QJsonArray at = o["at"].toArray();
    ASSERT_EQ(at.size(), 4);
    // Each row is t, D(t), E(t). At 5.5 the slow segment's extra 2 s are counted, giving 7.5 for
    // both. At 20 the reverse figure adds 1 + 4 + 2 - 1 = 6 more, giving 28.
    const double wanted[][3] = {{4, 4, 6}, {5.5, 7.5, 7.5}, {0, 0, 0}, {20, 28, 28}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject a = at[i].toObject();
        EXPECT_EQ(a["t"].toDouble(), wanted[i][0]);
        EXPECT_DOUBLE_EQ(a["durationAtStart"].toDouble(), wanted[i][1]) << wanted[i][0];
        EXPECT_DOUBLE_EQ(a["elapsed"].toDouble(), wanted[i][2]) << wanted[i][0];
    }
}

// A refused SEGMENT argument is a usage error that names it; nothing reaches standard output.
TEST(OstrelSegments, RefusalsAreUsageErrorsNamingTheSpec) {
    // In an overlap the segment given later on the command line is named, even when it starts
    // first, as fast:1-9 does against slow:4-6. A rate of 8 is known but belongs to fast segments,
    // so its message differs from that for 0.3, which is no rate at all.
    const struct Case {
        std::vector<std::string> args;
        const char* named;  // expected on standard error
    } cases[] = {
        {{"--duration", "20", "--segment", "slow:2-4", "--segment", "fast:3-5:4"}, "\"fast:3-5:4\": overlaps"},
        {{"--duration", "20", "--segment", "slow:4-6", "--segment", "fast:1-9"}, "\"fast:1-9\": overlaps"},
        {{"--duration", "5", "--segment", "slow:4-6"}, "\"slow:4-6\": outside the timeline"},
        {{"--duration", "20", "--segment", "slow:2-4:0.3"}, "\"slow:2-4:0.3\": 0.3 is not one of the rates"},
        {{"--duration", "20", "--segment", "slow:2-4:8"}, "\"slow:2-4:8\": x8 is not a slow rate"},
        {{"--duration", "20", "--segment", "twirl:2-4"}, "\"twirl:2-4\": unknown kind"},
        {{"--duration", "20", "--segment", "slow:2"}, "\"slow:2\""},
        {{"--duration", "20", "--segment", "slow:1-1.01"}, "shorter than one frame"},
        {{"--segment", "slow:2-4"}, "--duration is required"},
        {{"--duration", "0"}, "--duration must be more than 0"},
        {{"--duration", "ten"}, "--duration"},
        {{"--duration", "20", "--at", "soon"}, "--at"},
        {{"--duration", "20", "extra"}, "unexpected argument"},
        {{"--duration", "20", "--segment"}, "--segment"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"segments"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const OstrelRun r = runOstrel(args);
        EXPECT_EQ(r.status, 2) << c.named;
        EXPECT_EQ(r.out, "") << c.named;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // The usage text must follow the specific reason, so both are looked for in the same
        // output.
        EXPECT_NE(r.err.find("usage: ostrel segments --duration D"), std::string::npos) << r.err;
    }

    const OstrelRun help = runOstrel({"segments", "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 matches only at the very start, so this is a prefix test. Asked-for
    // help goes to standard output with status 0, unlike the usage text of a refusal.
    EXPECT_EQ(help.out.rfind("usage: ostrel segments", 0), 0u) << help.out;
}
