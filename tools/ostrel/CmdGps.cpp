#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <QDateTime>
#include <QTimeZone>

#include "Commands.h"
#include "app/VAQ/VAQHashGenerator.h"
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/gps/ZAVGPSTrackStatistics.h"
#include "app/media/MP4Decoder.h"
#include "app/platform/MediaAsset.h"

namespace ostrel {
namespace {

struct Recording {
    std::optional<QDateTime> dateTaken;  // in the recording's zone
    int zoneMinutes = 0;                 // minutes east of UTC
    std::optional<double> duration;      // seconds, when some reader knows it
};

// The recording start as the content model reads it: the movie header's creation time with the
// camera's time zone (UTC when the camera wrote none), no date for a creation time before 1970;
// only a file the MP4 reader cannot parse falls back to the container's creation time in UTC.
Recording readRecording(const std::string& path, const MediaAsset& asset) {
    Recording r;
    if (asset.isReadable()) r.duration = asset.durationSeconds();
    MP4Decoder decoder;
    decoder.setDiagnostics(nullptr);
    if (decoder.ParseMovie(path)) {
        const MovieHeaderBlock* header = decoder.movieHeader();
        if (!r.duration && header && header->timeScale > 0)
            r.duration = static_cast<double>(header->duration) / header->timeScale;
        double since1970 = 0;
        if (decoder.TimeIntervalSince1970(&since1970)) {
            r.zoneMinutes = decoder.timeZoneUnknown() ? 0 : decoder.timeZone();
            r.dateTaken = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(since1970)),
                                                        QTimeZone(r.zoneMinutes * 60));
        }
    } else if (asset.isReadable()) {
        if (auto seconds = asset.creationTimeSecondsSince1970())
            r.dateTaken = QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc());
    }
    return r;
}

// The fix's UTC date and time: its time of day is on the movie's day, a whole day later for each
// midnight the list has crossed (times past 86400).
Json fixUtc(const std::optional<QDateTime>& dateTaken, std::int64_t t0, std::int64_t timeInSecond) {
    if (!dateTaken || !dateTaken->isValid()) return Json();
    const QDateTime start = dateTaken->toUTC();
    return start.addSecs(timeInSecond - t0).toString(Qt::ISODate).toStdString();
}

}  // namespace

int cmdGps(Args& args) {
    const auto start = args.number("start");
    const auto duration = args.number("duration");
    const auto rest = args.pathPositionals();
    if (rest.size() != 1) throw UsageError(rest.empty() ? "a movie is required" : "only one movie is taken");
    const std::string& moviePath = rest.front();
    const double startSeconds = start.value_or(0.0);
    if (startSeconds < 0) throw UsageError("--start must not be negative");
    if (duration && *duration < 0) throw UsageError("--duration must not be negative");

    std::error_code ec;
    if (!std::filesystem::is_regular_file(moviePath, ec)) throw JobError("no movie file at " + moviePath);
    const auto asset = MediaAsset::open(moviePath);
    const Recording recording = readRecording(moviePath, *asset);
    if (!recording.duration) throw JobError("cannot read the movie " + moviePath + ": " + asset->errorText());

    ZAVGPSMovie movie;
    movie.path = moviePath;
    movie.startTime = startSeconds;
    movie.hasGPSTrackLog = VAQHashGenerator::hasGPSTrackLog(moviePath);
    movie.dateTaken = recording.dateTaken;

    // Like the content model's common duration of one movie: what is left after the start point,
    // in single precision.
    const float commonDuration =
        static_cast<float>(duration ? *duration : std::max(0.0, *recording.duration - startSeconds));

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
                               .set("knots", p.meterKnot)
                               .set("latitudeDegrees", p.latitude / 60.0)
                               .set("longitudeDegrees", p.longtitude / 60.0)
                               .set("utc", fixUtc(movie.dateTaken, t0, p.timeInSecond)));
        }
    }
    Json displayDate;
    const auto shown = trace.displayDate ? trace.displayDate : movie.dateTaken;
    if (shown && shown->isValid()) displayDate = shown->toUTC().toString(Qt::ISODate).toStdString();
    Json timeZoneMinutes;
    if (movie.dateTaken) timeZoneMinutes = recording.zoneMinutes;

    const ZAVGPSAbsence absence = ZAVGPSTraceFinder::whyNoGPS(movie, commonDuration);
    Json whyNoGPS;
    if (absence != ZAVGPSAbsence::None) whyNoGPS = ZAVGPSTraceFinder::describe(absence);

    const Json out = Json::object()
                         .set("hasGPS", trace.hasGPS)
                         .set("displayDate", displayDate)
                         .set("timeZoneMinutes", timeZoneMinutes)
                         .set("positions", positions)
                         .set("totalKm", statistics.totalKms())
                         .set("totalMiles", statistics.totalMiles())
                         .set("averageKmh", statistics.getAverageSpeedKMH())
                         .set("averageMph", statistics.getAverageSpeedMPH())
                         .set("maxKmh", static_cast<double>(statistics.getMaxSpeed(true)))
                         .set("whyNoGPS", whyNoGPS);
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

}  // namespace ostrel
