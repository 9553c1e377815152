// One start-point adjustment run: shows the progress window, runs the sound-matching driver over
// the movies' soundtracks with the chosen search width, and on completion (after a second at
// 100 %) closes the window and hands the offsets to `apply` on the main thread. A run cancelled with "Yes" never
// completes: the previous start points stay.
//
// Threading: created and used on the main thread; the driver's handlers run on its worker and
// reach the windows through queued calls.
#pragma once

#include "ZAVAdjustController.h"
#include "ZAVAdjustSelect.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SoundMatchingGenerator;
class ZAVContents;
class ZAVVideoMeterModel;

class ZAVStartPointRun : public QObject {
    Q_OBJECT
  public:
    // Receives the driver's offsets (nothing: every movie starts at its beginning) and whether to
    // bring the application forward.
    using Apply = std::function<void(std::optional<std::vector<float>> offsets, bool bringForward)>;

    explicit ZAVStartPointRun(SoundMatchingGenerator& generator, QWidget* windowParent = nullptr);

    // The longest asset duration over the items, in single precision (the "whole length" width).
    static float longestAssetDuration(const ZAVContents& contents);
    // The model part of applying start points: every item's start point and the common duration
    // from the matching result (when `useMatchingResult`), then the timeline: its duration becomes
    // the common duration, the play head 0, and segments past the end are removed or cut back.
    static void adjustStartPoint(ZAVContents& contents, ZAVVideoMeterModel& timeline, bool useMatchingResult);

    // Starts a run for dialog row `row` over `wavFiles` (one per movie, in item order); nothing
    // with fewer than two. False when nothing was started.
    bool start(int row, const std::vector<std::string>& wavFiles, float longestDurationSeconds, Apply apply);

    bool isRunning() const { return running_; }
    // The progress window of the run in progress, else null.
    ZAVAdjustController* progressWindow() const { return window_; }
    // The search width of the last run started.
    float lastSearchWidth() const { return lastWidth_; }
    // Pause at 100 % before the window closes (one second; shorter only in tests).
    int closeDelayMs = 1000;

  signals:
    void finished(bool applied);

  private:
    SoundMatchingGenerator& generator_;
    QWidget* windowParent_;
    QPointer<ZAVAdjustController> window_;
    bool running_ = false;
    float lastWidth_ = 0;
};
