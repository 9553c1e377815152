// The editing panel's commands under the timeline, without its buttons: add, reverse, delete, the four
// one-frame nudges, the rate choice, typed in and out points, the rule that says which controls are
// enabled, and the answers to the timeline's callbacks. It is the timeline's delegate; the main
// controller owns one and implements the host interface (players, labels, windows).
#pragma once

#include <optional>
#include <string>

#include "ZAVRateList.h"
#include "ZAVTimeControlModel.h"
#include "ZAVVideoMeterModel.h"

// What the commands need from the main controller. Every method is optional.
class ZAVSegmentEditingHost {
  public:
    virtual ~ZAVSegmentEditingHost() = default;
    virtual bool isPlayingMovie() const { return false; }
    // A modal window or the layout chooser is up: the nudges do nothing then.
    virtual bool isModalWindowVisible() const { return false; }
    // Pause every player (the transport button is left alone).
    virtual void pause() {}
    // Pause every player and show the play image on the transport button.
    virtual void stopForEditing() {}
    virtual void seekToTime(double) {}
    // Resume playback after the short delay used when the play head was grabbed while playing.
    virtual void playAgainWithDelayTime() {}
    // Cancel a pending delayed restart of playback.
    virtual void cancelDelayedRestart() {}
    // The output duration changed (or may have): refresh its label.
    virtual void refreshDurationLabel() {}
    // The play head was let go: refresh the elapsed output time label.
    virtual void refreshElapsedLabel() {}
};

// Which controls of the panel are enabled, and what the rate button shows.
struct ZAVSegmentPanelState {
    bool addEnabled = true;  // both the add and the reverse button
    bool nudgesEnabled = false;
    bool deleteEnabled = false;
    bool rateListEnabled = false;  // the drop-down
    bool rateButtonEnabled = false;
    bool timeControlsEnabled = false;
    // Set when the rate button is to show the selection's rate: its title and value.
    std::optional<std::string> rateButtonTitle;
    std::optional<std::string> rateButtonValue;
};

// What the rate button shows: a title ("Speed" or "Reverse") and a rate string.
struct ZAVRateButtonState {
    std::string title = "Speed";
    std::string value;
};

// Outcome of a typed in or out point.
enum class ZAVTypedTimeResult { Applied, Unchanged, Reverted };

class ZAVSegmentCommands : public ZAVVideoMeterViewDelegate {
  public:
    static constexpr double kFrame = 1.0 / 30.0;

    // Becomes the timeline's delegate.
    ZAVSegmentCommands(ZAVVideoMeterModel& timeline, ZAVSegmentEditingHost& host, ZAVRateList rateList);
    ~ZAVSegmentCommands() override;
    ZAVSegmentCommands(const ZAVSegmentCommands&) = delete;
    ZAVSegmentCommands& operator=(const ZAVSegmentCommands&) = delete;

    // The in and out point controls the commands keep up to date (either may be left out).
    void setTimeControls(ZAVTimeControlModel* inControl, ZAVTimeControlModel* outControl);

    const ZAVRateList& rateList() const { return rateList_; }
    // The last rate the user chose (0 and "" until then); new segments repeat it.
    float previousRate() const { return previousRate_; }
    const std::string& previousRateStr() const { return previousRateStr_; }
    const ZAVRateButtonState& rateButton() const { return rateButton_; }
    // The text of the rate drop-down's field.
    const std::string& rateComboboxText() const { return rateComboboxText_; }
    // The enabled state last computed by updateStatusButtonInSlow().
    const ZAVSegmentPanelState& panelState() const { return panel_; }

    bool addSlowRangeClicked();
    bool playBackButtonClicked();
    void deleteSlowRangeBtnClicked();

    // One frame earlier or later; true only when the end really moved.
    bool moveInSlowSegmentLeft();
    bool moveInSlowSegmentRight();
    bool moveOutSlowSegmentLeft();
    bool moveOutSlowSegmentRight();
    // The arrow keys: the whole segment one frame later or earlier (the leading end first, so a segment
    // against its neighbour does not move at all).
    bool moveSlowSegmentRight();
    bool moveSlowSegmentLeft();

    // Entry `index` of the rate list was chosen: the selection (or its selected pass) takes that rate and
    // the play head goes to the selection's start. Nothing for an index outside the list.
    std::optional<ZAVRateEntry> rateComboboxSelectionDidChange(int index);
    int numberOfItemsInComboBox() const { return rateList_.count(); }
    std::optional<std::string> comboBoxObjectValueForItemAtIndex(int index) const;

    // The in (nameControl 0) or out (1) control accepted a typed time.
    ZAVTypedTimeResult timeControlTextDidChange(ZAVTimeControlModel& control);

    // Recomputes which controls are enabled (and, when the play head is in the selection, what the rate
    // button shows); run after every command that changes the list or the play head.
    const ZAVSegmentPanelState& updateStatusButtonInSlow();

    // The timeline's callbacks.
    void videoMeterMouseDownCurrentTime(ZAVVideoMeterModel&) override;
    void videoMeterIsDraggingCurrentTime(ZAVVideoMeterModel&) override;
    void videoMeterDidDragCurrentTime(ZAVVideoMeterModel&) override;
    void videoMeterIsClickingCurrentTime(ZAVVideoMeterModel&) override;
    void videoMeterMouseDownSelectSlow(ZAVVideoMeterModel&) override;
    void videoMeterIsClickingCurrentSlow(ZAVVideoMeterModel&) override;
    void videoMeterIsDraggingStartTime(ZAVVideoMeterModel&) override;
    void videoMeterIsDraggingEndTime(ZAVVideoMeterModel&) override;
    void videoMeterIsDraggingSlowRange(ZAVVideoMeterModel&) override;
    std::optional<float> getMinimumDuration(ZAVVideoMeterModel&) override;

  private:
    void stopIfPlaying();
    // Seek the players and move the play head to t.
    void moveTo(double t);
    void showIn(double t);
    void showOut(double t);
    // The rate string of the selection, or of its selected pass when it is a reverse segment.
    std::string selectedRateStr(std::int64_t passStatus) const;
    // Applies an end nudge that passed its guard: redraw, show, and follow the moved end.
    [[nodiscard]] bool finishNudge(bool isStart, double before);

    ZAVVideoMeterModel& timeline_;
    ZAVSegmentEditingHost& host_;
    ZAVRateList rateList_;
    ZAVTimeControlModel* inControl_ = nullptr;
    ZAVTimeControlModel* outControl_ = nullptr;
    float previousRate_ = 0;
    std::string previousRateStr_;
    ZAVRateButtonState rateButton_;
    std::string rateComboboxText_;
    ZAVSegmentPanelState panel_;
};
