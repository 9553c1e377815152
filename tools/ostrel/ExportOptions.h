// What `export` and `render` share: the movies and the choices of the composed frame (layout, theme,
// title, overlays), read and checked once, the layout against the movie count before any work; and the
// opening of the movies into the session the window also runs.
#pragma once

#include "Cli.h"
#include "app/session/ZAVController.h"
#include "app/session/ZAVSessionExport.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct ExportOptions {
    std::vector<std::string> movies;
    std::optional<int> layout;  // as given; the session applies the one-movie rule
    int theme = 0;
    std::optional<std::string> title;
    bool noGPS = false;

    // --f (one to four), --layout (checked against the number of movies), --theme, --title, --no-gps.
    static ExportOptions read(Args& args);
    // The session's choices for these options (the caller adds its own: setting, units, folder).
    ZAVExportChoices choices() const;
};

// A movie number option (1-based on the command line): 0-based, or `fallback` when not given.
int movieNumber(Args& args, const std::string& name, int count, int fallback);

// Checks each movie (there, readable, with a picture), then opens them into the session without players,
// every movie from where `startTimeInterval` puts it (nothing: each from its beginning). Movie 0 drives
// the timeline, `soundIndex` is heard.
void openMovies(ZAVController& session, const std::vector<std::string>& movies,
                std::optional<std::vector<float>> startTimeInterval, int soundIndex);

}  // namespace ostrel
