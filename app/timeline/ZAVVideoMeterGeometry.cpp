/*
 * Turns timeline seconds into points and back, and builds the rectangles of track, marker,
 * segments and handles from that. Track and marker start at height - 15; segment rectangles stand
 * on a base line, which most of them take from the caller.
 */
#include "ZAVVideoMeterGeometry.h"

#include <algorithm>

namespace {
constexpr double kBandHeight = 23;
constexpr double kHandleWidth = 8;
constexpr double kTrackInset = 8;
}  // namespace

ZAVVideoMeterGeometry::ZAVVideoMeterGeometry(double viewWidth, double viewHeight, double timelineDuration)
    : width_(viewWidth), height_(viewHeight), duration_(timelineDuration),
      scale_(static_cast<double>(static_cast<float>(viewWidth - 15))) {}

double ZAVVideoMeterGeometry::position(double t) const {
    if (duration_ <= 0) return 0;  // an empty timeline puts everything at its origin
    // A view 315 wide has scale 300, so 15 s of a 60 s timeline lies at 75.
    return t / duration_ * scale_;
}

// x = 5 is the left edge of trackHitArea() and gives time 0. Near its right edge the result
// exceeds the duration, so the caller has to clamp.
double ZAVVideoMeterGeometry::timeAtTrackX(double x) const { return timeForDeltaX(x - 5); }

double ZAVVideoMeterGeometry::timeForDeltaX(double dx) const {
    // A view 15 points wide or less has no room for the track; returning 0 avoids a division by
    // zero.
    if (scale_ <= 0) return 0;
    return dx * duration_ / scale_;
}

ZAVRect ZAVVideoMeterGeometry::playedTrack(double playHead) const {
    return {kTrackInset, height_ - 15, position(playHead), 14};
}

ZAVRect ZAVVideoMeterGeometry::restOfTrack(double playHead) const {
    const double p = position(playHead);
    return {p + kTrackInset, height_ - 15, width_ - p - 15, 14};
}

ZAVRect ZAVVideoMeterGeometry::markerImage(double playHead) const {
    return {position(playHead) + 3, height_ - 15, 9, 17};
}

ZAVRect ZAVVideoMeterGeometry::markerHitArea(double playHead) const {
    return {position(playHead) - 4, height_ - 15, 20, 17};
}

ZAVRect ZAVVideoMeterGeometry::trackHitArea() const { return {5, height_ - 15, width_ - 11, 23}; }

double ZAVVideoMeterGeometry::drawingBase() const { return static_cast<double>(static_cast<float>(height_ - 38)); }

ZAVRect ZAVVideoMeterGeometry::body(const ZAVSlowObject& s, double base) const {
    const double x = position(s.startSlowTime());
    return {x + kTrackInset, base, std::max(1.0, position(s.endSlowTime()) - x), kBandHeight};
}

ZAVRect ZAVVideoMeterGeometry::bodyPressArea(const ZAVSlowObject& s) const {
    ZAVRect r = body(s, pressBase());
    r.width += 1;
    return r;
}

ZAVRect ZAVVideoMeterGeometry::startHandle(const ZAVSlowObject& s, double base) const {
    // The body starts 8 points further right, so this handle ends where the body begins and never
    // covers it.
    return {position(s.startSlowTime()), base, kHandleWidth, kBandHeight};
}

ZAVRect ZAVVideoMeterGeometry::endHandle(const ZAVSlowObject& s, double base) const {
    return {position(s.endSlowTime()) + kTrackInset, base, kHandleWidth, kBandHeight};
}

ZAVRect ZAVVideoMeterGeometry::passRow(const ZAVRect& bodyRect, int pass, double base, double rowHeight) const {
    // Passes 0, 1 and 2 stand at base + 16, + 8 and + 0. Rows 8 high meet; rows 7 high leave a gap
    // of one point.
    return {bodyRect.x, base + 8.0 * (2 - pass), bodyRect.width, rowHeight};
}
