#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Commands.h"
#include "app/audio/WaveHeader.h"
#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"

namespace ostrel {
namespace {

constexpr int kMatchRateHz = 8000;
// The matcher needs 640 feature frames of 64 samples from every file.
constexpr double kShortestSeconds = 640.0 * 64 / kMatchRateHz;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The header of a WAV file the driver reads as it is, or nothing when it needs an 8000 Hz copy.
std::optional<RiffWaveHeader> matchableWav(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    RiffWaveHeader header;
    if (parse_riff_wave_header(file.get(), &header, [](const std::string&) {}) != 0) return std::nullopt;
    if (header.sampleRate != kMatchRateHz || (header.channels != 1 && header.channels != 2) ||
        header.blockAlign / header.channels != 2) {
        return std::nullopt;
    }
    return header;
}

// Removes the 8000 Hz copies this command made, whatever way it ends.
struct Copies {
    std::vector<std::string> paths;
    ~Copies() {
        for (const std::string& path : paths) ::unlink(path.c_str());
    }
};

}  // namespace

int cmdMatch(Args& args) {
    const bool machineProgress = args.flag("progress");
    std::optional<double> width = args.number("width");
    if (width && *width < 0) throw UsageError("--width must be 0 or more seconds");
    std::vector<std::string> files = args.positionals();
    if (files.size() < 2 || files.size() > 4) throw UsageError("two to four FILEs are needed");
    for (const std::string& file : files) {
        if (::access(file.c_str(), R_OK) != 0) throw JobError("cannot read " + file);
    }

    // WAV files at 8000 Hz go to the driver as they are; everything else through the converter.
    std::vector<std::string> wavs(files.size());
    std::vector<std::size_t> toConvert;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (matchableWav(files[i])) {
            wavs[i] = files[i];
        } else {
            toConvert.push_back(i);
        }
    }
    Progress progress(machineProgress);
    Copies copies;
    if (!toConvert.empty()) {
        std::vector<std::string> sources;
        for (std::size_t i : toConvert) sources.push_back(files[i]);
        std::mutex progressMutex;
        std::string error;
        auto converted = SoundMatchingExtraction::wavStreamExtraction()(
            sources, kMatchRateHz,
            [&](bool*, float value) {
                std::lock_guard lock(progressMutex);
                progress.report(value * 0.99);
            },
            &error);
        if (!converted) throw JobError(error);
        for (std::size_t k = 0; k < toConvert.size(); ++k) {
            copies.paths.push_back((*converted)[k]);
            wavs[toConvert[k]] = (*converted)[k];
        }
    }

    double longestSeconds = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto header = matchableWav(wavs[i]);
        if (!header) throw JobError("no sound could be read from " + files[i]);
        const double seconds = static_cast<double>(header->dataSize / header->blockAlign) / kMatchRateHz;
        if (seconds < kShortestSeconds) {
            throw JobError(files[i] + " has less than 5.12 s of sound, too little to match");
        }
        longestSeconds = std::max(longestSeconds, seconds);
    }
    const float widthSeconds = static_cast<float>(width.value_or(longestSeconds));

    Json offsets, scores = Json::array(), delays = Json::array();
    if (widthSeconds > 0) {
        // The driver's diagnostic lines would spoil the JSON on standard output: keep them for the failure.
        std::vector<std::string> lines;
        SoundMatchingGenerator generator(
            [&lines](SoundMatchingGenerator::Stream, const std::string& line) { lines.push_back(line); });
        if (generator.koltavSyncFile(wavs, widthSeconds)) {
            throw JobError("sound matching failed: " + (lines.empty() ? std::string("no reason given") : lines.back()));
        }
        for (double score : generator.lastScores()) scores.push(score);
        for (std::int32_t delay : generator.lastDelays()) delays.push(delay);
        if (generator.startTimeInSeconds()) {
            // Delays are whole samples: their seconds in double print exactly (-0.992, not -0.99199998).
            offsets = Json::array();
            for (std::int32_t delay : generator.lastDelays()) offsets.push(static_cast<double>(delay) / kMatchRateHz);
        }
    }
    progress.report(1.0);
    progress.finish();
    std::printf("%s\n", Json::object().set("offsets", offsets).set("scores", scores).set("delays", delays).dump().c_str());
    return 0;
}

}  // namespace ostrel
