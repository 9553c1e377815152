// The timeline control's state and the operations on its segment list: the selection, the play head,
// the timeline length, adding, removing, re-rating and fitting segments. The widget that draws the
// timeline owns one and only draws it; the interaction logic and the editing commands drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ZAVRateList.h"
#include "ZAVSlowObject.h"
#include "ZAVVideoMeterViewDelegate.h"

// mouseStatus: what the current press grabbed.
enum : std::int64_t {
    kZAVMouseNothing = 0,
    kZAVMouseMarker = 1,
    kZAVMouseTrack = 2,
    kZAVMouseStartHandle = 3,
    kZAVMouseBody = 4,
    kZAVMouseFirstPass = 5,
    kZAVMouseSecondPass = 6,
    kZAVMouseThirdPass = 7,
    kZAVMouseEndHandle = 8,
};

// Shortest segment an edit may leave, seconds.
constexpr double kZAVMinSlowDuration = 1.0 / 30.0;
// Length of a segment added at the play head when nothing nearer limits it (deliberately not 2 s).
constexpr double kZAVDefaultNewSegmentLength = 1.988755;

class ZAVVideoMeterModel {
  public:
    explicit ZAVVideoMeterModel(ZAVRateList rateList = ZAVRateList());

    // Play head 0; timeline length `movieDuration`, or 1 s when that is not positive.
    void initWithMovieDuration(double movieDuration);

    // The segment list. The same object is handed to every player, so it is only changed in place.
    const std::shared_ptr<ZAVSlowObjectList>& slowRegionLst() const { return list_; }
    ZAVSlowObjectList& slowRegions() { return *list_; }
    const ZAVSlowObjectList& slowRegions() const { return *list_; }

    double currentTime() const { return currentTime_; }
    // Negative values become 0; redraws.
    void setCurrentTime(double t);
    double duration() const { return duration_; }
    // Also resets minSlowDuration to 1/30 s.
    void setDuration(double d);
    double minSlowDuration() const { return minSlowDuration_; }

    // The selected segment, or null; setting it redraws.
    const ZAVSlowObjectPtr& currentSlowObject() const { return current_; }
    void setCurrentSlowObject(ZAVSlowObjectPtr segment);
    // Index of the segment being worked on, -1 for none. Every redraw points it at the selection.
    int indexSlowDragging() const { return indexSlowDragging_; }
    void setIndexSlowDragging(int index) { indexSlowDragging_ = index; }
    // Index of `segment` in the list, -1 when it is not there.
    int indexOf(const ZAVSlowObject* segment) const;

    std::int64_t mouseStatus() const { return mouseStatus_; }
    void setMouseStatus(std::int64_t s) { mouseStatus_ = s; }
    // Selected pass of a reverse segment: 5, 6, 7 for passes 0, 1, 2; 0 for none.
    std::int64_t mouseStatusReverse() const { return mouseStatusReverse_; }
    void setMouseStatusReverse(std::int64_t s) { mouseStatusReverse_ = s; }
    // Whether the movie was playing when the play head was grabbed (set by the controller).
    bool isPlaying() const { return isPlaying_; }
    void setIsPlaying(bool playing) { isPlaying_ = playing; }

    ZAVVideoMeterViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZAVVideoMeterViewDelegate* delegate) { delegate_ = delegate; }
    // Called by every redraw request; the widget schedules its repaint here.
    void setNeedsDisplayHandler(std::function<void()> handler) { needsDisplay_ = std::move(handler); }

    const ZAVRateList& rateList() const { return rateList_; }

    // Room after t: the distance to the nearest segment start after t, else to the timeline end.
    double getShortestDistanceToNearSlow(double t) const;
    // Adds a slow or fast segment at the play head; rate/rateStr (when given) override the default slow
    // rate. Returns false, changing nothing, when it would overlap a segment or the play head is at or
    // past the timeline end.
    [[nodiscard]] bool addSlowRange(float rate, const std::string& rateStr);
    // Adds a reverse segment at the play head; rate/rateStr (when given) go to all three passes. The
    // first pass becomes the selected pass even when the segment is refused.
    [[nodiscard]] bool addPlayBack(float rate, const std::string& rateStr);
    // True when the candidate's start or end lies inside a segment of the list (touching is allowed).
    bool isInSlowRange(const ZAVSlowObject& candidate) const;
    // True when moving that end of the selected segment to `position` is forbidden.
    bool positionIsInSlowRange(double position, bool isStartRange) const;
    // Stable sort by start, in place.
    void sortingSlowRangeList();
    // Removes the selected segment and selects its nearer neighbour (the earlier one on a tie).
    void removeCurrentSlowRange();
    // Re-rates the selected segment, or for a reverse segment its selected pass.
    void updateRateForCurrentSlowRange(float rate, const std::string& rateStr);
    bool havePreviousSlowItem(int index) const { return index != 0; }
    bool haveAfterSlowItem(int index) const { return index != static_cast<int>(list_->size()) - 1; }
    // Negative starts (left by a start-point change) become 0.
    void updateSlowObjectsAfterSoundMatching();
    // Drops segments that start at or after the (shortened) timeline end and cuts those that run past it.
    void updateSlowObjectList();
    // Output duration of the whole edited timeline.
    double getCurrentDuration();

    // Redraw request: puts every segment back inside the timeline keeping its stored length, refreshes
    // the stored lengths, points indexSlowDragging at the selection, then asks the widget to repaint.
    void update();

  private:
    void notifyClickingCurrentSlow();
    // True when a segment added at t could not lie inside the timeline.
    bool noRoomAt(double t) const;

    ZAVRateList rateList_;
    std::shared_ptr<ZAVSlowObjectList> list_ = std::make_shared<ZAVSlowObjectList>();
    double currentTime_ = 0;
    double duration_ = 0;
    double minSlowDuration_ = 0;
    ZAVSlowObjectPtr current_;
    int indexSlowDragging_ = -1;
    std::int64_t mouseStatus_ = kZAVMouseNothing;
    std::int64_t mouseStatusReverse_ = 0;
    bool isPlaying_ = false;
    ZAVVideoMeterViewDelegate* delegate_ = nullptr;
    std::function<void()> needsDisplay_;
    int redrawHeld_ = 0;
};
