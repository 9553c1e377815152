/*
 * Starts the launch extraction and publishes its progress as a percentage. Values from the
 * extractor's thread and from updateProgress() both go through Shared::show(), which stores them
 * for progress() and passes them to the current display.
 */
#include "ZAVConvertWaveSoundController.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "WavStreamExtractor.h"
#include "app/CommonUtility.h"

// Outlives the controller while a request runs: the handlers hold it, not the controller.
struct ZAVConvertWaveSoundController::Shared {
    std::atomic<double> percent{0};
    std::mutex mutex;  // guards display
    ProgressDisplay display;

    void show(double value) {
        // Stored before locking, because progress() reads the atomic without the mutex.
        percent = value;
        // The display runs with the mutex held, so it must not call setProgressDisplay() or
        // updateProgress(), which would lock it again on the same thread.
        std::lock_guard<std::mutex> lock(mutex);
        if (display) display(value);
    }
};

ZAVConvertWaveSoundController::ZAVConvertWaveSoundController(std::vector<std::string> listFiles)
    : listFiles_(std::move(listFiles)), shared_(std::make_shared<Shared>()) {}

void ZAVConvertWaveSoundController::setProgressDisplay(ProgressDisplay display) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->display = std::move(display);
}

std::string ZAVConvertWaveSoundController::extractionFolder() {
    const std::string tmp = CommonUtility::temporaryDirectory();
    return tmp.empty() ? std::string() : tmp + "/OstrelExtractAudio";
}

void ZAVConvertWaveSoundController::extractWavFiles(Completion completion) {
    shared_->show(0);
    // Every WAV file of an earlier run goes; the converter makes the folder again.
    if (const std::string folder = extractionFolder(); !folder.empty()) {
        // With an error_code, a folder that cannot be removed is reported there instead of thrown,
        // and the extraction goes on.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    auto shared = shared_;
    // The extractor counts 0-1 and the display 0-100: 0.625 is shown as 62.5.
    WavStreamExtractor::extractor().extractAudioToWavFromFileList(
        listFiles_, kLaunchSampleRateHz,
        [shared](std::atomic<bool>*, float progress) { shared->show(static_cast<double>(progress) * 100.0); },
        [completion = std::move(completion)](std::vector<std::string> wavPaths) {
            if (completion) completion(std::move(wavPaths));
        });
}

void ZAVConvertWaveSoundController::updateProgress(double percent) { shared_->show(percent); }

double ZAVConvertWaveSoundController::progress() const { return shared_->percent; }
