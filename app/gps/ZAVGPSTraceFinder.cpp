#include "ZAVGPSTraceFinder.h"

#include <filesystem>
#include <memory>

#include <QTimeZone>

#include "ZAVGPSContentParser.h"
#include "ZAVGPSLog.h"
#include "ZAVGPSLogParser.h"

namespace fs = std::filesystem;

std::string ZAVGPSTraceFinder::dateTakenKey(const QDateTime& dateTaken) {
    return dateTaken.toUTC().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
}

std::int64_t ZAVGPSTraceFinder::secondsOfDay(const QDateTime& dateTaken) {
    const QTime time = dateTaken.toUTC().time();
    return std::int64_t{time.hour()} * 3600 + time.minute() * 60 + time.second();
}

ZAVGPSMovieTrace ZAVGPSTraceFinder::traceForMovie(const ZAVGPSMovie& movie, float commonDuration) {
    ZAVGPSMovieTrace trace;
    std::error_code ec;
    if (movie.path.empty() || !fs::exists(movie.path, ec) || !movie.hasGPSTrackLog || !movie.dateTaken ||
        !movie.dateTaken->isValid())
        return trace;
    const std::string key = dateTakenKey(*movie.dateTaken);

    // The camera names the log after the movie; other logs of the folder are searched by the key.
    std::unique_ptr<ZAVGPSLog> sibling;
    const ZAVGPSLog* log = nullptr;
    fs::path siblingPath = movie.path;
    siblingPath.replace_extension("LOG");
    if (fs::exists(siblingPath, ec) && !fs::is_directory(siblingPath, ec)) {
        sibling = ZAVGPSLog::logWithGPSLogFile(siblingPath.string());
        log = sibling.get();
    } else {
        auto& parser = ZAVGPSLogParser::getParser();
        if (parser.beginFindGPSLogFromDirectories({fs::path(movie.path).parent_path().string()}))
            log = parser.getGpsLogForContentWithDateTaken(key);
    }
    if (!log)
        return trace;

    trace.hasGPS = true;
    std::optional<std::string> block;
    if (const std::string* found = log->blockForKey(key))
        block = *found;
    QDateTime displayDate = *movie.dateTaken;
    trace.positions = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(
        block, static_cast<float>(movie.startTime), commonDuration, secondsOfDay(*movie.dateTaken),
        displayDate);
    trace.displayDate = displayDate;
    return trace;
}

ZAVGPSTraceResult ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime(const std::vector<ZAVGPSMovie>& movies,
                                                                  float commonDuration) {
    ZAVGPSTraceResult result;
    for (std::size_t i = 0; i < movies.size(); ++i) {
        result.movies.push_back(traceForMovie(movies[i], commonDuration));
        if (!result.gpsMovieIndex && result.movies.back().positions) {
            result.gpsMovieIndex = i;
            result.hasGPS = true;
            result.positions = result.movies.back().positions;
        }
    }
    return result;
}

ZAVGPSTraceResult ZAVGPSTraceFinder::getGPSTraceLog(const std::vector<ZAVGPSMovie>& movies,
                                                    std::int64_t gpsMovieIndex, float commonDuration) {
    ZAVGPSTraceResult result;
    result.movies.resize(movies.size());
    if (gpsMovieIndex < 0 || static_cast<std::uint64_t>(gpsMovieIndex) >= movies.size())
        return result;
    const auto index = static_cast<std::size_t>(gpsMovieIndex);
    result.movies[index] = traceForMovie(movies[index], commonDuration);
    result.gpsMovieIndex = index;
    result.hasGPS = result.movies[index].hasGPS;
    result.positions = result.movies[index].positions;
    return result;
}
