/*
 * Turns mouse events into changes of the model's play head and speed segments and reports them to
 * the model's delegate. mouseDown() finds what was hit and stores it as the model's mouse status;
 * mouseDragged() and mouseUp() act on that status without testing again. Each drag step that moves
 * something also moves the press point, so deltas run from event to event. mouseMoved() stands
 * apart and sets only cursor, tool tip and hover fields before the redraw.
 */
#include "ZAVVideoMeterInteraction.h"

#include <algorithm>

void ZAVVideoMeterInteraction::setViewSize(double width, double height) {
    width_ = width;
    height_ = height;
}

std::optional<float> ZAVVideoMeterInteraction::minimumDuration() {
    if (!model_.delegate()) return std::nullopt;
    return model_.delegate()->getMinimumDuration(model_);
}

void ZAVVideoMeterInteraction::mouseDown(ZAVPoint point) {
    isMouseDown_ = true;
    mouseDownPoint_ = point;
    const ZAVVideoMeterGeometry g = geometry();
    auto& list = model_.slowRegions();
    if (list.empty()) {
        model_.setMouseStatus(kZAVMouseNothing);
    } else {
        const ZAVSlowObjectPtr selected = model_.currentSlowObject();
        for (size_t i = 0; i < list.size(); ++i) {
            const ZAVSlowObjectPtr s = list[i];
            // Both handles of the selection are tested before the first body, so they win over
            // every body. This matters where segments touch: the end handle then covers the first
            // 8 points of the next segment.
            if (selected && g.startHandle(*selected, g.pressBase()).contains(point)) {
                model_.setIndexSlowDragging(model_.indexOf(selected.get()));
                model_.setMouseStatus(kZAVMouseStartHandle);
                break;
            }
            if (selected && g.endHandle(*selected, g.pressBase()).contains(point)) {
                model_.setIndexSlowDragging(model_.indexOf(selected.get()));
                model_.setMouseStatus(kZAVMouseEndHandle);
                break;
            }
            const ZAVRect bodyArea = g.bodyPressArea(*s);
            if (bodyArea.contains(point)) {
                model_.setIndexSlowDragging(static_cast<int>(i));
                if (s->isPlayBack()) {
                    // 0 means that no row is hit yet and ends the loop at the first match. Three
                    // rows of 8 points cover the body's 23.
                    std::int64_t pass = 0;
                    for (int row = 0; row < 3 && !pass; ++row) {
                        if (g.passRow(bodyArea, row, g.pressBase(), 8).contains(point)) pass = kZAVMouseFirstPass + row;
                    }
                    model_.setMouseStatusReverse(pass);
                    if (pass) model_.setMouseStatus(pass);
                } else {
                    model_.setMouseStatus(kZAVMouseBody);
                }
                model_.setCurrentSlowObject(s);
                if (model_.delegate()) model_.delegate()->videoMeterMouseDownSelectSlow(model_);
                break;
            }
            // This lasts only until a later segment is hit. After a miss on all of them the index
            // is -1, while the selection is not touched here.
            model_.setIndexSlowDragging(-1);
            model_.setMouseStatus(kZAVMouseNothing);
        }
    }
    model_.update();
    // Segment press areas end at height - 17 and the track starts at height - 15, so this replaces
    // only a miss from above. The marker lies over the track and must be tested first.
    if (g.markerHitArea(model_.currentTime()).contains(point)) {
        model_.setMouseStatus(kZAVMouseMarker);
    } else if (g.trackHitArea().contains(point)) {
        model_.setMouseStatus(kZAVMouseTrack);
    } else {
        return;
    }
    if (model_.delegate()) model_.delegate()->videoMeterMouseDownCurrentTime(model_);
}

void ZAVVideoMeterInteraction::mouseDragged(ZAVPoint point) {
    if (!isMouseDown_) return;
    const double delta = geometry().timeForDeltaX(point.x - mouseDownPoint_.x);
    const std::int64_t status = model_.mouseStatus();
    ZAVSlowObject* c = model_.currentSlowObject().get();
    if (status == kZAVMouseMarker) {
        if (model_.delegate()) model_.delegate()->videoMeterIsDraggingCurrentTime(model_);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. The delegate was called before this line, so it still reads the old time; the
        // segment drags call it after the change.
        model_.setCurrentTime(std::clamp(model_.currentTime() + delta, 0.0, std::max(0.0, model_.duration())));
        // The press point follows even when the move was cut short. After 30 points past the
        // limit, the first 10 points back already move the marker by 10.
        mouseDownPoint_ = point;
    } else if (c && status == kZAVMouseStartHandle) {
        dragStartHandle(*c, delta);
        mouseDownPoint_ = point;
    } else if (c && status == kZAVMouseEndHandle) {
        dragEndHandle(*c, delta);
        mouseDownPoint_ = point;
    } else if (c && status >= kZAVMouseBody && status <= kZAVMouseThirdPass) {
        // Body and the three passes are treated as one run of status values, so a new status
        // placed between them would drag the body too.
        dragBody(*c, delta);
        mouseDownPoint_ = point;
    }
    model_.update();
}

