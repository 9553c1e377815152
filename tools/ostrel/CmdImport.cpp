/*
 * Imports a camera card from a source folder into a destination folder and prints the imported and
 * skipped files as one JSON object.
 */
#include <cstdio>

#include "Commands.h"
#include "app/VAQ/VAQCameraImport.h"

namespace ostrel {

int cmdImport(Args& args) {
    const bool machineProgress = args.flag("progress");
    const auto rest = args.pathPositionals();
    if (rest.size() != 2) throw UsageError("a SOURCE folder and a DEST folder are needed");

    CancelOnSignals cancel;
    Progress progress(machineProgress);
    const VAQImportResult result = VAQCameraImport::importCard(rest[0], rest[1], [&progress](double fraction) {
        progress.report(fraction);
        // Returning false asks the import to stop, so a signal takes effect at the next progress
        // call.
        return !CancelOnSignals::requested();
    });
    progress.finish();
    // Cancellation takes precedence over an error in the same result; either way no JSON is
    // printed.
    if (result.cancelled) throw CancelledError();
    if (result.error) throw JobError(*result.error);

    Json imported = Json::array();
    for (const auto& movie : result.imported)
        imported.push(Json::object().set("movie", movie.movie).set("log", movie.log).set("hasGPS", movie.hasGPS));
    Json skipped = Json::array();
    for (const auto& file : result.skipped) skipped.push(Json::object().set("path", file.path).set("why", file.why));
    std::printf("%s\n", Json::object().set("imported", imported).set("skipped", skipped).dump().c_str());
    return 0;
}

}  // namespace ostrel
