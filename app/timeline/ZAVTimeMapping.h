// The mapping between timeline time (where the play head is) and output time (how long the edited movie
// has run there). Shared by the editor's labels, the preview players and the export.
#pragma once

#include "ZAVPlaybackState.h"
#include "ZAVSlowObject.h"

#include <cstdint>

// The rate of pass `pass` (0-2) of a reverse segment, or of the one pass of a plain segment (pass 0); a
// malformed reverse segment without three passes plays the missing ones at 1.
double segmentPassRate(const ZAVSlowObject& segment, int pass);
// Output seconds of `length` timeline seconds played at `rate`; a pass at rate 0 stands still and is
// skipped, so it takes no output time.
double passOutputLength(double length, double rate);

// How long the segment plays in the output: len / rate, or for a reverse segment the sum of its three passes.
double segmentOutputLength(const ZAVSlowObject& segment);
// Output length minus timeline length (len rounded to single precision for a reverse segment).
double segmentExtraTime(const ZAVSlowObject& segment);

// Output duration of a whole timeline of the given length with these segments.
double outputDuration(const ZAVSlowObjectList& list, double timelineDuration);

// The export's walk through the timeline, one output frame at a time: the source position k (in output
// frames at fps), the pass s (0 plain, 1-3 the passes of a reverse figure) and the current segment.
// Segments are taken as [start, end) on the output frame grid, so a segment of length d at rate r gives
// d x fps / r frames and the picture stays as long as the re-timed sound; the backward pass starts one
// step before the end and the last forward pass at the start, so a reverse figure shows no frame from
// outside its segment. A pass at rate 0 is skipped, as outputDuration skips it.
struct ZAVOutputStepper {
    ZAVOutputStepper(const ZAVSlowObjectList& list, double framesPerSecond) : segments(list), fps(framesPerSecond) {}

    const ZAVSlowObjectList& segments;
    double fps;
    double k = 0;
    int s = 0;
    const ZAVSlowObject* g = nullptr;
    double r = 1;

    // Timeline seconds of the frame about to be made.
    double t() const { return k / fps; }
    // Picks the rate (and, outside a figure, the segment) for the frame at k.
    void choose();
    // Moves on to the next output frame.
    void advance();
};

// The number of output frames of a timeline of the given length at fps: the frames the stepper makes
// before the timeline's end. The export's progress total.
std::uint64_t outputFrameCount(const ZAVSlowObjectList& list, double timelineDuration, double fps);

// D(t): t plus the extra time of every segment that ends strictly before t.
double calculationDurationAtStart(const ZAVSlowObjectList& list, double t);

// E(t): the output time elapsed when the play head is at t. Inside a reverse segment while playing, the
// main player's pass decides.
double calculationElapsedTime(const ZAVSlowObjectList& list, double t, const ZAVPlaybackState& playback);