// Limits the new start to 0, then to the minimum length, then to the previous segment's end. With
// a segment from 2 to 5 and a minimum of 0.5, a drag to 4.8 gives 4.5. The neighbour comes last
// and so wins over the minimum.
void ZAVVideoMeterInteraction::dragStartHandle(ZAVSlowObject& c, double delta) {
    double start = c.startSlowTime() + delta;
    const auto minimum = minimumDuration();
    if (start < 0) {
        start = 0;
    } else if (minimum && start > c.endSlowTime() - *minimum) {
        start = c.endSlowTime() - *minimum;
        // A segment ending at 0.3 with a minimum of 0.5 would otherwise start at -0.2.
        if (start < 0) start = 0;
    }
    const int i = model_.indexOf(&c);
    // Taking index i - 1 as the neighbour relies on the list being in time order.
    if (i > 0) start = std::max(start, model_.slowRegions()[static_cast<size_t>(i) - 1]->endSlowTime());
    c.setStartSlowTime(start);
    c.setDuration(c.endSlowTime() - c.startSlowTime());
    if (model_.delegate()) model_.delegate()->videoMeterIsDraggingStartTime(model_);
}

void ZAVVideoMeterInteraction::dragEndHandle(ZAVSlowObject& c, double delta) {
    double end = c.endSlowTime() + delta;
    if (const auto minimum = minimumDuration()) {
        // Later limits win: with start 8, minimum 1, duration 10 and a next segment at 9.5, a drag
        // to 12 is cut to 10 here and to 9.5 below.
        end = std::max(end, c.startSlowTime() + *minimum);
        end = std::min(end, model_.duration());
    }
    const int i = model_.indexOf(&c);
    const auto& list = model_.slowRegions();
    if (i >= 0 && static_cast<size_t>(i) + 1 < list.size()) {
        end = std::min(end, list[static_cast<size_t>(i) + 1]->startSlowTime());
    }
    c.setEndSlowTime(end);
    c.setDuration(c.endSlowTime() - c.startSlowTime());
    if (model_.delegate()) model_.delegate()->videoMeterIsDraggingEndTime(model_);
}

// Moves both ends by the same shift, so the length stays. With the previous segment ending at 2, a
// block from 3 to 5 dragged by -1.5 is held to a shift of -1 and lands on 2 to 4.
void ZAVVideoMeterInteraction::dragBody(ZAVSlowObject& c, double delta) {
    const float d = static_cast<float>(delta);
    const int i = model_.indexOf(&c);
    const auto& list = model_.slowRegions();
    const ZAVSlowObject* previous = i > 0 ? list[static_cast<size_t>(i) - 1].get() : nullptr;
    const ZAVSlowObject* next =
        (i >= 0 && static_cast<size_t>(i) + 1 < list.size()) ? list[static_cast<size_t>(i) + 1].get() : nullptr;
    const double start = c.startSlowTime();
    const double end = c.endSlowTime();
    // The stop at a neighbour is computed in double precision: a single-precision step would leave the
    // block a few nanoseconds inside its neighbour instead of touching it.
    double shift = d;
    // A step of 0 counts as leftward, so a block already overlapping its previous neighbour is
    // pushed out until it touches.
    if (d <= 0 && previous && shift < previous->endSlowTime() - start) {
        shift = previous->endSlowTime() - start;
        c.setStartSlowTime(previous->endSlowTime());
        c.setEndSlowTime(end + shift);
    } else if (d > 0 && next && shift > next->startSlowTime() - end) {
        shift = next->startSlowTime() - end;
        c.setStartSlowTime(start + shift);
        c.setEndSlowTime(next->startSlowTime());
    } else {
        c.setStartSlowTime(start + shift);
        c.setEndSlowTime(end + shift);
    }
    // Past either end of the timeline the block is rebuilt from the stored duration(), which must
    // therefore match end - start before the drag. A block from 1 to 3 dragged by -2 becomes 0 to
    // 2.
    if (c.startSlowTime() < 0) {
        c.setStartSlowTime(0);
        c.setEndSlowTime(c.duration());
    } else if (c.endSlowTime() > model_.duration()) {
        c.setEndSlowTime(model_.duration());
        c.setStartSlowTime(c.endSlowTime() - c.duration());
    }
    if (model_.delegate()) model_.delegate()->videoMeterIsDraggingSlowRange(model_);
}

