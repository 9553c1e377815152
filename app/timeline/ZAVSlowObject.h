// One speed segment of the timeline: a slow, fast or normal-rate stretch, or a reverse figure whose three
// passes (forward, backward, forward) each play the whole stretch at their own rate.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ZAVSlowObject;
using ZAVSlowObjectPtr = std::shared_ptr<ZAVSlowObject>;
// The segment list. One list object is shared by reference between the timeline and every player, so
// operations change it in place and never replace it.
using ZAVSlowObjectList = std::vector<ZAVSlowObjectPtr>;

class ZAVSlowObject {
  public:
    // Ordinary segment from start to end (timeline seconds).
    static ZAVSlowObjectPtr initSlowWithTime(double start, double end, float rate, std::string rateStr);
    // Same, but marked as a reverse segment; its passes are added by the caller.
    static ZAVSlowObjectPtr initPlayBackWithTime(double start, double end, float rate, std::string rateStr);
    // A copy of the times, rate and rate string; never a reverse segment, no passes.
    static ZAVSlowObjectPtr initSlowWithSlow(const ZAVSlowObject& other);

    // Sets rate and rate string and re-derives the kind flags.
    void updateValue(float rate, std::string rateStr);

    double startSlowTime() const { return start_; }
    void setStartSlowTime(double t) { start_ = t; }
    double endSlowTime() const { return end_; }
    void setEndSlowTime(double t) { end_ = t; }
    float rate() const { return rate_; }
    const std::string& rateStr() const { return rateStr_; }
    // The stored length: end − start at creation, refreshed by drags and by every redraw of the timeline.
    // The time mapping never reads it.
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    bool isFast() const { return isFast_; }
    bool isNormal() const { return isNormal_; }
    bool isSlow() const { return !isFast_ && !isNormal_; }
    bool isPlayBack() const { return isPlayBack_; }
    // The three passes of a reverse segment in play order; empty for other segments.
    std::vector<ZAVSlowObjectPtr>& slowAndReverseList() { return passes_; }
    const std::vector<ZAVSlowObjectPtr>& slowAndReverseList() const { return passes_; }

    ZAVSlowObject(double start, double end, float rate, std::string rateStr, bool isPlayBack);

  private:
    void deriveKind();

    double start_;
    double end_;
    float rate_;
    std::string rateStr_;
    double duration_;
    bool isFast_ = false;
    bool isNormal_ = false;
    bool isPlayBack_;
    std::vector<ZAVSlowObjectPtr> passes_;
};
