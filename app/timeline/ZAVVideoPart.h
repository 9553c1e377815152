// The playable pieces of a timeline: the segments and the normal-speed gaps between them, in order.
#pragma once

#include <vector>

#include "ZAVSlowObject.h"

struct ZAVVideoPart {
    double startTime = 0;
    double endTime = 0;
    bool isPlaySlow = false;     // comes from a segment (any kind); false for a normal-speed gap
    bool isPlayReverse = false;  // comes from a reverse segment
    // Reverse piece: the rates of its three passes. Other segment: rate1 = its rate, the others 0.
    // Gap: 1, 0, 0.
    float rate1 = 1;
    float rate2 = 0;
    float rate3 = 0;

    float duration() const { return static_cast<float>(endTime - startTime); }
};

inline bool sameVideoPart(const ZAVVideoPart& a, const ZAVVideoPart& b) {
    return a.startTime == b.startTime && a.endTime == b.endTime && a.isPlaySlow == b.isPlaySlow &&
           a.isPlayReverse == b.isPlayReverse && a.rate1 == b.rate1 && a.rate2 == b.rate2 && a.rate3 == b.rate3;
}

// Gaps of 1/30 s or less get no part of their own.
constexpr double kZAVPartGapTolerance = 1.0 / 30.0;
// A gap part stops this much before the next segment (and a trailing one starts this much after the last).
constexpr double kZAVPartMargin = 0.01;

// Rebuilds the parts a player plays from the segment list; itemDuration is the length of the player's item
// on the timeline.
std::vector<ZAVVideoPart> updateVideoParts(const ZAVSlowObjectList& list, double itemDuration);
