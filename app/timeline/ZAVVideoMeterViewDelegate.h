// What the timeline tells its delegate (the main controller). Every method is optional: the defaults do
// nothing, and getMinimumDuration answers nothing, which skips the checks that need it.
#pragma once

#include <optional>

class ZAVVideoMeterModel;

class ZAVVideoMeterViewDelegate {
  public:
    virtual ~ZAVVideoMeterViewDelegate() = default;

    // Press on the play-head marker or the track.
    virtual void videoMeterMouseDownCurrentTime(ZAVVideoMeterModel&) {}
    // Each drag event of the marker, before the play head moves.
    virtual void videoMeterIsDraggingCurrentTime(ZAVVideoMeterModel&) {}
    // Release after pressing the marker.
    virtual void videoMeterDidDragCurrentTime(ZAVVideoMeterModel&) {}
    // Release after pressing the track, once the play head moved to the click.
    virtual void videoMeterIsClickingCurrentTime(ZAVVideoMeterModel&) {}
    // Press on a segment body or pass row, after it became the selection.
    virtual void videoMeterMouseDownSelectSlow(ZAVVideoMeterModel&) {}
    // Release on a body or pass row; also after a segment was added or removed.
    virtual void videoMeterIsClickingCurrentSlow(ZAVVideoMeterModel&) {}
    // Each drag event of a handle, after the end moved.
    virtual void videoMeterIsDraggingStartTime(ZAVVideoMeterModel&) {}
    virtual void videoMeterIsDraggingEndTime(ZAVVideoMeterModel&) {}
    // Release after dragging a handle.
    virtual void videoMeterDidDragStartTime(ZAVVideoMeterModel&) {}
    virtual void videoMeterDidDragEndTime(ZAVVideoMeterModel&) {}
    // Each drag event of a body or pass row, after the segment moved.
    virtual void videoMeterIsDraggingSlowRange(ZAVVideoMeterModel&) {}
    // Shortest segment a handle drag may leave, in seconds.
    virtual std::optional<float> getMinimumDuration(ZAVVideoMeterModel&) { return std::nullopt; }
};
