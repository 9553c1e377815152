#include "ZAVStartPointRun.h"

#include "ZAVAdjustController.h"
#include "app/content/ZAVContents.h"
#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/timeline/ZAVVideoMeterModel.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

ZAVStartPointRun::ZAVStartPointRun(SoundMatchingGenerator& generator, QWidget* windowParent)
    : generator_(generator), windowParent_(windowParent) {}

float ZAVStartPointRun::longestAssetDuration(const ZAVContents& contents) {
    float longest = 0;
    for (const auto& item : contents.itemList())
        if (item) longest = std::max(longest, static_cast<float>(item->assetDurationSeconds()));
    return longest;
}

void ZAVStartPointRun::adjustStartPoint(ZAVContents& contents, ZAVVideoMeterModel& timeline, bool useMatchingResult) {
    contents.adjustStartPointForItemList(useMatchingResult);
    timeline.setDuration(contents.minDuration());
    // Cut first: moving the play head redraws, and a redraw slides a segment that overhangs the end
    // back inside it instead of removing or shortening it.
    timeline.updateSlowObjectList();
    timeline.setCurrentTime(0);
}

bool ZAVStartPointRun::start(int row, const std::vector<std::string>& wavFiles, float longestDurationSeconds,
                             Apply apply) {
    const ZAVAdjustOption option = ZAVAdjustSelect::optionForRow(row, longestDurationSeconds);
    if (wavFiles.size() < 2 || running_) return false;
    lastWidth_ = option.searchWidthSeconds;
    running_ = true;
    auto* window = new ZAVAdjustController(windowParent_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window_ = window;
    window->showMatchingSoundProgress();
    // Written on the main thread when the user confirms, read by the worker's progress handler.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    connect(window, &ZAVAdjustController::cancelled, this, [this, cancelled] {
        cancelled->store(true);
        running_ = false;
        emit finished(false);
    });
    QPointer<ZAVStartPointRun> self(this);
    const int delay = closeDelayMs;
    // The handlers run on the driver's worker; every window and model change is queued to the main
    // thread, where the guard is checked (the application object outlives any run).
    generator_.synchronizeTimeInList(
        wavFiles, option.searchWidthSeconds,
        [self, cancelled](bool* stop, float p) {
            QMetaObject::invokeMethod(
                qApp,
                [self, p] {
                    if (self && self->window_) self->window_->updateProgress(p);
                },
                Qt::QueuedConnection);
            *stop = cancelled->load();
        },
        [self, apply, delay, forward = option.bringForward](std::optional<std::vector<float>> result) {
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self && self->window_) self->window_->updateProgress(1.0f);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Not a blocking hand-over: the main thread may be waiting for this worker to end (a new
            // run waits for the previous one), and nothing follows here that needs the result applied.
            QMetaObject::invokeMethod(
                qApp,
                [self, apply, result, forward] {
                    if (!self) return;
                    if (self->window_) self->window_->closeWithoutAsking();
                    // A "Yes" given after the matching finished comes too late: the result is applied.
                    if (apply) apply(result, forward);
                    self->running_ = false;
                    emit self->finished(true);
                },
                Qt::QueuedConnection);
        });
    return true;
}
