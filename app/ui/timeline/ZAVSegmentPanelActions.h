// Where the editing panel sends its commands. In the application the session takes them (it runs the
// landed segment command, then brings the players, the labels and the panel up to date); on its own, for
// tests and tools, the panel calls the segment commands directly.
#pragma once

#include "ZAVSegmentCommands.h"

class ZAVSegmentPanelActions {
  public:
    virtual ~ZAVSegmentPanelActions() = default;
    virtual void addSlowRangeClicked() = 0;
    virtual void playBackButtonClicked() = 0;
    virtual void deleteSlowRangeBtnClicked() = 0;
    virtual void inLeftBtnClicked() = 0;
    virtual void inRightBtnClicked() = 0;
    virtual void outLeftBtnClicked() = 0;
    virtual void outRightBtnClicked() = 0;
    virtual void rateComboboxSelectionDidChange(int index) = 0;
    // A typed in or out point was accepted by its control.
    virtual void timeControlTextDidChange(ZAVTimeControlModel& control) = 0;
    // The timeline view changed the segments or the play head through a press, drag or release (its
    // delegate callbacks have already run).
    virtual void segmentsChanged() {}
    // True when whoever takes the actions already watches the timeline model's redraw requests and
    // passes them on (the session does, to all its listeners): the view then leaves the model's redraw
    // handler alone and is told through ZAVSegmentPanel::timelineChanged().
    virtual bool reportsTimelineChanges() const { return false; }
};

// The segment commands themselves, with nothing around them.
class ZAVDirectSegmentActions : public ZAVSegmentPanelActions {
  public:
    explicit ZAVDirectSegmentActions(ZAVSegmentCommands& commands) : c_(commands) {}
    void addSlowRangeClicked() override { c_.addSlowRangeClicked(); }
    void playBackButtonClicked() override { c_.playBackButtonClicked(); }
    void deleteSlowRangeBtnClicked() override { c_.deleteSlowRangeBtnClicked(); }
    void inLeftBtnClicked() override { c_.moveInSlowSegmentLeft(); }
    void inRightBtnClicked() override { c_.moveInSlowSegmentRight(); }
    void outLeftBtnClicked() override { c_.moveOutSlowSegmentLeft(); }
    void outRightBtnClicked() override { c_.moveOutSlowSegmentRight(); }
    void rateComboboxSelectionDidChange(int index) override { c_.rateComboboxSelectionDidChange(index); }
    void timeControlTextDidChange(ZAVTimeControlModel& control) override { c_.timeControlTextDidChange(control); }

  private:
    ZAVSegmentCommands& c_;
};
