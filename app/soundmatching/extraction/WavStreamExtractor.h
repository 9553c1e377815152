// The shared worker that turns a list of movies (or sound files) into WAV files at one sample rate, one file after
// another on a thread of its own, and hands back the WAV paths in input order. Used at launch (48000 Hz) and by
// the sound matching (8000 Hz).
//
// Every input yields its path, in order, even when nothing could be written for it (the path then names no file):
// readers of these files must cope with that. A movie without sound therefore gives a path to a missing file.
//
// Threading: each request runs on its own detached thread, and its progress and completion handlers are called
// on that thread. At most one request is in progress: start the next one only from the previous one's
// completion or later. Each request keeps its own state, so starting one from inside a completion is safe.
#pragma once

#include "app/ZAVProcessWide.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/audio/converter/AudioFileConverter.h"

class WavStreamExtractor {
  public:
    // (the running converter's stop flag: set it to cancel that file, overall progress 0–1 across the list).
    using ProgressHandler = std::function<void(std::atomic<bool>* stop, float progress)>;
    // The WAV paths in input order, one per input.
    using CompletionHandler = std::function<void(std::vector<std::string> wavPaths)>;
    // One file: its WAV path (set also when nothing was written).
    using FileCompletion = std::function<void(const std::string& wavPath)>;

    static WavStreamExtractor& extractor();

    // Returns at once; the request runs on a new thread. An empty list completes at once on that thread.
    void extractAudioToWavFromFileList(std::vector<std::string> files, std::int64_t sampleRateHz,
                                       ProgressHandler progress, CompletionHandler completion);

    // Converts one file synchronously on the calling thread at the rate of the current request, then calls
    // `completion` with its WAV path. `progress` receives (fraction 0–1 of this file, stop flag).
    void extractAudioFromFile(const std::string& path, AudioFileConverter::ProgressBlock progress,
                              const FileCompletion& completion);

    // Rate of the current (or last) request; 48000 until a request sets it.
    std::int64_t sampleRate() const { return sampleRate_; }

    WavStreamExtractor(const WavStreamExtractor&) = delete;
    WavStreamExtractor& operator=(const WavStreamExtractor&) = delete;

  private:
    struct Request;
    WavStreamExtractor() = default;
    friend class ZAVProcessWide<WavStreamExtractor>;
    // Runs the whole request on its thread: every file in order, then the completion.
    static void performExtractAudio(const std::shared_ptr<Request>& request);
    static void convertOne(const std::string& path, std::int64_t sampleRateHz,
                           AudioFileConverter::ProgressBlock progress, const FileCompletion& completion);

    std::atomic<std::int64_t> sampleRate_{48000};
};
