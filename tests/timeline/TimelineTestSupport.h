// Small helpers shared by the timeline tests: a model with segments placed at given times, and a delegate
// that records which callbacks arrived.
#pragma once

#include <string>
#include <vector>

#include "ZAVVideoMeterModel.h"

// Keeps callback names in order of arrival, so a test can compare a whole gesture with one list.
// Set it on the model after placing segments if the setup's own calls should stay out of the list.
struct RecordingDelegate : ZAVVideoMeterViewDelegate {
    std::vector<std::string> calls;
    // The shortest segment length, in seconds, that the model is told when it asks; a test may
    // change it or empty it.
    std::optional<float> minimum = 0.033333335f;

    void videoMeterMouseDownCurrentTime(ZAVVideoMeterModel&) override { calls.push_back("mouseDownCurrentTime"); }
    void videoMeterIsDraggingCurrentTime(ZAVVideoMeterModel&) override { calls.push_back("isDraggingCurrentTime"); }
    void videoMeterDidDragCurrentTime(ZAVVideoMeterModel&) override { calls.push_back("didDragCurrentTime"); }
    void videoMeterIsClickingCurrentTime(ZAVVideoMeterModel&) override { calls.push_back("isClickingCurrentTime"); }
    void videoMeterMouseDownSelectSlow(ZAVVideoMeterModel&) override { calls.push_back("mouseDownSelectSlow"); }
    void videoMeterIsClickingCurrentSlow(ZAVVideoMeterModel&) override { calls.push_back("isClickingCurrentSlow"); }
    void videoMeterIsDraggingStartTime(ZAVVideoMeterModel&) override { calls.push_back("isDraggingStartTime"); }
    void videoMeterIsDraggingEndTime(ZAVVideoMeterModel&) override { calls.push_back("isDraggingEndTime"); }
    void videoMeterDidDragStartTime(ZAVVideoMeterModel&) override { calls.push_back("didDragStartTime"); }
    void videoMeterDidDragEndTime(ZAVVideoMeterModel&) override { calls.push_back("didDragEndTime"); }
    void videoMeterIsDraggingSlowRange(ZAVVideoMeterModel&) override { calls.push_back("isDraggingSlowRange"); }
    std::optional<float> getMinimumDuration(ZAVVideoMeterModel&) override { return minimum; }
};

struct Placed {
    double start;
    double end;
    // Not used for a reverse segment, which place() adds with addPlayBack.
    float rate = 0.5f;
    bool reverse = false;
};

// Adds the segments through the model's own add operation, then moves each end where asked.
inline void place(ZAVVideoMeterModel& m, const std::vector<Placed>& segments) {
    for (const auto& p : segments) {
        // The new segment starts at the current time, so this has to come before the add. The play
        // head is left at the start of the last segment placed.
        m.setCurrentTime(p.start);
        auto entry = rateEntryForRate(p.rate);
        bool added = p.reverse ? m.addPlayBack(0, "") : m.addSlowRange(p.rate, entry ? entry->rateStr : "");
        // Without this stop the lines below would stretch whichever segment was selected before.
        if (!added) throw std::runtime_error("test segment refused");
        // Relies on the add having selected the new segment; the last one placed therefore stays
        // selected when place() returns.
        m.currentSlowObject()->setEndSlowTime(p.end);
        m.update();
    }
}

inline std::vector<std::pair<double, double>> ranges(const ZAVVideoMeterModel& m) {
    std::vector<std::pair<double, double>> out;
    // Keeps the model's own order, so the result also shows how the segments are sorted.
    for (const auto& s : m.slowRegions()) out.emplace_back(s->startSlowTime(), s->endSlowTime());
    return out;
}
