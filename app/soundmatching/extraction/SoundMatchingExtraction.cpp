/*
 * Adapts the callback-style WAV extractor to the blocking call the matching driver expects. The
 * returned lambda starts a request, waits on a future that the request's completion handler
 * fulfils, and checks the number of paths before handing them back.
 */
#include "SoundMatchingExtraction.h"

#include <future>
#include <memory>

#include "WavStreamExtractor.h"

SoundMatchingGenerator::Extraction SoundMatchingExtraction::wavStreamExtraction() {
    return
        [](const std::vector<std::string>& files, int rateHz, const SoundMatchingGenerator::ProgressHandler& progress,
           std::string* error) -> std::optional<std::vector<std::string>> {
            // Shared with the extractor's thread, which may outlive this call only by its last few statements.
            auto done = std::make_shared<std::promise<std::vector<std::string>>>();
            auto result = done->get_future();
            WavStreamExtractor::extractor().extractAudioToWavFromFileList(
                files, rateHz,
                [progress](std::atomic<bool>* stop, float value) {
                    if (!progress) return;
                    // The extractor's flag is atomic but the driver's handler takes a plain bool,
                    // so the value is copied in and only a true result is written back. A stop
                    // already requested is therefore never cleared here.
                    bool flag = stop && stop->load();
                    progress(&flag, value);
                    if (flag && stop) stop->store(true);
                },
                [done](std::vector<std::string> wavPaths) { done->set_value(std::move(wavPaths)); });
            std::vector<std::string> wavPaths = result.get();
            if (wavPaths.size() != files.size()) {
                if (error) *error = "the soundtrack extraction did not give one file per input";
                return std::nullopt;
            }
            return wavPaths;
        };
}

void SoundMatchingExtraction::install() { SoundMatchingGenerator::generator().setExtraction(wavStreamExtraction()); }
