/*
 * Walks the segments once, carrying the end of the previous one, and emits a part for each segment
 * and for each wide enough gap before, between and after them. The list must be sorted by start,
 * or the gaps come out wrong.
 */
#include "ZAVVideoPart.h"

#include <cmath>

namespace {
ZAVVideoPart gapPart(double start, double end) {
    ZAVVideoPart p;
    p.startTime = start;
    p.endTime = end;
    return p;
}
}  // namespace

std::vector<ZAVVideoPart> updateVideoParts(const ZAVSlowObjectList& list, double itemDuration) {
    std::vector<ZAVVideoPart> parts;
    if (list.empty()) {
        parts.push_back(gapPart(0, itemDuration));
        return parts;
    }
    double prevEnd = 0;
    for (const auto& s : list) {
        if (std::fabs(prevEnd - s->startSlowTime()) > kZAVPartGapTolerance) {
            // A single segment 2-4 in a 10 s item gives 0-1.99, 2-4 and 4.01-10.
            parts.push_back(gapPart(prevEnd, s->startSlowTime() - kZAVPartMargin));
        }
        ZAVVideoPart part;
        part.startTime = s->startSlowTime();
        part.endTime = s->endSlowTime();
        part.isPlaySlow = true;
        part.isPlayReverse = s->isPlayBack();
        if (s->isPlayBack()) {
            const auto& passes = s->slowAndReverseList();
            // A pass missing from the list plays at normal speed.
            part.rate1 = passes.size() > 0 ? passes[0]->rate() : 1.0f;
            part.rate2 = passes.size() > 1 ? passes[1]->rate() : 1.0f;
            part.rate3 = passes.size() > 2 ? passes[2]->rate() : 1.0f;
        } else {
            part.rate1 = s->rate();
            part.rate2 = 0;
            part.rate3 = 0;
        }
        parts.push_back(part);
        prevEnd = s->endSlowTime();
    }
    if (std::fabs(prevEnd - itemDuration) > kZAVPartGapTolerance) {
        parts.push_back(gapPart(prevEnd == 0 ? prevEnd : prevEnd + kZAVPartMargin, itemDuration));
    }
    return parts;
}
