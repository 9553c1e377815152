/*
 * Works out which movie's GPS log feeds the overlays, then builds the overlay object from that
 * result. find() gathers dates and log marks from each movie's ZAVPlayerItem, leaves the search to
 * ZAVGPSTraceFinder and copies its answer back. overlays() only reads what find() stored, so a
 * default ExportGPS yields null.
 */
#include "ExportGPS.h"

#include "app/content/ZAVPlayerItem.h"
#include "app/gps/ZAVGPSTraceFinder.h"

namespace ostrel {

ExportGPS ExportGPS::find(const std::vector<std::string>& paths, const std::vector<double>& startTimes,
                          double commonDuration, int chosen) {
    ExportGPS found;
    std::vector<ZAVGPSMovie> movies;
    // Both lists grow in step, so index i means the same movie in each; the copying of the results
    // below relies on this.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto item = ZAVPlayerItem::playerItemWithURL(paths[i]);
        ExportGPSMovie facts;
        facts.dateTaken = item->dateTaken();
        if (item->timeZone()) facts.timeZone = *item->timeZone();
        facts.displayDate = facts.dateTaken;
        found.movies.push_back(facts);
        ZAVGPSMovie movie;
        movie.path = paths[i];
        movie.hasGPSTrackLog = item->hasGPSTrackLog();
        movie.dateTaken = facts.dateTaken;
        // A movie without a start time begins at 0: with three paths and two times, the third gets
        // 0.
        movie.startTime = i < startTimes.size() ? startTimes[i] : 0.0;
        movies.push_back(std::move(movie));
    }
    const float duration = static_cast<float>(commonDuration);
    const ZAVGPSTraceResult result = chosen >= 0 ? ZAVGPSTraceFinder::getGPSTraceLog(movies, chosen, duration)
                                                 : ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime(movies, duration);
    for (std::size_t i = 0; i < result.movies.size() && i < found.movies.size(); ++i) {
        found.movies[i].hasGPS = result.movies[i].hasGPS;
        // The date taken, set above, stays as the display date unless the finder supplies another.
        if (result.movies[i].displayDate) found.movies[i].displayDate = result.movies[i].displayDate;
    }
    found.hasGPS = result.hasGPS;
    found.positions = result.positions;
    // A movie asked for keeps its index even when no log was found, so gpsIndex alone does not
    // prove there is GPS; hasGPS must be read too.
    if (chosen >= 0)
        found.gpsIndex = chosen;
    else if (result.gpsMovieIndex)
        found.gpsIndex = static_cast<int>(*result.gpsMovieIndex);
    return found;
}

std::unique_ptr<ZAVExportGPSOverlays> ExportGPS::overlays(double minDuration, double mainSoundDuration,
                                                          bool kilometres, int meterThemeType,
                                                          const QString& title) const {
    if (!hasGPS || gpsIndex < 0 || gpsIndex >= static_cast<int>(movies.size())) return nullptr;
    const ExportGPSMovie& movie = movies[static_cast<std::size_t>(gpsIndex)];
    ZAVExportGPSOverlays::Settings settings;
    settings.positions = positions;
    settings.dateTakenInSeconds = movie.dateTaken ? ZAVGPSTraceFinder::secondsOfDay(*movie.dateTaken) : 0;
    settings.displayDate = movie.displayDate;
    settings.timeZone = movie.timeZone;
    settings.minDuration = minDuration;
    settings.mainSoundDuration = mainSoundDuration;
    settings.kilometres = kilometres;
    settings.meterThemeType = meterThemeType;
    settings.title = title;
    return std::make_unique<ZAVExportGPSOverlays>(std::move(settings));
}

}  // namespace ostrel
