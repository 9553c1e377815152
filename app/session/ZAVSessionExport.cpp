/*
 * Runs one export on the calling thread and turns the controller's result into an outcome for the
 * user. run() attaches the progress delegate and the overlays, starts a watcher thread and then
 * blocks in exportMovie(). The watcher sleeps until done or cancelled_ is set, both changed under
 * cancelLock_, and after a cancel repeats the stop request. It is joined before the outcome is
 * filled in, since it refers to run()'s locals.
 */
#include "ZAVSessionExport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

// Progress as the user sees it: whole percents that never go back.
class ZAVExportJob::ProgressDelegate : public ZAVEditMovieDelegate {
  public:
    explicit ProgressDelegate(Progress progress) : progress_(std::move(progress)) {}
    void exportProgress(int percent) override {
        const int shown = std::clamp(percent, 0, 100);
        if (shown <= last_) return;
        last_ = shown;
        if (progress_) progress_(shown);
    }

  private:
    Progress progress_;
    int last_ = -1;
};

ZAVExportJob::ZAVExportJob() = default;
ZAVExportJob::~ZAVExportJob() = default;

void ZAVExportJob::cancel() {
    {
        // The flag is atomic, but it is set under the lock so that the watcher cannot test it,
        // miss the notification and then sleep.
        std::lock_guard lock(cancelLock_);
        cancelled_ = true;
    }
    cancelChanged_.notify_all();
    controller_.stopInOtherThread();
}

ZAVExportOutcome ZAVExportJob::run(Progress progress) {
    ZAVExportOutcome outcome;
    delegate_ = std::make_unique<ProgressDelegate>(std::move(progress));
    controller_.delegate = delegate_.get();
    controller_.overlays = overlays_.get();
    ZAVExportResult result = ZAVExportResult::GeneralError;
    if (!cancelled_) {
        // The controller clears its stop flag as it starts: a cancel is given again until it has ended.
        bool done = false;
        std::thread watcher([&] {
            std::unique_lock lock(cancelLock_);
            cancelChanged_.wait(lock, [&] { return done || cancelled_.load(); });
            while (!done) {
                controller_.stopInOtherThread();
                // The timed wait releases cancelLock_, so run() can set done and end this loop
                // before the 50 ms are over.
                cancelChanged_.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
            }
        });
        result = controller_.exportMovie();
        {
            std::lock_guard lock(cancelLock_);
            done = true;
        }
        cancelChanged_.notify_all();
        watcher.join();
    }
    outcome.result = result;
    // A cancel that comes too late to prevent success is not reported; the finished movie counts.
    outcome.cancelled = cancelled_ && outcome.result != ZAVExportResult::Success;
    if (outcome.cancelled) outcome.result = ZAVExportResult::GeneralError;
    outcome.message = ZAVExportResults::messageFor(outcome.result, movieCount_);
    outcome.notes = controller_.notes();
    if (outcome.result == ZAVExportResult::Success) {
        outcome.outputFilePath = controller_.outputFilePath();
        outcome.messageArgument = fs::path(outcome.outputFilePath).filename().string();
    } else {
        outcome.errorText = outcome.cancelled ? std::string("cancelled") : controller_.errorText();
    }
    if (outcome.result == ZAVExportResult::SourceLost) {
        // The message names the first item whose file no longer exists.
        for (const auto& item : controller_.items) {
            if (!fs::exists(item.path)) {
                outcome.messageArgument = fs::path(item.path).filename().string();
                break;
            }
        }
    }
    return outcome;
}
