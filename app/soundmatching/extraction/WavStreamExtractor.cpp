/*
 * Runs each request on a detached thread that converts its files one at a time and then hands all
 * paths to the completion handler. The request's state sits in a shared Request that the thread
 * keeps alive, so nothing depends on the caller's arguments. Single-file conversion uses the same
 * converter step but stays on the caller's thread.
 */
#include "WavStreamExtractor.h"
#include "app/ZAVProcessWide.h"

#include <thread>
#include <utility>

// Everything a request needs lives here and belongs to the request's thread once it has started.
struct WavStreamExtractor::Request {
    std::vector<std::string> inputFileList;
    std::vector<std::string> extractedFilePaths;
    std::int64_t sampleRate = 48000;
    int currentExportIndex = 0;
    ProgressHandler extractorProgressHandler;
    CompletionHandler extractorCompletionHandler;
};

// A detached request thread may still be finishing while the process exits.
WavStreamExtractor& WavStreamExtractor::extractor() { return ZAVProcessWide<WavStreamExtractor>::instance(); }

void WavStreamExtractor::extractAudioToWavFromFileList(std::vector<std::string> files, std::int64_t sampleRateHz,
                                                       ProgressHandler progress, CompletionHandler completion) {
    auto request = std::make_shared<Request>();
    request->inputFileList = std::move(files);
    request->sampleRate = sampleRateHz;
    request->extractorProgressHandler = std::move(progress);
    request->extractorCompletionHandler = std::move(completion);
    // The request works from its own copy of the rate; this member only serves sampleRate() and
    // extractAudioFromFile().
    sampleRate_ = sampleRateHz;
    std::thread([request] { performExtractAudio(request); }).detach();
}

void WavStreamExtractor::performExtractAudio(const std::shared_ptr<Request>& request) {
    Request& r = *request;
    const auto count = static_cast<int>(r.inputFileList.size());
    while (r.currentExportIndex >= 0 && r.currentExportIndex < count) {
        const int index = r.currentExportIndex;
        // Each file takes an equal share of the overall progress.
        auto perFile = [&r, index, count](float p, std::atomic<bool>* stop) {
            if (!r.extractorProgressHandler) return;
            // In a list of four, half of the third file (index 2) gives 0.25 * 2 + 0.5 / 4 =
            // 0.625.
            const double done = (1.0 / count) * index;
            const float share = p / static_cast<float>(count);
            r.extractorProgressHandler(stop, static_cast<float>(done + share));
        };
        // Returns only when this file is finished, so the paths are added in input order.
        convertOne(r.inputFileList[static_cast<std::size_t>(index)], r.sampleRate, perFile,
                   [&r](const std::string& wavPath) {
                       if (!wavPath.empty()) r.extractedFilePaths.push_back(wavPath);
                   });
        ++r.currentExportIndex;
    }
    // Reached for an empty list too: the loop is skipped and the handler receives no paths.
    if (r.extractorCompletionHandler) r.extractorCompletionHandler(std::move(r.extractedFilePaths));
}

void WavStreamExtractor::extractAudioFromFile(const std::string& path, AudioFileConverter::ProgressBlock progress,
                                              const FileCompletion& completion) {
    convertOne(path, sampleRate_, std::move(progress), completion);
}

void WavStreamExtractor::convertOne(const std::string& path, std::int64_t sampleRateHz,
                                    AudioFileConverter::ProgressBlock progress, const FileCompletion& completion) {
    AudioFileConverter converter;
    converter.setSampleRate(sampleRateHz);
    converter.setProgressBlock(std::move(progress));
    // Starts empty, and the completion is called with whatever convertFile left in it.
    // performExtractAudio drops an empty path, which makes its list shorter than the input.
    std::string wavPath;
    converter.convertFile(path, wavPath);
    if (completion) completion(wavPath);
}
