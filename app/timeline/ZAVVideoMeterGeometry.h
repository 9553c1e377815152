// Where the timeline's parts lie for a given view size, in points with y growing upward. The drawing, the
// hit tests and the drag arithmetic all read it, so they cannot disagree.
#pragma once

#include "ZAVSlowObject.h"
#include "app/ZAVGeometry.h"

class ZAVVideoMeterGeometry {
  public:
    ZAVVideoMeterGeometry(double viewWidth, double viewHeight, double timelineDuration);

    // Points available for the timeline: view width - 15, kept in single precision.
    double scale() const { return scale_; }
    // x offset of time t from the track's origin.
    double position(double t) const;
    // Timeline time of a click at x on the track.
    double timeAtTrackX(double x) const;
    // Timeline seconds that a horizontal move of dx points stands for.
    double timeForDeltaX(double dx) const;

    ZAVRect playedTrack(double playHead) const;
    ZAVRect restOfTrack(double playHead) const;
    ZAVRect markerImage(double playHead) const;  // 9 x 17 source image
    ZAVRect markerHitArea(double playHead) const;
    ZAVRect trackHitArea() const;

    // Base line of the segment band: the drawing and hover base, and the lower one used for presses.
    double drawingBase() const;
    double pressBase() const { return height_ - 40; }

    // Body of a segment as drawn (at least 1 point wide).
    ZAVRect body(const ZAVSlowObject& s, double base) const;
    // What a press may hit: one point wider than drawn, so the last drawn column still selects it.
    ZAVRect bodyPressArea(const ZAVSlowObject& s) const;
    ZAVRect startHandle(const ZAVSlowObject& s, double base) const;
    ZAVRect endHandle(const ZAVSlowObject& s, double base) const;
    // Row of pass 0, 1 or 2 of a reverse segment (pass 0 on top) over the body's x range; 7 high when
    // drawn and for hover, 8 for a press.
    ZAVRect passRow(const ZAVRect& body, int pass, double base, double rowHeight) const;

  private:
    double width_;
    double height_;
    double duration_;
    double scale_;
};
