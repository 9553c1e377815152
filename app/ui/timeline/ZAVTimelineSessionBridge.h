// Joins the editing panel to the session: the panel's commands go to the session's wrappers (which run
// the segment command, then update the players, the labels and the panel), and what the session tells
// its listener about the timeline, the labels and the panel comes back to the panel. Main thread only.
// Not a Q_OBJECT: it only forwards calls, and owns no signals of its own.
#pragma once

#include <QObject>
#include <QPointer>

#include "ZAVSegmentPanel.h"
#include "app/session/ZAVController.h"
#include "app/session/ZAVControllerListener.h"

class ZAVTimelineSessionBridge : public QObject, public ZAVSegmentPanelActions, public ZAVControllerListener {
  public:
    explicit ZAVTimelineSessionBridge(ZAVController& controller, QObject* parent = nullptr);

    // The panel over the session's timeline, commands and time controls; the bridge becomes its child
    // and must be registered as a listener of the session by the caller.
    static ZAVSegmentPanel* makePanel(ZAVController& controller, ZAVTimelineSessionBridge** bridge,
                                      QWidget* parent = nullptr);
    void setPanel(ZAVSegmentPanel* panel);

    // ZAVSegmentPanelActions
    void addSlowRangeClicked() override { controller_.addSlowRangeClicked(); }
    void playBackButtonClicked() override { controller_.playBackButtonClicked(); }
    void deleteSlowRangeBtnClicked() override { controller_.deleteSlowRangeBtnClicked(); }
    void inLeftBtnClicked() override { controller_.inLeftBtnClicked(); }
    void inRightBtnClicked() override { controller_.inRightBtnClicked(); }
    void outLeftBtnClicked() override { controller_.outLeftBtnClicked(); }
    void outRightBtnClicked() override { controller_.outRightBtnClicked(); }
    void rateComboboxSelectionDidChange(int index) override { controller_.rateComboboxSelectionDidChange(index); }
    void timeControlTextDidChange(ZAVTimeControlModel& control) override {
        controller_.timeControlTextDidChange(control);
    }
    void segmentsChanged() override { controller_.segmentsChanged(); }
    bool reportsTimelineChanges() const override { return true; }

    // ZAVControllerListener (the timeline's and the panel's part of it)
    void timelineChanged() override;
    void elapsedTextChanged(const std::string& text) override;
    void durationTextChanged(const std::string& text) override;
    void segmentPanelChanged(const ZAVSegmentPanelState& state) override;
    void segmentAddButtonsEnabled(bool enabled) override;
    void timeControlsChanged() override;
    void playingStatusChanged(bool playing) override;

  private:
    ZAVController& controller_;
    QPointer<ZAVSegmentPanel> panel_;
};
