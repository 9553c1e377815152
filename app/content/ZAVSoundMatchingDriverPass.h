// The open flow's matching pass on the shared sound-matching driver, whose 8000 Hz copies come from the shared
// soundtrack extractor (installed once, on first construction).
#pragma once

#include "ZAVSoundMatchingPass.h"

class ZAVSoundMatchingDriverPass : public ZAVSoundMatchingPass {
  public:
    ZAVSoundMatchingDriverPass();
    // Waits for an earlier run of the driver first (it runs one at a time); call it from a thread that is not
    // the driver's worker, as the open flow does (the extraction's thread).
    void synchronizeTimeInList(const std::vector<std::string>& movies, double searchTimeSeconds, Progress progress,
                               Completion completion) override;
};
