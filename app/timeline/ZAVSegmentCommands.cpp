/*
 * Carries out the editing commands on the timeline's selected segment and keeps the players, the
 * in and out controls and the rate button in step with it. A command changes the model first or
 * checks that it may, then tells the host what to refresh or stop. Calls run both ways: the
 * panel's commands act on the timeline, and the timeline calls back here during mouse work. The
 * nudges reuse those drag callbacks to make the play head follow the moved end.
 * updateStatusButtonInSlow() derives the panel state from the list, the selection and the play
 * head, so it has to run after they change.
 */
#include "ZAVSegmentCommands.h"

#include <algorithm>

#include "ZAVTime.h"

namespace {
// Segment lengths are differences of doubles: a segment one frame long may come out a hair longer than
// the minimum and must still count as one frame long.
constexpr double kLengthTolerance = 1e-9;

std::string passRateStr(const ZAVSlowObject& segment, std::int64_t passStatus) {
    const auto& passes = segment.slowAndReverseList();
    // Turns a pass status into an index from 0 to 2. A status that names no pass, or a pass the
    // segment lacks, gives an empty string.
    const std::int64_t pass = passStatus - kZAVMouseFirstPass;
    if (pass < 0 || pass > 2 || static_cast<size_t>(pass) >= passes.size()) return {};
    return passes[static_cast<size_t>(pass)]->rateStr();
}
}  // namespace

ZAVSegmentCommands::ZAVSegmentCommands(ZAVVideoMeterModel& timeline, ZAVSegmentEditingHost& host, ZAVRateList rateList)
    : timeline_(timeline), host_(host), rateList_(std::move(rateList)) {
    // The timeline now holds a pointer to this object, and the destructor reaches back into the
    // timeline, so the timeline must outlive it.
    timeline_.setDelegate(this);
}

ZAVSegmentCommands::~ZAVSegmentCommands() {
    // Another delegate may have been set in the meantime; that one must stay registered.
    if (timeline_.delegate() == this) timeline_.setDelegate(nullptr);
}

void ZAVSegmentCommands::setTimeControls(ZAVTimeControlModel* inControl, ZAVTimeControlModel* outControl) {
    // The controls are not owned. They must stay alive until replaced here, and null switches
    // their updates off.
    inControl_ = inControl;
    outControl_ = outControl;
}

std::optional<std::string> ZAVSegmentCommands::comboBoxObjectValueForItemAtIndex(int index) const {
    if (auto e = rateList_.entryAtIndex(index)) return e->listEntry;
    return std::nullopt;
}

void ZAVSegmentCommands::stopIfPlaying() {
    if (host_.isPlayingMovie()) host_.stopForEditing();
}

void ZAVSegmentCommands::moveTo(double t) {
    host_.seekToTime(t);
    timeline_.setCurrentTime(t);
}

void ZAVSegmentCommands::showIn(double t) {
    if (inControl_) inControl_->updateValue(convertTimeIntervalToZAVTime(t));
}

void ZAVSegmentCommands::showOut(double t) {
    if (outControl_) outControl_->updateValue(convertTimeIntervalToZAVTime(t));
}

std::string ZAVSegmentCommands::selectedRateStr(std::int64_t passStatus) const {
    const auto& c = timeline_.currentSlowObject();
    if (!c) return {};
    // An ordinary segment has one rate, so passStatus counts only for a reverse segment.
    return c->isPlayBack() ? passRateStr(*c, passStatus) : c->rateStr();
}

// ---- Adding and deleting ----

bool ZAVSegmentCommands::addSlowRangeClicked() {
    // Until a rate has been chosen this passes 0 and an empty string, so the texts below are read
    // back from the selection and not from the previous rate.
    const bool added = timeline_.addSlowRange(previousRate_, previousRateStr_);
    if (const auto& c = timeline_.currentSlowObject()) {
        rateComboboxText_ = c->rateStr();
        rateButton_.value = c->rateStr();
    }
    host_.refreshDurationLabel();
    host_.stopForEditing();
    // Letting go of the play head may have left a delayed restart pending, which would set the
    // players going again after the stop above.
    host_.cancelDelayedRestart();
    updateStatusButtonInSlow();
    return added;
}

bool ZAVSegmentCommands::playBackButtonClicked() {
    const bool added = timeline_.addPlayBack(previousRate_, previousRateStr_);
    host_.refreshDurationLabel();
    host_.stopForEditing();
    host_.cancelDelayedRestart();
    updateStatusButtonInSlow();
    return added;
}

