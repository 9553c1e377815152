// The export's soundtrack: the main sound item's WAV cut to the exported stretch, then re-timed chunk by
// chunk so that it follows the speed segments exactly as the picture does — copied outside segments,
// stretched with its pitch kept inside them, and played forward, backward and forward again through a
// reverse figure. Runs on the calling thread; the export polls `forceClose` to cancel it.
#pragma once

#include "app/timeline/ZAVSlowObject.h"

#include <atomic>
#include <cstdint>
#include <string>

// What the soundtrack needs of the main sound item.
struct ZAVExportSoundSource {
    std::string moviePath;  // names the trimmed file
    std::string wavFile;    // the extracted 48000 Hz, 16-bit stereo sound of the whole movie; empty, or an empty
                            // file (the launch's stand-in for a movie without sound): made again from the movie
    double startTime = 0;
    double durationSoundMatching = 0;
};

class ZAVExportSoundtrack {
  public:
    // Frames of one read: 128, as long as they fit the 32768-byte chunk buffer.
    static constexpr int kChunkFrames = 128;
    static constexpr int kChunkBytes = 32768;

    // This process's folder inside "OstrelExportSound" in the application's temporary folder; empty when
    // that folder is refused.
    static std::string exportSoundDirectory();
    // Deletes the folder and what it holds; true when it is gone.
    [[nodiscard]] static bool removeExportSoundDirectory();

    // Builds the trimmed sound and the soundtrack in a fresh export sound folder; sorts `segments` by start.
    // True with the soundtrack's path in *finalSoundWavPath; false with a reason in *error.
    [[nodiscard]] static bool convertWavFiles(const ZAVExportSoundSource& source, ZAVSlowObjectList& segments,
                                              const std::atomic<bool>* forceClose, std::string* finalSoundWavPath,
                                              std::string* error);

    // The re-timing pass from the trimmed sound to the soundtrack. `segments` sorted by start. A cancelled
    // pass (forceClose set) and a failed one delete the soundtrack file and answer false.
    [[nodiscard]] static bool exportWaveFile(const std::string& trimmedPath, const std::string& outputFilePath,
                                             const ZAVSlowObjectList& segments, const std::atomic<bool>* forceClose,
                                             std::string* error);

    // Copies numFrames frames into reverseBuffer last frame first, each frame's bytes unchanged.
    static void reverseData(const void* data, std::int64_t numFrames, void* reverseBuffer, int bytePerFrame);
};
