// Lines up two to four recordings in time by their sound.
//
// The soundtracks are turned into 8000 Hz WAV files by the extraction step, analysed frame by frame
// with KOLTAV and fed to the KOLTAV matcher until every pair of recordings is decided or all sound is
// used. The result is, for every recording after the first, its offset in seconds relative to the
// first: positive when the common sound occurs earlier in that recording than in the first one.
//
// Threading: one run at a time. synchronizeTimeInList() returns at once and runs the extraction and
// the matching on the generator's worker thread; the progress and completion handlers are called on
// that thread. synchronizeTimeInList() and waitUntilIdle() may be called from any thread (the next run
// waits for the one in progress), but not from a handler while another thread waits for that run. The
// other operations run on the caller's thread and must not overlap a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Koltav.h"

class SoundMatchingGenerator {
  public:
    // Receives the receiver's progress 0-1 and a stop flag it may set to stop the run.
    using ProgressHandler = std::function<void(bool* stop, float progress)>;
    // Receives the offsets in seconds of recordings 1..n-1, or nothing when there is no usable answer.
    using Completion = std::function<void(std::optional<std::vector<float>> startTimeInSeconds)>;
    // Turns sound files into 8000 Hz WAV files, reporting progress (and taking stop requests)
    // through `progress`. Returns the WAV paths, or nothing with a reason in *error.
    using Extraction = std::function<std::optional<std::vector<std::string>>(
        const std::vector<std::string>& files, int rateHz, const ProgressHandler& progress, std::string* error)>;
    enum class Stream { Output, Error };
    // Receives every diagnostic line of the generator (without its line break) and where it belongs.
    using Diagnostic = std::function<void(Stream stream, const std::string& line)>;

    // The shared instance, made on first use; destroyed at exit with the other statics, after the run in
    // progress (its worker thread is joined, never left behind).
    static SoundMatchingGenerator& generator();

    // `diagnostic` receives every line the generator prints, the version banner of its creation included;
    // without one they go to standard output or standard error as marked.
    explicit SoundMatchingGenerator(Diagnostic diagnostic = nullptr);
    ~SoundMatchingGenerator();  // waits for a run in progress
    SoundMatchingGenerator(const SoundMatchingGenerator&) = delete;
    SoundMatchingGenerator& operator=(const SoundMatchingGenerator&) = delete;

    // Starts a run over `files` with a search width of `widthSeconds` (0 or less: no matching, the
    // completion receives nothing). The extraction's progress reaches `progress` scaled into 0-0.99.
    // A run stopped through the stop flag never calls `completion`.
    void synchronizeTimeInList(const std::vector<std::string>& files, float widthSeconds, ProgressHandler progress,
                               Completion completion);
    // Blocks until the run in progress (if any) has finished.
    void waitUntilIdle();

    // Prints the library version banner and records the version.
    void getKoltavVersion();
    // Checks that the analysis library is usable; true when every step succeeds.
    [[nodiscard]] bool initializeKoltavAnalizer();
    // The matching run over 8000 Hz WAV files. True on failure, false on success or cancellation;
    // replaces startTimeInSeconds() on success. The offsets stay empty unless every recording's score
    // is above the matcher's decision threshold of 1.1.
    [[nodiscard]] bool koltavSyncFile(const std::vector<std::string>& wavFiles, float widthSeconds);

    // Where the 8000 Hz files come from (the application installs the shared soundtrack extractor, see
    // SoundMatchingExtraction). Without one the files are taken as 8000 Hz WAV files already.
    void setExtraction(Extraction extraction);
    // Where diagnostic lines go; by default to standard output or standard error as marked.
    void setDiagnostic(Diagnostic diagnostic);

    const std::optional<std::vector<float>>& startTimeInSeconds() const { return _startTimeInSeconds; }
    const KOLTAVVERSION& koltavVersion() const { return _koltavVersion; }
    // The matcher's raw answer of the last run that got that far (delays in samples at 8000 Hz and
    // scores of recordings 1..n-1); empty otherwise.
    const std::vector<std::int32_t>& lastDelays() const { return lastDelays_; }
    const std::vector<double>& lastScores() const { return lastScores_; }

  private:
    struct AnaDeleter {
        void operator()(koltav_ana_handle* handle) const { KOLTAV_ana_free_handle(handle); }
    };

    void say(Stream stream, const std::string& line) const;
    void printVersion() const;

    std::optional<std::vector<float>> _startTimeInSeconds;
    KOLTAVVERSION _koltavVersion;
    std::int32_t _koltavAnaSamplingFreq = 0;
    std::unique_ptr<koltav_ana_handle, AnaDeleter> _hAnaHandle;
    std::int32_t _frameSize = 0;
    std::int32_t _frameFeatureSize = 0;
    // Written by the progress handler, read by the matching loop: both on the worker thread.
    bool _cancelled = false;

    std::vector<std::int32_t> lastDelays_;
    std::vector<double> lastScores_;
    Extraction extraction_;
    Diagnostic diagnostic_;
    void joinWorker_locked();
    std::mutex workerLock_;  // guards worker_: runs are started and waited for from more than one thread
    std::thread worker_;
};
