/*
 * Builds speed segments and keeps their kind flags in step with the rate. All three factories go
 * through the one constructor, which stores the length and ends in deriveKind(), the same step
 * updateValue() runs after a rate change.
 */
#include "ZAVSlowObject.h"

#include "ZAVRateList.h"

ZAVSlowObject::ZAVSlowObject(double start, double end, float rate, std::string rateStr, bool isPlayBack)
    : start_(start), end_(end), rate_(rate), rateStr_(std::move(rateStr)), duration_(end - start),
      isPlayBack_(isPlayBack) {
    deriveKind();
}

ZAVSlowObjectPtr ZAVSlowObject::initSlowWithTime(double start, double end, float rate, std::string rateStr) {
    return std::make_shared<ZAVSlowObject>(start, end, rate, std::move(rateStr), false);
}

ZAVSlowObjectPtr ZAVSlowObject::initPlayBackWithTime(double start, double end, float rate, std::string rateStr) {
    return std::make_shared<ZAVSlowObject>(start, end, rate, std::move(rateStr), true);
}

ZAVSlowObjectPtr ZAVSlowObject::initSlowWithSlow(const ZAVSlowObject& other) {
    // The length is computed anew as end - start, so a differing stored duration is not carried
    // over.
    return std::make_shared<ZAVSlowObject>(other.start_, other.end_, other.rate_, other.rateStr_, false);
}

void ZAVSlowObject::updateValue(float rate, std::string rateStr) {
    rate_ = rate;
    rateStr_ = std::move(rateStr);
    deriveKind();
}

void ZAVSlowObject::deriveKind() {
    isFast_ = rateIsFast(rate_);
    // Fast is tested first and wins, so at most one flag is set.
    isNormal_ = !isFast_ && rateIsNormal(rate_);
}
