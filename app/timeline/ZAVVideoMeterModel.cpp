/*
 * Keeps a list of timeline segments sorted by start, with a play head and one selected segment,
 * and edits that list in place. Adding and removing follow one path: change the list, set the
 * selection, tell the delegate, then call update(), which fits the segments to the timeline and
 * refreshes the index of the selection. Neighbours are looked up by list index, so those lookups
 * rely on the sort order. While updateSlowObjectList() holds redraws back, update() returns at
 * once, and one call at the end makes up for those skipped.
 */
#include "ZAVVideoMeterModel.h"

#include <algorithm>

#include "ZAVTimeMapping.h"

ZAVVideoMeterModel::ZAVVideoMeterModel(ZAVRateList rateList) : rateList_(std::move(rateList)) {}

void ZAVVideoMeterModel::initWithMovieDuration(double movieDuration) {
    currentTime_ = 0;
    setDuration(movieDuration > 0 ? movieDuration : 1.0);
}

void ZAVVideoMeterModel::setCurrentTime(double t) {
    currentTime_ = t < 0 ? 0 : t;
    update();
}

void ZAVVideoMeterModel::setDuration(double d) {
    // Nothing is fitted here: segments beyond a shorter length stay until update() shifts them or
    // updateSlowObjectList() cuts them, so the order of those two calls decides the outcome.
    duration_ = d;
    minSlowDuration_ = kZAVMinSlowDuration;
}

void ZAVVideoMeterModel::setCurrentSlowObject(ZAVSlowObjectPtr segment) {
    current_ = std::move(segment);
    update();
}

int ZAVVideoMeterModel::indexOf(const ZAVSlowObject* segment) const {
    if (!segment) return -1;
    for (size_t i = 0; i < list_->size(); ++i) {
        if ((*list_)[i].get() == segment) return static_cast<int>(i);
    }
    return -1;
}

double ZAVVideoMeterModel::getShortestDistanceToNearSlow(double t) const {
    double best = duration_;
    bool found = false;
    for (const auto& s : *list_) {
        double diff = s->startSlowTime() - t;
        // A segment starting exactly at t does not count. With length 10 and starts at 4 and 7, t
        // = 3 gives 1 and t = 8 gives 10 - 8 = 2.
        if (diff > 0 && diff < best) {
            best = diff;
            found = true;
        }
    }
    return found ? best : duration_ - t;
}

namespace {
double newSegmentLength(double room) {
    // Room of 5 s gives the default length, room of 0.8 s gives 0.8 s. Zero room arises only at
    // the timeline end, where noRoomAt() refuses the segment.
    return (room == 0 || room >= kZAVDefaultNewSegmentLength) ? kZAVDefaultNewSegmentLength : room;
}
}  // namespace

bool ZAVVideoMeterModel::noRoomAt(double t) const {
    // At the timeline end the new segment would run past it and the next redraw would shift it back into
    // whatever segment lies before; past the end it would come out reversed. The panel disables both add
    // buttons there anyway, so this only keeps direct callers from breaking the list.
    return t >= duration_;
}

bool ZAVVideoMeterModel::addSlowRange(float rate, const std::string& rateStr) {
    const double t = currentTime_;
    const double d = newSegmentLength(getShortestDistanceToNearSlow(t));
    auto segment =
        ZAVSlowObject::initSlowWithTime(t, t + d, rateList_.defaultSlowRate(), rateList_.defaultSlowRateStr());
    if (rate > 0 && !rateStr.empty()) segment->updateValue(rate, rateStr);
    // Tested before the insertion, since the segment would otherwise collide with itself in the
    // list.
    if (noRoomAt(t) || isInSlowRange(*segment)) return false;
    list_->push_back(segment);
    current_ = segment;
    sortingSlowRangeList();
    notifyClickingCurrentSlow();
    update();
    return true;
}

