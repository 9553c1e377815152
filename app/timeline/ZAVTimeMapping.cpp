#include "ZAVTimeMapping.h"

#include <optional>

namespace {
double length(const ZAVSlowObject& s) {
    return s.endSlowTime() - s.startSlowTime();
}

// Rates of a reverse segment's passes; a malformed segment without three passes plays at 1.
void passRates(const ZAVSlowObject& s, double& r0, double& r1, double& r2) {
    const auto& p = s.slowAndReverseList();
    r0 = p.size() > 0 ? p[0]->rate() : 1.0;
    r1 = p.size() > 1 ? p[1]->rate() : 1.0;
    r2 = p.size() > 2 ? p[2]->rate() : 1.0;
}

double roundedToFloat(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// Sum of the extra time of list[0 .. index).
double extraBefore(const ZAVSlowObjectList& list, size_t index) {
    double sum = 0;
    for (size_t i = 0; i < index && i < list.size(); ++i)
        sum += segmentExtraTime(*list[i]);
    return sum;
}
} // namespace

double segmentOutputLength(const ZAVSlowObject& s) {
    double len = length(s);
    if (s.isPlayBack()) {
        double r0, r1, r2;
        passRates(s, r0, r1, r2);
        return len / r0 + len / r1 + len / r2;
    }
    return len / static_cast<double>(s.rate());
}

double segmentExtraTime(const ZAVSlowObject& s) {
    double len = length(s);
    if (s.isPlayBack())
        return segmentOutputLength(s) - roundedToFloat(len);
    return segmentOutputLength(s) - len;
}

double outputDuration(const ZAVSlowObjectList& list, double timelineDuration) {
    double sumLen = 0;
    double sumOut = 0;
    for (const auto& s : list) {
        sumLen += length(*s);
        sumOut += segmentOutputLength(*s);
    }
    return timelineDuration - sumLen + sumOut;
}

double calculationDurationAtStart(const ZAVSlowObjectList& list, double t) {
    double result = t;
    for (const auto& s : list) {
        if (s->endSlowTime() < t)
            result += segmentExtraTime(*s);
    }
    return result;
}

double calculationElapsedTime(const ZAVSlowObjectList& list, double t, const ZAVPlaybackState& playback) {
    // k: the last segment with start < t <= end.
    std::optional<size_t> k;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->startSlowTime() < t && t <= list[i]->endSlowTime())
            k = i;
    }
    if (!k)
        return calculationDurationAtStart(list, t);

    const ZAVSlowObject& s = *list[*k];
    const double before = extraBefore(list, *k);
    const double p = t - s.startSlowTime();
    if (!s.isPlayBack())
        return t + before + (p / static_cast<double>(s.rate()) - p);

    double r0, r1, r2;
    passRates(s, r0, r1, r2);
    if (!playback.isPlayingMovie())
        return t + before + (p / r0 - roundedToFloat(p));

    // While playing, the output time at the segment's start is the base of every pass. It counts every
    // segment before this one, including one that ends exactly where this one starts, so the elapsed time
    // does not jump back when playback enters the reverse segment.
    const double base = s.startSlowTime() + before;
    const double len = length(s);
    switch (playback.reversePlaybackStatus()) {
    case 1:
        return base + p / r0;
    case 2:
        return base + len / r0 + (s.endSlowTime() - t) / r1;
    case 3:
        return base + len / r0 + len / r1 + p / r2;
    default:
        return t + before;
    }
}
