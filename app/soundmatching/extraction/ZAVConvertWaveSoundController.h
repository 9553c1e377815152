// The launch extraction: empties "OstrelExtractAudio" of an earlier run, then extracts the sound of every movie of
// the launch list at 48000 Hz through the shared WavStreamExtractor, showing progress 0–100.
//
// The window itself belongs to the user interface: it hands in a progress display, which is called on the
// extraction thread (the window moves the value to the main thread itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZAVConvertWaveSoundController {
  public:
    // Percent 0–100, called on the extraction thread.
    using ProgressDisplay = std::function<void(double percent)>;
    // The WAV paths in launch order, called on the extraction thread.
    using Completion = std::function<void(std::vector<std::string> wavPaths)>;

    static constexpr std::int64_t kLaunchSampleRateHz = 48000;

    explicit ZAVConvertWaveSoundController(std::vector<std::string> listFiles);

    const std::vector<std::string>& listFiles() const { return listFiles_; }
    void setProgressDisplay(ProgressDisplay display);

    // Returns at once. The controller may go away before the completion arrives.
    void extractWavFiles(Completion completion);

    // Stores the value and hands it to the progress display.
    void updateProgress(double percent);
    // The last value shown, 0–100.
    double progress() const;

    // "OstrelExtractAudio" in the application's temporary folder; empty when that folder is refused.
    static std::string extractionFolder();

  private:
    struct Shared;
    std::vector<std::string> listFiles_;
    std::shared_ptr<Shared> shared_;
};
