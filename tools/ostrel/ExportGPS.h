// The GPS side of `export` and `render`: which movie gives the log (the first with one, or the one asked
// for), its fixes within the shown stretch, and every movie's dates, found as the content model finds them.
#pragma once

#include "app/export/ZAVExportGPSOverlays.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct ExportGPSMovie {
    std::optional<QDateTime> dateTaken;
    QTimeZone timeZone = QTimeZone::utc();
    std::optional<QDateTime> displayDate;  // the date taken, corrected by the log's clock line
    bool hasGPS = false;                   // a log was found for the movie
};

struct ExportGPS {
    std::vector<ExportGPSMovie> movies;  // in movie order
    int gpsIndex = -1;                   // the GPS movie, -1 when none
    bool hasGPS = false;                 // the content model's flag: the overlays may show
    std::optional<ZAVGPSPositionList> positions;

    // Looks for the logs. startTimes: each movie's start point; chosen: the movie asked for with
    // --gps-movie (0-based), or -1 for the first that has a log.
    static ExportGPS find(const std::vector<std::string>& paths, const std::vector<double>& startTimes,
                          double commonDuration, int chosen);

    // The export's overlays for the GPS movie; null without GPS.
    std::unique_ptr<ZAVExportGPSOverlays> overlays(double minDuration, double mainSoundDuration, bool kilometres,
                                                   int meterThemeType, const QString& title) const;
};

}  // namespace ostrel
