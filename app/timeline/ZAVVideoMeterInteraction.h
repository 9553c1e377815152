// The timeline's pointer handling without a view: presses, drags, releases and hover given as plain
// points in view coordinates (y upward). The widget feeds it its events and draws what it leaves in the
// model; everything it decides goes to the model's delegate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZAVVideoMeterGeometry.h"
#include "ZAVVideoMeterModel.h"

// mouseHoverStatus: what the pointer is over.
enum : std::int64_t {
    kZAVHoverStartHandle = 0,
    kZAVHoverEndHandle = 1,
    kZAVHoverBody = 2,
    kZAVHoverFirstPass = 3,
    kZAVHoverSecondPass = 4,
    kZAVHoverThirdPass = 5,
    kZAVHoverNothing = 6,
};

enum class ZAVCursor { Unchanged, Arrow, ResizeLeftRight };

class ZAVVideoMeterInteraction {
  public:
    explicit ZAVVideoMeterInteraction(ZAVVideoMeterModel& model) : model_(model) {}

    void setViewSize(double width, double height);
    ZAVVideoMeterGeometry geometry() const { return {width_, height_, model_.duration()}; }
    // x of the play head from the track origin.
    double currentPosToDraw() const { return geometry().position(model_.currentTime()); }

    void mouseDown(ZAVPoint point);
    void mouseDragged(ZAVPoint point);
    void mouseUp(ZAVPoint point);
    void mouseMoved(ZAVPoint point);

    bool isMouseDown() const { return isMouseDown_; }
    ZAVPoint mouseDownPoint() const { return mouseDownPoint_; }
    int indexSlowHover() const { return indexSlowHover_; }
    std::int64_t mouseHoverStatus() const { return mouseHoverStatus_; }
    // The cursor the last hover asked for.
    ZAVCursor cursor() const { return cursor_; }
    // The rate string of what the pointer is over, and the area it belongs to (none when over nothing).
    const std::string& toolTip() const { return toolTip_; }
    std::optional<ZAVRect> toolTipRect() const { return toolTipRect_; }

  private:
    void dragStartHandle(ZAVSlowObject& c, double delta);
    void dragEndHandle(ZAVSlowObject& c, double delta);
    void dragBody(ZAVSlowObject& c, double delta);
    std::optional<float> minimumDuration();

    ZAVVideoMeterModel& model_;
    double width_ = 0;
    double height_ = 0;
    bool isMouseDown_ = false;
    ZAVPoint mouseDownPoint_;
    int indexSlowHover_ = -1;
    std::int64_t mouseHoverStatus_ = kZAVHoverNothing;
    ZAVCursor cursor_ = ZAVCursor::Unchanged;
    std::string toolTip_;
    std::optional<ZAVRect> toolTipRect_;
};
