// What the in and out point controls do with typed text, without the text fields: which entries are
// accepted, what the four fields then show, and when the delegate hears of a new time.
#pragma once

#include <array>
#include <string>

#include "ZAVTime.h"

class ZAVTimeControlModel;

class ZAVTimeControlDelegate {
  public:
    virtual ~ZAVTimeControlDelegate() = default;
    // A field was changed to an acceptable value; inputTime() holds the time the four fields now give.
    virtual void timeControlTextDidChange(ZAVTimeControlModel&) {}
};

class ZAVTimeControlModel {
  public:
    enum Field { Hour = 0, Minutes = 1, Second = 2, Frame = 3 };

    // nameControl: 0 for the in point control, 1 for the out point control.
    explicit ZAVTimeControlModel(int nameControl = 0) : nameControl_(nameControl) {}

    int nameControl() const { return nameControl_; }
    const ZAVTime& currentTime() const { return currentTime_; }
    const ZAVTime& inputTime() const { return inputTime_; }
    // The text each field shows, "00" at first.
    const std::string& fieldText(int tag) const { return fields_.at(static_cast<size_t>(tag)); }
    bool isEdit() const { return isEdit_; }
    void setEnabled(bool enabled) { isEdit_ = enabled; }
    void setDelegate(ZAVTimeControlDelegate* delegate) { delegate_ = delegate; }

    // Shows a time set from outside and remembers it as the value to revert to.
    void updateValue(const ZAVTime& time);
    // Editing of the field with this tag ended with `typed` in it. Returns whether it was accepted (and the
    // delegate told); otherwise all four fields show currentTime() again.
    bool controlTextDidEndEditing(int tag, const std::string& typed);

  private:
    int nameControl_;
    ZAVTime currentTime_;
    ZAVTime inputTime_;
    std::array<std::string, 4> fields_{"00", "00", "00", "00"};
    bool isEdit_ = false;
    ZAVTimeControlDelegate* delegate_ = nullptr;
};