void ZAVSegmentCommands::deleteSlowRangeBtnClicked() {
    timeline_.removeCurrentSlowRange();
    host_.refreshDurationLabel();
    host_.stopForEditing();
    updateStatusButtonInSlow();
    // Whatever is selected after the removal supplies the times shown; with no selection both
    // controls go to 0.
    const auto& c = timeline_.currentSlowObject();
    showIn(c ? c->startSlowTime() : 0);
    showOut(c ? c->endSlowTime() : 0);
}

// ---- Nudges ----

bool ZAVSegmentCommands::finishNudge(bool isStart, double before) {
    // The caller must have checked that a segment is selected, because the pointer is dereferenced
    // without a test.
    ZAVSlowObject& c = *timeline_.currentSlowObject();
    timeline_.update();
    // The position is read back from the segment, since the caller may have clamped the step or
    // left the end where it was.
    const double after = isStart ? c.startSlowTime() : c.endSlowTime();
    if (isStart)
        showIn(after);
    else
        showOut(after);
    host_.refreshDurationLabel();
    stopIfPlaying();
    // An unmoved end reports false, which also stops the second half of a whole-segment move.
    // Otherwise the drag callback seeks to the moved end.
    if (after == before) return false;
    if (isStart)
        videoMeterIsDraggingStartTime(timeline_);
    else
        videoMeterIsDraggingEndTime(timeline_);
    return true;
}

bool ZAVSegmentCommands::moveInSlowSegmentLeft() {
    if (host_.isModalWindowVisible() || !timeline_.currentSlowObject()) return false;
    ZAVSlowObject& c = *timeline_.currentSlowObject();
    const double before = c.startSlowTime();
    // Close to the beginning the step is cut short: from 0.02 the start goes to 0, not below. A
    // start already at 0 is refused on the next line.
    const double s = std::max(before - kFrame, 0.0);
    if (timeline_.positionIsInSlowRange(s, true) || before <= 0) return false;
    c.setStartSlowTime(s);
    return finishNudge(true, before);
}

bool ZAVSegmentCommands::moveInSlowSegmentRight() {
    if (host_.isModalWindowVisible() || !timeline_.currentSlowObject()) return false;
    ZAVSlowObject& c = *timeline_.currentSlowObject();
    const double before = c.startSlowTime();
    const double s = before + kFrame;
    if (timeline_.positionIsInSlowRange(s, true)) return false;
    const double min = timeline_.minSlowDuration();
    // A segment already at its minimum length keeps its start, and finishNudge() then returns
    // false. The tolerance stops a rounding remainder from counting as room to shrink.
    if (before < timeline_.duration() && c.duration() > min + kLengthTolerance) {
        // The start stops one minimum length before the end: for a segment 1.0–1.05 and a minimum
        // of 1/30, a full step would reach 1.0333, so the start goes to 1.0167.
        c.setStartSlowTime(std::min(s, c.endSlowTime() - min));
    }
    return finishNudge(true, before);
}

bool ZAVSegmentCommands::moveOutSlowSegmentLeft() {
    if (host_.isModalWindowVisible() || !timeline_.currentSlowObject()) return false;
    ZAVSlowObject& c = *timeline_.currentSlowObject();
    const double before = c.endSlowTime();
    const double e = std::max(before - kFrame, 0.0);
    if (timeline_.positionIsInSlowRange(e, false)) return false;
    const double min = timeline_.minSlowDuration();
    if (before <= timeline_.duration() && c.duration() > min + kLengthTolerance) {
        // The mirror case of the start: in a segment 1.0–1.05 the end stops at 1.0333 and not at
        // 1.0167, with the same minimum.
        c.setEndSlowTime(std::max(e, c.startSlowTime() + min));
    }
    return finishNudge(false, before);
}

bool ZAVSegmentCommands::moveOutSlowSegmentRight() {
    if (host_.isModalWindowVisible() || !timeline_.currentSlowObject()) return false;
    ZAVSlowObject& c = *timeline_.currentSlowObject();
    const double before = c.endSlowTime();
    // At the end of the timeline this equals the old end, so nothing moves and finishNudge()
    // returns false.
    const double e = std::min(before + kFrame, timeline_.duration());
    if (timeline_.positionIsInSlowRange(e, false)) return false;
    c.setEndSlowTime(e);
    return finishNudge(false, before);
}

// Moving the leading end first also makes room: a segment of minimum length could not pull in its
// trailing end first. The && leaves the trailing end alone when the leading one did not move.
bool ZAVSegmentCommands::moveSlowSegmentRight() { return moveOutSlowSegmentRight() && moveInSlowSegmentRight(); }

