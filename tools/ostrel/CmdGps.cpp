#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <QDateTime>
#include <QTimeZone>

#include "Commands.h"
#include "app/VAQ/VAQHashGenerator.h"
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/gps/ZAVGPSTrackStatistics.h"
#include "app/platform/MediaAsset.h"

namespace ostrel {

int cmdGps(Args& args) {
    const auto start = args.number("start");
    const auto duration = args.number("duration");
    const auto rest = args.positionals();
    if (rest.size() != 1) throw UsageError(rest.empty() ? "a movie is required" : "only one movie is taken");
    const std::string& moviePath = rest.front();
    const double startSeconds = start.value_or(0.0);
    if (startSeconds < 0) throw UsageError("--start must not be negative");
    if (duration && *duration < 0) throw UsageError("--duration must not be negative");

    std::error_code ec;
    if (!std::filesystem::is_regular_file(moviePath, ec)) throw JobError("no movie file at " + moviePath);
    const auto asset = MediaAsset::open(moviePath);
    if (!asset->isReadable()) throw JobError("cannot read the movie " + moviePath + ": " + asset->errorText());

    // The date taken is the container's creation time; no camera time zone is known from it, so the
    // recording zone is UTC, as for a movie whose header names none.
    ZAVGPSMovie movie;
    movie.path = moviePath;
    movie.startTime = startSeconds;
    movie.hasGPSTrackLog = VAQHashGenerator::hasGPSTrackLog(moviePath);
    if (auto seconds = asset->creationTimeSecondsSince1970())
        movie.dateTaken = QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc());

    // Like the content model's common duration of one movie: what is left after the start point,
    // in single precision.
    const float commonDuration =
        static_cast<float>(duration ? *duration : std::max(0.0, asset->durationSeconds() - startSeconds));

    const auto result = ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime({movie}, commonDuration);
    const ZAVGPSMovieTrace& trace = result.movies.front();

    ZAVGPSTrackStatistics statistics;
    const std::int64_t t0 = movie.dateTaken ? ZAVGPSTraceFinder::secondsOfDay(*movie.dateTaken) : 0;
    statistics.setPosList(result.positions, t0);

    Json positions;
    if (result.positions) {
        positions = Json::array();
        for (const auto& p : *result.positions) {
            positions.push(Json::object()
                               .set("time", p.timeInSecond)
                               .set("latitude", p.latitude)
                               .set("longitude", p.longtitude)
                               .set("knots", p.meterKnot));
        }
    }
    Json displayDate;
    const auto shown = trace.displayDate ? trace.displayDate : movie.dateTaken;
    if (shown && shown->isValid())
        displayDate = shown->toUTC().toString(Qt::ISODate).toStdString();
    Json timeZoneMinutes;
    if (movie.dateTaken) timeZoneMinutes = 0;

    const Json out = Json::object()
                         .set("hasGPS", trace.hasGPS)
                         .set("displayDate", displayDate)
                         .set("timeZoneMinutes", timeZoneMinutes)
                         .set("positions", positions)
                         .set("totalKm", statistics.totalKms())
                         .set("totalMiles", statistics.totalMiles())
                         .set("averageKmh", statistics.getAverageSpeedKMH())
                         .set("averageMph", statistics.getAverageSpeedMPH())
                         .set("maxKmh", static_cast<double>(statistics.getMaxSpeed(true)));
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

}  // namespace ostrel
