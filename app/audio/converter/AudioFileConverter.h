// Turns the sound of a movie or WAV file into a 16-bit stereo PCM WAV file at a chosen rate: the extraction of
// every opened movie's soundtrack, and the trim of an extracted soundtrack to the stretch an export covers.
//
// Decoding, channel mapping and resampling are the media layer's (FFmpeg); the WAV header is our WAV code's.
// Samples move through one 32768-byte buffer. Files are written under a hidden temporary name in the target
// folder and renamed into place when complete, so no reader ever sees half a file; a job that fails or is
// cancelled leaves no file behind.
//
// Threading: a job runs synchronously on the calling thread, and progress is reported on it. `cancelled` may be
// set from any thread (it is read once per buffer). Completion is posted to the main thread (the Qt
// application's thread; called at once when there is no Qt application, as in the command-line tool).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AudioFileConverter;

// All methods optional.
class AudioFileConverterDelegate {
  public:
    virtual ~AudioFileConverterDelegate() = default;
    // On the main thread after a job that was not cancelled. The converter may already be gone by then when
    // its owner did not keep it: use the pointer only to tell converters apart.
    virtual void audioConverterDidFinishConversion(AudioFileConverter* /*converter*/) {}
    virtual void audioConverterDidFailWithError(AudioFileConverter* /*converter*/, const std::string& /*error*/) {}
    // On the job's thread, 0 to 1.
    virtual void audioConverterDidMakeProgress(AudioFileConverter* /*converter*/, double /*progress*/) {}
};

class AudioFileConverter {
  public:
    // (progress 0–1, the converter's cancel flag: set it to stop the job).
    using ProgressBlock = std::function<void(float progress, std::atomic<bool>* cancelled)>;

    // A bare converter for extraction: sampleRate 0 until the caller sets it.
    AudioFileConverter();
    // A converter for a trim of `source` into `destination`, at 8000 Hz until the caller says otherwise.
    AudioFileConverter(AudioFileConverterDelegate* delegate, std::string source, std::string destination);
    ~AudioFileConverter();
    AudioFileConverter(const AudioFileConverter&) = delete;
    AudioFileConverter& operator=(const AudioFileConverter&) = delete;

    // Extraction: the sound of `source` into a WAV file named after it (extension "wav", made unique) in the
    // output folder. `destination` is set in every case, also when the job failed: it then names an empty file,
    // which keeps the name taken (or no file, after a cancel or when the folder cannot be written). The name
    // appears only once the file is complete (or known to fail); a job killed midway leaves only a hidden
    // partial, which the next extraction into that folder removes once it is a minute old.
    void convertFile(const std::string& source, std::string& destination);

    // Trims `source` into `destination` between startTime and endTime at sampleRate, in steps of 128 source
    // frames: the first step written is the first that ends at or after startTime, the last the first that ends
    // at or after endTime. An existing destination is never replaced: the trim then fails and leaves it as it is.
    void startTrimAudio();

    // The conversion loop of the extraction: the whole sound of `source` into `destination` (replaced when it
    // exists). True when the file was written completely.
    [[nodiscard]] bool processConvert(const std::string& source, const std::string& destination);

    // Whether a failed extraction still takes its name with an empty file (true unless set): the launch's
    // list of WAV paths relies on it; a command-line job that fails leaves nothing.
    void setKeepsFailedName(bool keeps) { keepsFailedName_ = keeps; }
    // The folder extraction writes to: "OstrelExtractAudio" in the application's temporary folder unless set.
    void setOutputDirectory(std::string directory) { outputDirectory_ = std::move(directory); }
    // "OstrelExtractAudio" in the application's temporary folder (created when missing); empty when the
    // temporary folder is refused.
    static std::string extractionDirectory();

    std::int64_t sampleRate() const { return sampleRate_; }
    void setSampleRate(std::int64_t rateHz) { sampleRate_ = rateHz; }
    void setProgressBlock(ProgressBlock block) { progressBlock_ = std::move(block); }
    void setDelegate(AudioFileConverterDelegate* delegate) { delegate_ = delegate; }
    AudioFileConverterDelegate* delegate() const { return delegate_; }
    const std::string& source() const { return source_; }
    void setSource(std::string path) { source_ = std::move(path); }
    const std::string& destination() const { return destination_; }
    void setDestination(std::string path) { destination_ = std::move(path); }
    float startTime() const { return startTime_; }
    void setStartTime(float seconds) { startTime_ = seconds; }
    float endTime() const { return endTime_; }
    void setEndTime(float seconds) { endTime_ = seconds; }

    bool processing() const { return processing_; }
    bool cancelled() const { return cancelled_; }
    void setCancelled(bool value) { cancelled_ = value; }

    // When set, a movie that has a picture but no sound track converts to silence as long as the movie, instead
    // of failing: the export of a movie without sound still has a soundtrack. Off unless asked for.
    void setSilenceForMissingSound(bool value) { silenceForMissingSound_ = value; }
    bool silenceForMissingSound() const { return silenceForMissingSound_; }

    // Why the last job failed; empty after a job that succeeded or was cancelled.
    const std::string& lastError() const { return lastError_; }

    // To the delegate, then to the progress block; nothing once cancelled.
    void reportProgress(double progress);
    // Posts audioConverterDidFinishConversion to the main thread unless cancelled.
    void reportCompletion();

  private:
    [[nodiscard]] bool fail(std::string why);
    // The silent stand-in for a movie without sound; false (with nothing written) when `source` is not one.
    [[nodiscard]] bool writeSilenceForMovie(const std::string& source, const std::string& destination, bool unique,
                                            std::string* taken, bool* handled);
    // startTrimAudio's work; false when it failed (lastError says why) or was cancelled.
    [[nodiscard]] bool trim();
    // processConvert's loop; `unique`: put the file at the next free name, never replacing one (*taken).
    [[nodiscard]] bool convertTo(const std::string& source, const std::string& destination, bool unique,
                                 std::string* taken);

    AudioFileConverterDelegate* delegate_ = nullptr;
    std::string source_;
    std::string destination_;
    std::string outputDirectory_;
    ProgressBlock progressBlock_;
    float startTime_ = 0;
    float endTime_ = 0;
    std::int64_t sampleRate_ = 0;
    bool silenceForMissingSound_ = false;
    bool keepsFailedName_ = true;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> processing_{false};
    std::string lastError_;
    // Cleared by the destructor, so a completion still queued for the main thread is not delivered for a
    // converter that is gone together with its delegate's interest in it.
    std::shared_ptr<std::atomic<bool>> alive_;
};
