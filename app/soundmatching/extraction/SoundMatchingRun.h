// Lines up movies or WAV files by their sound on the calling thread: 8000 Hz 16-bit WAV files go to the
// sound-matching driver as they are, anything else is converted first through the shared extractor, and the
// copies made are removed again. For headless callers (the command-line tool, the export's start points).
//
// Threading: blocks the calling thread; `progress` is called on the extractor's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SoundMatchingRun {
  public:
    struct Outcome {
        // Offsets in seconds of files 2..n against the first (positive: the common sound comes earlier in that
        // file); nothing when the matching found no usable answer or did not run (width 0).
        std::optional<std::vector<double>> offsetsSeconds;
        std::vector<std::int32_t> delays;  // the matcher's answer, samples at 8000 Hz, files 2..n
        std::vector<double> scores;
        std::string error;  // why the job failed; empty when it ran (whatever it found)
    };
    // Conversion progress 0-1 (scaled into 0-0.99; the matching itself reports nothing).
    using Progress = std::function<void(float progress)>;

    // 2-4 files. `widthSeconds`: the search width; nothing = the longest file's duration; 0 = no matching.
    static Outcome matchFiles(const std::vector<std::string>& files, std::optional<double> widthSeconds,
                              const Progress& progress = nullptr);
};
