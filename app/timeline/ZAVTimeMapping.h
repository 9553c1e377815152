// The mapping between timeline time (where the play head is) and output time (how long the edited movie
// has run there). Shared by the editor's labels, the preview players and the export.
#pragma once

#include "ZAVPlaybackState.h"
#include "ZAVSlowObject.h"

// How long the segment plays in the output: len / rate, or for a reverse segment the sum of its three passes.
double segmentOutputLength(const ZAVSlowObject& segment);
// Output length minus timeline length (len rounded to single precision for a reverse segment).
double segmentExtraTime(const ZAVSlowObject& segment);

// Output duration of a whole timeline of the given length with these segments.
double outputDuration(const ZAVSlowObjectList& list, double timelineDuration);

// D(t): t plus the extra time of every segment that ends strictly before t.
double calculationDurationAtStart(const ZAVSlowObjectList& list, double t);

// E(t): the output time elapsed when the play head is at t. Inside a reverse segment while playing, the
// main player's pass decides.
double calculationElapsedTime(const ZAVSlowObjectList& list, double t, const ZAVPlaybackState& playback);
