/*
 * Decides whether text typed into one time field is accepted. An accepted entry goes into fields_,
 * and the four texts are then read back into inputTime_; a refused one redraws them from
 * currentTime_. Only updateValue() changes currentTime_, so an accepted edit does not become the
 * value to revert to until that is called.
 */
#include "ZAVTimeControlModel.h"

#include <cstdio>
#include <cstdlib>

#include "app/ZAVUtility.h"

namespace {
std::string twoDigits(long value) {
    char buf[32];
    // The precision pads to at least two digits: 7 gives "07", 123 stays "123".
    std::snprintf(buf, sizeof buf, "%.2ld", value < 0 ? 0 : value);
    return buf;
}

// The leading integer of a text, 0 when there is none, like a text field's integer value.
long integerValue(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

std::int32_t component(const ZAVTime& t, int tag) {
    switch (tag) {
    case ZAVTimeControlModel::Hour: return t.hour;
    case ZAVTimeControlModel::Minutes: return t.minutes;
    case ZAVTimeControlModel::Second: return t.second;
    default: return t.frame;
    }
}

long highestValue(int tag) {
    switch (tag) {
    case ZAVTimeControlModel::Hour: return 23;
    case ZAVTimeControlModel::Frame: return 29;
    default: return 59;
    }
}
}  // namespace

void ZAVTimeControlModel::updateValue(const ZAVTime& time) {
    currentTime_ = time;
    fields_ = {twoDigits(time.hour), twoDigits(time.minutes), twoDigits(time.second), twoDigits(time.frame)};
}

bool ZAVTimeControlModel::controlTextDidEndEditing(int tag, const std::string& typed) {
    if (tag < Hour || tag > Frame) return false;
    const std::string number = ZAVUtility::numericStringFromString(typed);
    const long value = integerValue(number);
    // The comparison is with currentTime_, not with the text shown, so retyping the current value
    // is refused and the delegate hears nothing. Leading zeros count towards the two characters:
    // "007" is refused.
    const bool accepted = !number.empty() && number.size() <= 2 && value != component(currentTime_, tag) &&
                          value >= 0 && value <= highestValue(tag);
    if (!accepted) {
        updateValue(currentTime_);
        return false;
    }
    fields_[static_cast<size_t>(tag)] = twoDigits(value);
    // The other three fields are read as shown, so earlier accepted edits count too.
    inputTime_.hour = static_cast<std::int32_t>(integerValue(fields_[Hour]));
    inputTime_.minutes = static_cast<std::int32_t>(integerValue(fields_[Minutes]));
    inputTime_.second = static_cast<std::int32_t>(integerValue(fields_[Second]));
    inputTime_.frame = static_cast<std::int32_t>(integerValue(fields_[Frame]));
    if (delegate_) delegate_->timeControlTextDidChange(*this);
    return true;
}