bool ZAVSegmentCommands::moveSlowSegmentLeft() { return moveInSlowSegmentLeft() && moveOutSlowSegmentLeft(); }

// ---- Rate choice ----

std::optional<ZAVRateEntry> ZAVSegmentCommands::rateComboboxSelectionDidChange(int index) {
    auto entry = rateList_.entryAtIndex(index);
    // An index outside the list returns before playback, selection or remembered rate is touched.
    if (!entry) return std::nullopt;
    host_.stopForEditing();
    updateStatusButtonInSlow();
    timeline_.updateRateForCurrentSlowRange(entry->rate, entry->rateStr);
    // Must follow updateStatusButtonInSlow(), which may have put the selection's old rate on the
    // button.
    rateButton_.value = entry->rateStr;
    if (const auto& c = timeline_.currentSlowObject()) moveTo(c->startSlowTime());
    host_.refreshDurationLabel();
    // The choice is remembered even when nothing is selected, so the next added segment can use
    // it.
    previousRate_ = entry->rate;
    previousRateStr_ = entry->rateStr;
    return entry;
}

// ---- Typed in and out points ----

ZAVTypedTimeResult ZAVSegmentCommands::timeControlTextDidChange(ZAVTimeControlModel& control) {
    const double t = getInputTime(control.inputTime());
    const auto& selected = timeline_.currentSlowObject();
    ZAVTypedTimeResult result = ZAVTypedTimeResult::Reverted;
    if (selected) {
        ZAVSlowObject& c = *selected;
        const bool isIn = control.nameControl() == 0;
        // Both tests let the opposite end through, because the next step treats it separately. For
        // a segment 2–4 whose range check passes, an in point of 5 is reverted, 4 is unchanged and
        // 3 is applied.
        const bool refused =
            isIn ? (timeline_.positionIsInSlowRange(t, true) || t > c.endSlowTime() || t < 0)
                 : (timeline_.positionIsInSlowRange(t, false) || t < c.startSlowTime() || t > timeline_.duration());
        if (!refused) {
            if (t == (isIn ? c.endSlowTime() : c.startSlowTime())) {
                result = ZAVTypedTimeResult::Unchanged;
            } else {
                if (isIn)
                    c.setStartSlowTime(t);
                else
                    c.setEndSlowTime(t);
                timeline_.setCurrentTime(t);  // no seek here, unlike the nudges
                timeline_.update();
                control.updateValue(convertTimeIntervalToZAVTime(t));
                stopIfPlaying();
                result = ZAVTypedTimeResult::Applied;
            }
        }
    }
    // Replaces the refused text with the time the control held before; this also happens when no
    // segment is selected.
    if (result == ZAVTypedTimeResult::Reverted) control.updateValue(control.currentTime());
    host_.refreshDurationLabel();
    updateStatusButtonInSlow();
    return result;
}

// ---- Enabling rule ----

const ZAVSegmentPanelState& ZAVSegmentCommands::updateStatusButtonInSlow() {
    ZAVSegmentPanelState state;
    const auto& list = timeline_.slowRegions();
    const bool any = !list.empty();
    state.nudgesEnabled = state.deleteEnabled = state.rateListEnabled = state.rateButtonEnabled =
        state.timeControlsEnabled = any;
    state.addEnabled = true;
    const double t = timeline_.currentTime();
    for (const auto& s : list) {
        // Both ends count as inside. The first segment in the list that contains the play head
        // decides and ends the loop, so for 2–4 followed by 4–6 a play head at 4 belongs to 2–4.
        if (!(s->startSlowTime() <= t && t <= s->endSlowTime())) {
            state.addEnabled = true;
            continue;
        }
        state.addEnabled = false;
        if (s == timeline_.currentSlowObject()) {
            if (!s->isPlayBack()) {
                state.rateButtonTitle = "Speed";
                state.rateButtonValue = s->rateStr();
            } else {
                const std::int64_t pass = timeline_.mouseStatusReverse();
                // Without a chosen pass the title and value stay unset, and the button keeps what
                // it showed before.
                if (pass >= kZAVMouseFirstPass && pass <= kZAVMouseThirdPass) {
                    state.rateButtonTitle = pass == kZAVMouseSecondPass ? "Reverse" : "Speed";
                    state.rateButtonValue = passRateStr(*s, pass);
                }
            }
        }
        break;
    }
    // Overrides the loop's answer: at the end of the timeline there is no room left for a new
    // segment.
    if (timeline_.duration() - t <= 0) state.addEnabled = false;
    if (state.rateButtonTitle) rateButton_.title = *state.rateButtonTitle;
    if (state.rateButtonValue) rateButton_.value = *state.rateButtonValue;
    if (inControl_) inControl_->setEnabled(state.timeControlsEnabled);
    if (outControl_) outControl_->setEnabled(state.timeControlsEnabled);
    // The state is moved away here, so anything that reads it must come earlier. The returned
    // reference shows the new values after the next call.
    panel_ = std::move(state);
    return panel_;
}