bool ZAVVideoMeterModel::addPlayBack(float rate, const std::string& rateStr) {
    const double t = currentTime_;
    const double d = newSegmentLength(getShortestDistanceToNearSlow(t));
    auto segment = ZAVSlowObject::initPlayBackWithTime(t, t + d, 1.0f, "x1");
    auto& passes = segment->slowAndReverseList();
    passes.push_back(ZAVSlowObject::initSlowWithTime(t, t + d, 1.0f, "x1"));
    passes.push_back(ZAVSlowObject::initPlayBackWithTime(t, t + d, 0.5f, "x1/2"));
    passes.push_back(ZAVSlowObject::initSlowWithTime(t, t + d, 0.5f, "x1/2"));
    mouseStatus_ = kZAVMouseFirstPass;
    mouseStatusReverse_ = kZAVMouseFirstPass;
    if (noRoomAt(t) || isInSlowRange(*segment)) return false;
    list_->push_back(segment);
    current_ = segment;
    if (rate > 0 && !rateStr.empty()) {
        for (auto& pass : passes) pass->updateValue(rate, rateStr);
    }
    sortingSlowRangeList();
    notifyClickingCurrentSlow();
    update();
    return true;
}

bool ZAVVideoMeterModel::isInSlowRange(const ZAVSlowObject& c) const {
    // Each test leaves one edge open so that neighbours may touch: against a segment 2-4,
    // candidates 1-2 and 4-5 pass while 3-5 is refused. Testing the two ends is enough for the add
    // methods, which stop a new segment at the next start.
    for (const auto& s : *list_) {
        if (s->startSlowTime() <= c.startSlowTime() && c.startSlowTime() < s->endSlowTime()) return true;
        if (s->startSlowTime() < c.endSlowTime() && c.endSlowTime() <= s->endSlowTime()) return true;
    }
    return false;
}

bool ZAVVideoMeterModel::positionIsInSlowRange(double p, bool isStartRange) const {
    const int i = indexOf(current_.get());
    if (i < 0) return false;
    const int count = static_cast<int>(list_->size());
    // The last segment has no later neighbour, so its end is never forbidden here. The same goes
    // for the first segment's start, even below 0, which update() shifts back.
    if (!isStartRange) return i < count - 1 && p > (*list_)[static_cast<size_t>(i) + 1]->startSlowTime();
    if (i == 0) return false;
    return (*list_)[static_cast<size_t>(i) - 1]->endSlowTime() > p || p > duration_;
}

void ZAVVideoMeterModel::sortingSlowRangeList() {
    std::stable_sort(list_->begin(), list_->end(), [](const ZAVSlowObjectPtr& a, const ZAVSlowObjectPtr& b) {
        return a->startSlowTime() < b->startSlowTime();
    });
}

void ZAVVideoMeterModel::removeCurrentSlowRange() {
    if (!current_) return;
    const int i = indexOf(current_.get());
    if (i < 0) {
        // A selection that is no longer in the list: only drop the selection.
        current_.reset();
        notifyClickingCurrentSlow();
        update();
        return;
    }
    const auto index = static_cast<size_t>(i);
    ZAVSlowObjectPtr previous = havePreviousSlowItem(i) ? (*list_)[index - 1] : nullptr;
    ZAVSlowObjectPtr next = haveAfterSlowItem(i) ? (*list_)[index + 1] : nullptr;
    if (!previous && !next) {
        const bool wasReverse = current_->isPlayBack();
        list_->erase(list_->begin() + i);
        if (wasReverse) mouseStatus_ = kZAVMouseNothing;
        current_.reset();
        notifyClickingCurrentSlow();
        update();
        return;
    }
    // The gaps below still need the segment's times after the list and the selection have let go
    // of it.
    const auto removed = ZAVSlowObject::initSlowWithSlow(*current_);
    list_->erase(list_->begin() + i);
    current_.reset();
    if (next && !previous) {
        current_ = next;
    } else if (previous && !next) {
        current_ = previous;
    } else {
        const double gapBefore = removed->startSlowTime() - previous->endSlowTime();
        const double gapAfter = next->startSlowTime() - removed->endSlowTime();
        // Removing 4-6 between a segment ending at 3 and one starting at 6.5 gives gaps of 1 and
        // 0.5, so the later one is selected.
        current_ = gapBefore > gapAfter ? next : previous;
    }
    notifyClickingCurrentSlow();
    if (current_->isPlayBack()) mouseStatus_ = kZAVMouseFirstPass;
    indexSlowDragging_ = -1;
    // The repaint comes after the reset, so the index ends up pointing at the new selection.
    update();
}