void ZAVVideoMeterInteraction::mouseUp(ZAVPoint) {
    if (!isMouseDown_) return;
    ZAVVideoMeterViewDelegate* delegate = model_.delegate();
    switch (model_.mouseStatus()) {
    case kZAVMouseMarker:
        if (delegate) delegate->videoMeterDidDragCurrentTime(model_);
        break;
    case kZAVMouseTrack: {
        // Drags with this status leave the press point alone, so the play head goes to where the
        // button went down. The clamp is needed because the track's hit area reaches past the
        // timeline's end.
        const double t = geometry().timeAtTrackX(mouseDownPoint_.x);
        model_.setCurrentTime(std::clamp(t, 0.0, std::max(0.0, model_.duration())));
        if (delegate) delegate->videoMeterIsClickingCurrentTime(model_);
        break;
    }
    case kZAVMouseStartHandle:
        if (delegate) delegate->videoMeterDidDragStartTime(model_);
        break;
    case kZAVMouseBody:
    case kZAVMouseFirstPass:
    case kZAVMouseSecondPass:
    case kZAVMouseThirdPass:
        // A plain click and the end of a drag are reported alike.
        if (delegate) delegate->videoMeterIsClickingCurrentSlow(model_);
        break;
    case kZAVMouseEndHandle:
        if (delegate) delegate->videoMeterDidDragEndTime(model_);
        break;
    default: break;
    }
    // The mouse status stays as it was; clearing this flag is what makes further drags and
    // releases do nothing until the next press.
    isMouseDown_ = false;
}

// Walks the segments like mouseDown(), with the selection's handles ahead of every body, but on
// the drawing base, so hovering follows what is drawn.
void ZAVVideoMeterInteraction::mouseMoved(ZAVPoint point) {
    const ZAVVideoMeterGeometry g = geometry();
    const double base = g.drawingBase();
    const auto& list = model_.slowRegions();
    const ZAVSlowObjectPtr selected = model_.currentSlowObject();
    for (size_t i = 0; i < list.size(); ++i) {
        const ZAVSlowObjectPtr s = list[i];
        if (selected && g.endHandle(*selected, base).contains(point)) {
            cursor_ = ZAVCursor::ResizeLeftRight;
            // The handles belong to the selection, whichever segment the walk has reached.
            indexSlowHover_ = model_.indexOf(selected.get());
            mouseHoverStatus_ = kZAVHoverEndHandle;
            break;
        }
        if (selected && g.startHandle(*selected, base).contains(point)) {
            cursor_ = ZAVCursor::ResizeLeftRight;
            indexSlowHover_ = model_.indexOf(selected.get());
            mouseHoverStatus_ = kZAVHoverStartHandle;
            break;
        }
        const ZAVRect bodyRect = g.body(*s, base);
        if (bodyRect.contains(point)) {
            indexSlowHover_ = static_cast<int>(i);
            mouseHoverStatus_ = kZAVHoverBody;
            if (!s->isPlayBack()) {
                toolTip_ = s->rateStr();
                toolTipRect_ = bodyRect;
            } else {
                bool matched = false;
                const auto& passes = s->slowAndReverseList();
                for (int row = 0; row < 3 && !matched; ++row) {
                    // Rows are 7 high and 8 apart, so a point in the gap matches none and the
                    // status stays kZAVHoverBody.
                    if (!g.passRow(bodyRect, row, base, 7).contains(point)) continue;
                    matched = true;
                    mouseHoverStatus_ = kZAVHoverFirstPass + row;
                    // A reverse segment can hold fewer than three passes, as
                    // initPlayBackWithTime() adds none; the check keeps the index in range.
                    if (static_cast<size_t>(row) < passes.size())
                        toolTip_ = passes[static_cast<size_t>(row)]->rateStr();
                    toolTipRect_ = bodyRect;
                }
                if (!matched && s == selected) cursor_ = ZAVCursor::Arrow;
            }
            break;
        }
        // Passing the selection with neither handle hit is what turns a resize cursor back into
        // the arrow.
        if (s == selected) cursor_ = ZAVCursor::Arrow;
        indexSlowHover_ = -1;
        mouseHoverStatus_ = kZAVHoverNothing;
        toolTipRect_.reset();
    }
    model_.update();
}
