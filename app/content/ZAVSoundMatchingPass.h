// What the open flow asks of the sound-matching driver: the start-time offsets of movies 1… against movie 0,
// found within a search window. The driver implements it; a search time of 0 asks for no matching at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ZAVSoundMatchingPass {
  public:
    // (a stop flag the receiver may set, progress 0–1), on the driver's worker thread.
    using Progress = std::function<void(bool* stop, float progress)>;
    // The offsets in seconds (one per movie after the first), or nothing; on the driver's worker thread.
    using Completion = std::function<void(std::optional<std::vector<float>> startTimeInterval)>;

    virtual ~ZAVSoundMatchingPass() = default;
    virtual void synchronizeTimeInList(const std::vector<std::string>& movies, double searchTimeSeconds,
                                       Progress progress, Completion completion) = 0;
};
