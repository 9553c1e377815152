#include "ZAVTimeMapping.h"

#include <cmath>
#include <optional>

namespace {
double length(const ZAVSlowObject& s) { return s.endSlowTime() - s.startSlowTime(); }

void passRates(const ZAVSlowObject& s, double& r0, double& r1, double& r2) {
    r0 = segmentPassRate(s, 0);
    r1 = segmentPassRate(s, 1);
    r2 = segmentPassRate(s, 2);
}

double roundedToFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

// Sum of the extra time of list[0 .. index).
double extraBefore(const ZAVSlowObjectList& list, size_t index) {
    double sum = 0;
    for (size_t i = 0; i < index && i < list.size(); ++i) sum += segmentExtraTime(*list[i]);
    return sum;
}
}  // namespace

double segmentPassRate(const ZAVSlowObject& s, int pass) {
    if (!s.isPlayBack()) return pass == 0 ? static_cast<double>(s.rate()) : 1.0;
    const auto& p = s.slowAndReverseList();
    const auto i = static_cast<std::size_t>(pass);
    return pass >= 0 && i < p.size() && p[i] ? static_cast<double>(p[i]->rate()) : 1.0;
}

double passOutputLength(double len, double rate) { return rate != 0 ? len / std::fabs(rate) : 0.0; }

double segmentOutputLength(const ZAVSlowObject& s) {
    double len = length(s);
    if (s.isPlayBack()) {
        return passOutputLength(len, segmentPassRate(s, 0)) + passOutputLength(len, segmentPassRate(s, 1)) +
               passOutputLength(len, segmentPassRate(s, 2));
    }
    return passOutputLength(len, segmentPassRate(s, 0));
}

double segmentExtraTime(const ZAVSlowObject& s) {
    double len = length(s);
    if (s.isPlayBack()) return segmentOutputLength(s) - roundedToFloat(len);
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
        if (s->endSlowTime() < t) result += segmentExtraTime(*s);
    }
    return result;
}

double calculationElapsedTime(const ZAVSlowObjectList& list, double t, const ZAVPlaybackState& playback) {
    // k: the last segment with start < t <= end.
    std::optional<size_t> k;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->startSlowTime() < t && t <= list[i]->endSlowTime()) k = i;
    }
    if (!k) return calculationDurationAtStart(list, t);

    const ZAVSlowObject& s = *list[*k];
    const double before = extraBefore(list, *k);
    const double p = t - s.startSlowTime();
    if (!s.isPlayBack()) return t + before + (p / static_cast<double>(s.rate()) - p);

    double r0, r1, r2;
    passRates(s, r0, r1, r2);
    if (!playback.isPlayingMovie()) return t + before + (p / r0 - roundedToFloat(p));

    // While playing, the output time at the segment's start is the base of every pass. It counts every
    // segment before this one, including one that ends exactly where this one starts, so the elapsed time
    // does not jump back when playback enters the reverse segment.
    const double base = s.startSlowTime() + before;
    const double len = length(s);
    switch (playback.reversePlaybackStatus()) {
    case 1: return base + p / r0;
    case 2: return base + len / r0 + (s.endSlowTime() - t) / r1;
    case 3: return base + len / r0 + len / r1 + p / r2;
    default: return t + before;
    }
}

namespace {
constexpr double kStepEps = 1e-6;
double startK(const ZAVSlowObject& x, double fps) { return x.startSlowTime() * fps; }
double endK(const ZAVSlowObject& x, double fps) { return x.endSlowTime() * fps; }
}  // namespace

void ZAVOutputStepper::choose() {
    r = 1;
    if (s == 0) {
        for (const auto& segment : segments) {
            if (startK(*segment, fps) - kStepEps <= k && k < endK(*segment, fps) - kStepEps) {
                r = segmentPassRate(*segment, 0);
                s = segment->isPlayBack() ? 1 : 0;
                g = segment.get();
                break;
            }
        }
    }
    if (g) {
        if (s == 1) r = segmentPassRate(*g, 0);
        if (s == 2) r = -segmentPassRate(*g, 1);
        if (s == 3) r = segmentPassRate(*g, 2);
    }
}

void ZAVOutputStepper::advance() {
    if (r == 0 && g) {
        // A standing-still rate would never leave its segment: it shows nothing and is skipped.
        k = (s == 2 ? startK(*g, fps) - 1 : endK(*g, fps));
    } else {
        k += r;
    }
    if (!g) return;
    if (s == 1 && k >= endK(*g, fps) - kStepEps) {
        s = 2;
        k = endK(*g, fps) - std::fabs(segmentPassRate(*g, 1));
    } else if (s == 2 && k < startK(*g, fps) - kStepEps) {
        s = 3;
        k = startK(*g, fps);
    } else if (s == 3 && k >= endK(*g, fps) - kStepEps) {
        s = 0;
    }
}

std::uint64_t outputFrameCount(const ZAVSlowObjectList& list, double timelineDuration, double fps) {
    if (!(fps > 0) || !(timelineDuration > 0)) return 0;
    ZAVOutputStepper step(list, fps);
    std::uint64_t frames = 0;
    // Bounded: every step moves k by at least the slowest rate on offer (a pass at 0 jumps out of its segment).
    const double end = timelineDuration * fps;
    while (true) {
        step.choose();
        if (step.k >= end - kStepEps) break;
        if (step.r != 0) ++frames;
        step.advance();
    }
    return frames;
}
