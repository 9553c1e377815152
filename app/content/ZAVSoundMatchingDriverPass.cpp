/*
 * Passes the open flow's matching request on to the shared generator, once the extraction is
 * installed.
 */
#include "ZAVSoundMatchingDriverPass.h"

#include <mutex>

#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"

ZAVSoundMatchingDriverPass::ZAVSoundMatchingDriverPass() {
    // Shared by all instances: a constructor racing the first one waits here until install() has
    // returned.
    static std::once_flag installed;
    std::call_once(installed, [] { SoundMatchingExtraction::install(); });
}

void ZAVSoundMatchingDriverPass::synchronizeTimeInList(const std::vector<std::string>& movies, double searchTimeSeconds,
                                                       Progress progress, Completion completion) {
    // The window narrows to float here.
    SoundMatchingGenerator::generator().synchronizeTimeInList(movies, static_cast<float>(searchTimeSeconds),
                                                              std::move(progress), std::move(completion));
}
