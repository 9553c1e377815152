// Where the export's progress total comes from: the frames its reader's stepper makes, which is the time
// mapping's output duration on the frame grid, whatever the segments (slow, fast, reverse, a pass that
// stands still, segments back to back or at the very end).
#include "app/export/ZAVEditMovieController.h"
#include "app/timeline/ZAVTimeMapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ZAVSlowObjectPtr plain(double start, double end, float rate) {
    return ZAVSlowObject::initSlowWithTime(start, end, rate, "x");
}

ZAVSlowObjectPtr reverse(double start, double end, float r0, float r1, float r2) {
    auto s = ZAVSlowObject::initPlayBackWithTime(start, end, 1, "x1");
    for (float r : {r0, r1, r2}) s->slowAndReverseList().push_back(plain(start, end, r));
    return s;
}

}  // namespace

TEST(ExportProgressTotal, TheStepperTheTimeMappingAndTheTotalAgree) {
    struct Case {
        const char* what;
        ZAVSlowObjectList segments;
        double duration, fps;
        double outputSeconds;  // what the labels show as the total
    };
    const Case cases[] = {
        {"no segment", {}, 3.0, 30, 3.0},
        {"slow", {plain(1, 2, 0.5f)}, 3.0, 30, 4.0},
        {"fast from the start", {plain(0, 2, 4.0f)}, 3.0, 30, 1.5},
        {"reverse figure", {reverse(1.0, 1.6, 1, 0.5f, 0.5f)}, 3.0, 30, 5.4},
        {"reverse at the very end", {reverse(2.4, 3.0, 1, 0.5f, 0.5f)}, 3.0, 30, 5.4},
        {"a backward pass standing still", {reverse(1.0, 1.6, 1, 0, 1)}, 3.0, 30, 3.6},
        {"a slow pass standing still", {plain(1, 2, 0)}, 3.0, 30, 2.0},
        {"back to back", {plain(0.5, 1, 0.5f), plain(1, 2, 2)}, 3.0, 30, 3.0},
        {"NTSC rate", {plain(1, 2, 0.5f)}, 10.0, 29.97, 11.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(outputDuration(c.segments, c.duration), c.outputSeconds, 1e-6);
        const std::uint64_t frames = outputFrameCount(c.segments, c.duration, c.fps);
        EXPECT_EQ(ZAVEditMovieController::totalOutputFrames(c.segments, c.duration, c.fps), frames);
        // One frame of rounding per pass at most.
        std::size_t passes = 1;
        for (const auto& s : c.segments) passes += s->isPlayBack() ? 3 : 1;
        EXPECT_LE(std::fabs(static_cast<double>(frames) - c.outputSeconds * c.fps), static_cast<double>(passes))
            << frames << " frames";
    }
    EXPECT_EQ(outputFrameCount({}, 0, 30), 0u);
    EXPECT_EQ(outputFrameCount({}, 3, 0), 0u);
}
