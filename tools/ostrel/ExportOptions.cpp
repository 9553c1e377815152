/*
 * Reads and checks the options for a composed frame, and opens the chosen movies in a session.
 * read() throws UsageError before any movie is opened, and choices() translates the result for the
 * session. openMovies() reports trouble with the files themselves as JobError.
 */
#include "ExportOptions.h"

#include "FullSupport.h"
#include "app/content/ZAVContents.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaAsset.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace ostrel {

ExportOptions ExportOptions::read(Args& args) {
    ExportOptions o;
    o.movies = args.pathOptions("f");  // absolute once, so a bare file name keeps its folder
    const auto layout = args.number("layout");
    const auto theme = args.number("theme");
    o.title = args.option("title");
    o.noGPS = args.flag("no-gps");
    if (o.movies.empty() || o.movies.size() > 4) throw UsageError("give one to four movies with --f");
    const int count = static_cast<int>(o.movies.size());
    if (layout) {
        const int l = static_cast<int>(*layout);
        // The cast drops a fraction, so 2.5 becomes 2, no longer equals the given value and is
        // refused.
        if (l != *layout || l < 0 || l > 6) throw UsageError("--layout must be 0 to 6");
        if (!ZAVLayoutGeometry::layoutFitsMovieCount(l, count))
            throw UsageError("--layout: " + ZAVLayoutGeometry::layoutMismatchMessage(l, count));
        o.layout = l;
    }
    o.theme = theme ? static_cast<int>(*theme) : 0;
    if (theme && (*theme != o.theme || o.theme < 0 || o.theme > 2)) throw UsageError("--theme must be 0, 1 or 2");
    return o;
}

ZAVExportChoices ExportOptions::choices() const {
    ZAVExportChoices c;
    c.layout = layout;
    c.meterThemeType = theme;
    c.title = title ? QString::fromStdString(*title) : QString();
    c.showGPS = !noGPS;
    return c;
}

int movieNumber(Args& args, const std::string& name, int count, int fallback) {
    const auto value = args.number(name);
    if (!value) return fallback;
    const int n = static_cast<int>(*value);
    // With four movies, 3 is accepted and returned as index 2, while 0, 5 and 1.5 are refused. The
    // fallback is returned unchanged, so it must already count from 0.
    if (n != *value || n < 1 || n > count)
        throw UsageError("--" + name + " must be a movie number from 1 to " + std::to_string(count));
    return n - 1;
}

void openMovies(ZAVController& session, const std::vector<std::string>& movies,
                std::optional<std::vector<float>> startTimeInterval, int soundIndex) {
    // Each movie is probed on its own first, so the error can name the file and the reason; the
    // joint open below gives one result for the whole list.
    for (const auto& path : movies) {
        if (!fs::exists(path)) throw JobError(path + " does not exist");
        const auto asset = MediaAsset::open(path);
        if (!asset->isReadable()) throw JobError("cannot open " + path + ": " + asset->errorText());
        if (!asset->firstVideoTrack()) throw JobError(path + " has no picture");
    }
    ZAVContents& contents = session.contents();
    // The start points are in place before the list is opened; the main movie and the sound are
    // chosen only once it has been built.
    contents.setStartTimeInterval(std::move(startTimeInterval));
    const int result = session.openSynchronizedFileList(movies, {}, false);
    if (result != ZAVContents::kContentsBuilt)
        throw JobError("cannot play the movies given (unsupported or protected)");
    contents.setMainMovieContentIndex(0);
    contents.setMainSoundContentIndex(soundIndex);
}

}  // namespace ostrel
