// The editing panel under the movies: the timeline with the elapsed and total output times beside it,
// and the row of segment commands under it (add slow/fast, add reverse, delete, the in and out points
// with their one-frame nudges, the rate button with its drop-down). Every control calls the landed
// segment commands and then shows what they left: which controls are enabled, the rate button, the
// in and out points. Main thread only; the models and the commands must outlive the panel.
#pragma once

#include <memory>

#include "QORColoredView.h"
#include "ZAVSegmentCommands.h"
#include "ZAVSegmentPanelActions.h"
#include "ZAVTimeControlModel.h"
#include "ZAVVideoMeterModel.h"

class QComboBox;
class QLabel;
class ZAVButton;
class ZAVCombobox;
class ZAVTimeControl;
class ZAVVideoMeterView;

class ZAVSegmentPanel : public QORColoredView, private ZAVTimeControlDelegate {
    Q_OBJECT
  public:
    // Becomes the delegate of both time-control models and hands them to the commands. Commands go to
    // `actions` (not owned; it must outlive the panel), or straight to `commands` when it is null.
    ZAVSegmentPanel(ZAVVideoMeterModel& timeline, ZAVSegmentCommands& commands, ZAVTimeControlModel& inPoint,
                    ZAVTimeControlModel& outPoint, ZAVSegmentPanelActions* actions = nullptr,
                    QWidget* parent = nullptr);

    ZAVVideoMeterView* timeSlider() const { return timeSlider_; }
    ZAVButton* addSlowScreenBtn() const { return addSlow_; }
    ZAVButton* playBackButton() const { return addReverse_; }
    ZAVButton* slowDeleteBtn() const { return delete_; }
    ZAVButton* inLeftButton() const { return inLeft_; }
    ZAVButton* inRightButton() const { return inRight_; }
    ZAVButton* outLeftButton() const { return outLeft_; }
    ZAVButton* outRightButton() const { return outRight_; }
    ZAVTimeControl* inSlowView() const { return inView_; }
    ZAVTimeControl* outSlowView() const { return outView_; }
    ZAVCombobox* rateComboboxBtn() const { return rateButton_; }
    QComboBox* rateCombobox() const { return rateList_; }
    QLabel* elapsedTimeTextField() const { return elapsed_; }
    QLabel* durationTimeTextField() const { return duration_; }

    // The labels' texts (the session computes them).
    void setElapsedText(const QString& text);
    void setDurationText(const QString& text);
    // Seconds shown as the shared clock text.
    void setElapsedTime(double seconds);
    void setDurationTime(double seconds);

    // Shows the commands' and models' current state; runs after every command of the panel and whenever
    // the timeline model changes, and is public for commands run elsewhere (keys, play and pause).
    void refresh();
    // While a picture of a slow piece plays the session holds both add buttons off, whatever the
    // segments allow.
    void setAddButtonsAllowed(bool allowed);
    // The timeline model asked for a redraw (told by the session, which holds the model's redraw handler).
    void timelineChanged();

  signals:
    // A command of the panel ran (the list, the selection or the play head may have changed).
    void segmentsEdited();

  private:
    void timeControlTextDidChange(ZAVTimeControlModel& control) override;
    void run(const std::function<void()>& command);
    void openRateList();
    void selectRateEntry(const std::string& rateStr);

    ZAVVideoMeterModel& timeline_;
    ZAVSegmentCommands& commands_;
    std::unique_ptr<ZAVSegmentPanelActions> ownActions_;
    ZAVSegmentPanelActions* actions_;
    bool addAllowed_ = true;
    ZAVTimeControlModel& inModel_;
    ZAVTimeControlModel& outModel_;
    ZAVVideoMeterView* timeSlider_;
    ZAVButton* addSlow_;
    ZAVButton* addReverse_;
    ZAVButton* delete_;
    ZAVButton* inLeft_;
    ZAVButton* inRight_;
    ZAVButton* outLeft_;
    ZAVButton* outRight_;
    ZAVTimeControl* inView_;
    ZAVTimeControl* outView_;
    ZAVCombobox* rateButton_;
    QComboBox* rateList_;
    QLabel* elapsed_;
    QLabel* duration_;
    bool refreshing_ = false;
    std::string shownComboText_;
};
