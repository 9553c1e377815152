/*
 * Matches the sounds of two to four files and prints offsets, scores and delays as one JSON
 * object.
 */
#include <cstdio>

#include "Commands.h"
#include "app/soundmatching/extraction/SoundMatchingRun.h"

namespace ostrel {

int cmdMatch(Args& args) {
    const bool machineProgress = args.flag("progress");
    // Without --width the optional stays empty and is handed on so, which keeps it distinct from
    // an explicit 0.
    std::optional<double> width = args.number("width");
    if (width && *width < 0) throw UsageError("--width must be 0 or more seconds");
    std::vector<std::string> files = args.pathPositionals();
    if (files.size() < 2 || files.size() > 4) throw UsageError("two to four FILEs are needed");

    Progress progress(machineProgress);
    SoundMatchingRun::Outcome outcome =
        SoundMatchingRun::matchFiles(files, width, [&progress](float value) { progress.report(value); });
    if (!outcome.error.empty()) throw JobError(outcome.error);
    progress.report(1.0);
    progress.finish();

    // Without offsets the delays are whatever the matcher held, not a result: they are null too.
    Json offsets, scores = Json::array(), delays;
    // A Json that is never assigned prints as null, so a missing match can be told from an empty
    // list.
    if (outcome.offsetsSeconds) {
        offsets = Json::array();
        for (double seconds : *outcome.offsetsSeconds) offsets.push(seconds);
        delays = Json::array();
        for (std::int32_t delay : outcome.delays) delays.push(delay);
    }
    // Scores are printed even when there are no offsets, so the output still shows how the
    // comparison went.
    for (double score : outcome.scores) scores.push(score);
    std::printf("%s\n",
                Json::object().set("offsets", offsets).set("scores", scores).set("delays", delays).dump().c_str());
    return 0;
}

}  // namespace ostrel