void ZAVVideoMeterModel::updateRateForCurrentSlowRange(float rate, const std::string& rateStr) {
    if (indexSlowDragging_ < 0) return;
    if (current_) {
        if (!current_->isPlayBack()) {
            current_->updateValue(rate, rateStr);
        } else if (!current_->slowAndReverseList().empty()) {
            auto& passes = current_->slowAndReverseList();
            // Status 6 gives pass 1, the second one; status 0, no pass selected, gives -5 and
            // changes no rate.
            const std::int64_t pass = mouseStatusReverse_ - kZAVMouseFirstPass;
            if (pass >= 0 && pass <= 2 && static_cast<size_t>(pass) < passes.size()) {
                passes[static_cast<size_t>(pass)]->updateValue(rate, rateStr);
            }
        }
    }
    update();
}

void ZAVVideoMeterModel::updateSlowObjectsAfterSoundMatching() {
    for (auto& s : *list_) {
        // Moves the start alone, so -0.5 to 2 becomes 0 to 2. Had update() met the segment first,
        // with a stored length of 2.5, it would have shifted it to 0 to 2.5.
        if (s->startSlowTime() < 0) s->setStartSlowTime(0);
    }
}

void ZAVVideoMeterModel::updateSlowObjectList() {
    // Repaints are asynchronous in the widget: the clamping of a redraw must not run halfway through this
    // walk, or it would shift a segment that is about to be cut back instead of cutting it.
    ++redrawHeld_;
    // Runs from the back so that an erase leaves the indices still to visit unchanged.
    for (size_t k = list_->size(); k-- > 0;) {
        ZAVSlowObjectPtr s = (*list_)[k];
        if (s->startSlowTime() >= duration_) {
            if (s == current_) {
                // Later segments are already gone, so the selection passes to the earlier
                // neighbour, which may be dropped in turn. With the timeline cut to 5 s, segments
                // 4-6 and a selected 7-8 end as a selected 4-5.
                removeCurrentSlowRange();
            } else {
                list_->erase(list_->begin() + static_cast<long>(k));
            }
        } else if (s->endSlowTime() > duration_) {
            s->setEndSlowTime(duration_);
        }
    }
    --redrawHeld_;
    update();
}

double ZAVVideoMeterModel::getCurrentDuration() {
    updateSlowObjectsAfterSoundMatching();
    return outputDuration(*list_, duration_);
}

void ZAVVideoMeterModel::update() {
    if (redrawHeld_ > 0) return;
    for (size_t i = 0; i < list_->size(); ++i) {
        ZAVSlowObject& s = *(*list_)[i];
        if (s.startSlowTime() < 0) {
            s.setStartSlowTime(0);
            s.setEndSlowTime(s.duration());
        } else if (s.endSlowTime() > duration_) {
            s.setEndSlowTime(duration_);
            s.setStartSlowTime(duration_ - s.duration());
        }
        // Comes last because the clamps above need the length from before this edit: on a 10 s
        // timeline, a segment with a stored length of 2 s dragged to 9-11 lands on 8-10.
        s.setDuration(s.endSlowTime() - s.startSlowTime());
        if (&s == current_.get()) indexSlowDragging_ = static_cast<int>(i);
    }
    if (needsDisplay_) needsDisplay_();
}

void ZAVVideoMeterModel::notifyClickingCurrentSlow() {
    if (delegate_) delegate_->videoMeterIsClickingCurrentSlow(*this);
}
