/*
 * Runs one complete matching job synchronously: it checks the inputs, converts those that are not
 * already 8000 Hz 16-bit WAV files, measures each soundtrack and passes the list to a generator of
 * its own. Throughout, wavs[i] stands for files[i], so delays, scores and offsets follow the input
 * order. Unusable input and failed steps come back as an Outcome with its error set.
 */
#include "SoundMatchingRun.h"

#include "app/files/InputFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "SoundMatchingExtraction.h"
#include "app/audio/WaveHeader.h"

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
    // Two bytes per sample and channel means 16-bit sound: blockAlign is 2 for mono and 4 for
    // stereo. The channel test comes first, so the division never sees zero channels.
    if (header.sampleRate != kMatchRateHz || (header.channels != 1 && header.channels != 2) ||
        header.blockAlign / header.channels != 2) {
        return std::nullopt;
    }
    return header;
}

// Removes the 8000 Hz copies made, whatever way the run ends.
struct Copies {
    std::vector<std::string> paths;
    // Runs on each return after the object is created, failures included. Only paths from the
    // converter are put in the list, so an input used as it is stays on disk.
    ~Copies() {
        for (const std::string& path : paths) ::unlink(path.c_str());
    }
};

SoundMatchingRun::Outcome failure(std::string why) {
    SoundMatchingRun::Outcome outcome;
    outcome.error = std::move(why);
    return outcome;
}

}  // namespace

SoundMatchingRun::Outcome SoundMatchingRun::matchFiles(const std::vector<std::string>& files,
                                                       std::optional<double> widthSeconds, const Progress& progress) {
    if (files.size() < 2 || files.size() > 4) return failure("two to four files are needed");
    for (const std::string& file : files) {
        // Only regular files: a pipe named like a movie would block the first read forever.
        if (std::string why; !InputFile::isRegular(file, &why)) return failure("cannot read " + file + ": " + why);
    }
    std::vector<std::string> wavs(files.size());
    std::vector<std::size_t> toConvert;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (matchableWav(files[i])) {
            wavs[i] = files[i];
        } else {
            toConvert.push_back(i);
        }
    }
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
                if (progress) progress(value * 0.99f);
            },
            &error);
        if (!converted) return failure(error);
        // Puts each copy in its input's slot. If inputs 1 and 2 of three need converting,
        // toConvert is {1, 2}, so converted[0] goes to wavs[1] and converted[1] to wavs[2].
        for (std::size_t k = 0; k < toConvert.size(); ++k) {
            copies.paths.push_back((*converted)[k]);
            wavs[toConvert[k]] = (*converted)[k];
        }
    }

    double longestSeconds = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Copies are checked as well, since the extractor can return a path for which nothing was
        // written.
        auto header = matchableWav(wavs[i]);
        if (!header) return failure("no sound could be read from " + files[i]);
        // The integer division counts whole sample frames: 163840 bytes of stereo at 4 bytes a
        // frame are 40960 frames, exactly 5.12 s, which is just enough.
        const double seconds = static_cast<double>(header->dataSize / header->blockAlign) / kMatchRateHz;
        if (seconds < kShortestSeconds)
            return failure(files[i] + " has less than 5.12 s of sound, too little to match");
        longestSeconds = std::max(longestSeconds, seconds);
    }
    const auto width = static_cast<float>(widthSeconds.value_or(longestSeconds));

    Outcome outcome;
    // A width of 0 or less is no failure: the outcome goes back with an empty error and no delays,
    // scores or offsets.
    if (width <= 0) return outcome;
    // The driver's diagnostic lines are kept for the failure message, not printed.
    std::vector<std::string> lines;
    // The handler refers to lines, so lines must be declared first to outlive the generator.
    SoundMatchingGenerator generator(
        [&lines](SoundMatchingGenerator::Stream, const std::string& line) { lines.push_back(line); });
    if (generator.koltavSyncFile(wavs, width)) {
        return failure("sound matching failed: " + (lines.empty() ? std::string("no reason given") : lines.back()));
    }
    // Delays and scores are passed on even when the generator gives no offsets.
    outcome.delays = generator.lastDelays();
    outcome.scores = generator.lastScores();
    if (generator.startTimeInSeconds()) {
        // Delays are whole samples: their seconds in double are exact (-0.992, not -0.99199998).
        outcome.offsetsSeconds.emplace();
        for (std::int32_t delay : outcome.delays)
            outcome.offsetsSeconds->push_back(static_cast<double>(delay) / kMatchRateHz);
    }
    return outcome;
}