// ---- Timeline callbacks ----

void ZAVSegmentCommands::videoMeterMouseDownCurrentTime(ZAVVideoMeterModel& timeline) {
    // The playing state must be stored before the pause, since the release and click callbacks
    // read it to decide whether playback resumes.
    timeline.setIsPlaying(host_.isPlayingMovie());
    host_.pause();
}

void ZAVSegmentCommands::videoMeterIsDraggingCurrentTime(ZAVVideoMeterModel& timeline) {
    // Only the players need the seek; the time comes from the timeline, which already has it.
    host_.seekToTime(timeline.currentTime());
    updateStatusButtonInSlow();
}

void ZAVSegmentCommands::videoMeterDidDragCurrentTime(ZAVVideoMeterModel& timeline) {
    host_.seekToTime(timeline.currentTime());
    if (timeline.isPlaying()) host_.playAgainWithDelayTime();
    host_.refreshElapsedLabel();
}

void ZAVSegmentCommands::videoMeterIsClickingCurrentTime(ZAVVideoMeterModel& timeline) {
    host_.seekToTime(timeline.currentTime());
    if (timeline.isPlaying()) host_.playAgainWithDelayTime();
    updateStatusButtonInSlow();
}

void ZAVSegmentCommands::videoMeterMouseDownSelectSlow(ZAVVideoMeterModel& timeline) {
    const std::int64_t status = timeline.mouseStatus();
    rateButton_.title = status == kZAVMouseSecondPass ? "Reverse" : "Speed";
    if (status == kZAVMouseBody)
        rateButton_.value = selectedRateStr(status);
    else if (status >= kZAVMouseFirstPass && status <= kZAVMouseThirdPass)
        rateButton_.value = selectedRateStr(status);
    else
        rateButton_.value.clear();
}

void ZAVSegmentCommands::videoMeterIsClickingCurrentSlow(ZAVVideoMeterModel& timeline) {
    stopIfPlaying();
    const auto& c = timeline.currentSlowObject();
    const double start = c ? c->startSlowTime() : 0;
    const double end = c ? c->endSlowTime() : 0;
    // The play head has to move before the panel state is computed, because that depends on the
    // segment under it.
    moveTo(start);
    showIn(start);
    showOut(end);
    updateStatusButtonInSlow();
    // Comes last so that the part just clicked, taken from mouseStatus(), has the final say over
    // the value set from mouseStatusReverse().
    rateButton_.value = selectedRateStr(timeline.mouseStatus());
}

void ZAVSegmentCommands::videoMeterIsDraggingStartTime(ZAVVideoMeterModel& timeline) {
    const auto& c = timeline.currentSlowObject();
    // A drag callback without a selection does nothing, not even stopping playback.
    if (!c) return;
    stopIfPlaying();
    const double start = c->startSlowTime();
    showIn(start);
    moveTo(start);
    host_.refreshDurationLabel();
}

void ZAVSegmentCommands::videoMeterIsDraggingEndTime(ZAVVideoMeterModel& timeline) {
    const auto& c = timeline.currentSlowObject();
    if (!c) return;
    stopIfPlaying();
    const double end = c->endSlowTime();
    showOut(end);
    moveTo(end);
    host_.refreshDurationLabel();
}

void ZAVSegmentCommands::videoMeterIsDraggingSlowRange(ZAVVideoMeterModel& timeline) {
    const auto& c = timeline.currentSlowObject();
    if (!c) return;
    stopIfPlaying();
    const double start = c->startSlowTime();
    const double end = c->endSlowTime();
    showIn(start);
    // While the whole segment is dragged, the play head follows its start; the end only updates
    // its control.
    moveTo(start);
    showOut(end);
}

std::optional<float> ZAVSegmentCommands::getMinimumDuration(ZAVVideoMeterModel&) {
    // The same constant is the lower limit in ZAVSegmentArgument::addTo(), here narrowed to float
    // for the callback.
    return static_cast<float>(kZAVMinSlowDuration);
}
