/*
 * Matches movies to log blocks by their recording date in UTC and has the content parser turn the
 * block into positions. traceForMovie does this for one movie, and the two getGPSTraceLog variants
 * collect its results in a list with the same indexes as the input. whyNoGPS walks the movie's
 * folder itself and runs traceForMovie only as its last test.
 */
#include "ZAVGPSTraceFinder.h"

#include <filesystem>
#include <memory>

#include <QTimeZone>

#include "ZAVGPSContentParser.h"
#include "ZAVGPSLog.h"
#include "ZAVGPSLogParser.h"

namespace fs = std::filesystem;

// The text is compared with the keys of the log blocks, so the format and the conversion to UTC
// must both stay: a movie taken at 10:15 at UTC+2 is looked up as 08:15.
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
    // The error_code overload keeps exists from throwing; a path that cannot be examined counts as
    // missing. The date tests must stay here because the code below dereferences dateTaken.
    if (movie.path.empty() || !fs::exists(movie.path, ec) || !movie.hasGPSTrackLog || !movie.dateTaken ||
        !movie.dateTaken->isValid())
        return trace;
    const std::string key = dateTakenKey(*movie.dateTaken);

    // The camera names the log after the movie; other logs of the folder are searched by the key.
    std::unique_ptr<ZAVGPSLog> sibling;
    // Does not own the log: it points either to the one held by sibling or to one obtained from
    // the parser, so sibling must live until the positions are read.
    const ZAVGPSLog* log = nullptr;
    fs::path siblingPath = movie.path;
    // replace_extension supplies the dot, so "A.MP4" becomes "A.LOG". Once that file exists the
    // folder is not searched, even if it fails to load or lacks the key.
    siblingPath.replace_extension("LOG");
    if (fs::exists(siblingPath, ec) && !fs::is_directory(siblingPath, ec)) {
        sibling = ZAVGPSLog::logWithGPSLogFile(siblingPath.string());
        log = sibling.get();
    } else {
        auto& parser = ZAVGPSLogParser::getParser();
        if (parser.beginFindGPSLogFromDirectories({fs::path(movie.path).parent_path().string()}))
            log = parser.getGpsLogForContentWithDateTaken(key);
    }
    if (!log) return trace;

    // Set as soon as there is a log. Without a matching block the flag stays true and the parser
    // receives an empty optional.
    trace.hasGPS = true;
    std::optional<std::string> block;
    if (const std::string* found = log->blockForKey(key)) block = *found;
    // Starts as the date taken and is read back after the parser call, which may have corrected
    // it; the seconds of day passed along come from the uncorrected date.
    QDateTime displayDate = *movie.dateTaken;
    trace.positions = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(
        block, static_cast<float>(movie.startTime), commonDuration, secondsOfDay(*movie.dateTaken), displayDate);
    trace.displayDate = displayDate;
    return trace;
}

// Tests run in the order of the chain, and the first failure decides. The table flag comes after
// the folder scan, so NoTableEntry implies that a log with the run was found.
ZAVGPSAbsence ZAVGPSTraceFinder::whyNoGPS(const ZAVGPSMovie& movie, float commonDuration) {
    if (!movie.dateTaken || !movie.dateTaken->isValid()) return ZAVGPSAbsence::DateUnknown;
    const std::string key = dateTakenKey(*movie.dateTaken);
    const fs::path folder = fs::path(movie.path).parent_path();
    std::error_code ec;
    bool anyLog = false;
    bool blockFound = false;
    // A folder that cannot be opened gives an empty loop, and so NoLog.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string ext = entry.path().extension().string();
        // Lower-casing accepts .LOG and .log alike; the unsigned char cast is needed because
        // tolower is undefined for negative values.
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".log" || !entry.is_regular_file(ec)) continue;
        anyLog = true;
        const auto log = ZAVGPSLog::logWithGPSLogFile(entry.path().string());
        if (log && log->blockForKey(key)) {
            blockFound = true;
            break;
        }
    }
    if (!anyLog) return ZAVGPSAbsence::NoLog;
    if (!blockFound) return ZAVGPSAbsence::NoBlockForDate;
    if (!movie.hasGPSTrackLog) return ZAVGPSAbsence::NoTableEntry;
    const ZAVGPSMovieTrace trace = traceForMovie(movie, commonDuration);
    if (!trace.positions || trace.positions->empty()) return ZAVGPSAbsence::NoFixInShownPart;
    return ZAVGPSAbsence::None;
}

const char* ZAVGPSTraceFinder::describe(ZAVGPSAbsence absence) {
    switch (absence) {
    case ZAVGPSAbsence::None: return "it has GPS fixes";
    case ZAVGPSAbsence::DateUnknown: return "its recording date cannot be read, so no GPS log can be matched to it";
    case ZAVGPSAbsence::NoLog: return "no GPS log (.LOG) lies in its folder";
    case ZAVGPSAbsence::NoBlockForDate: return "the GPS logs of its folder hold no run recorded with it";
    case ZAVGPSAbsence::NoTableEntry:
        return "a GPS log holds its run, but the folder table does not mark it: import the card with ostrel import";
    case ZAVGPSAbsence::NoFixInShownPart: return "its GPS log has no fix within the part shown";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

ZAVGPSTraceResult ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime(const std::vector<ZAVGPSMovie>& movies,
                                                                  float commonDuration) {
    ZAVGPSTraceResult result;
    for (std::size_t i = 0; i < movies.size(); ++i) {
        result.movies.push_back(traceForMovie(movies[i], commonDuration));
        // The index test keeps the first hit: with lists of nothing, 0 and 40 fixes, movie 1 is
        // chosen.
        if (!result.gpsMovieIndex && result.movies.back().positions) {
            result.gpsMovieIndex = i;
            result.hasGPS = true;
            result.positions = result.movies.back().positions;
        }
    }
    return result;
}

ZAVGPSTraceResult ZAVGPSTraceFinder::getGPSTraceLog(const std::vector<ZAVGPSMovie>& movies, std::int64_t gpsMovieIndex,
                                                    float commonDuration) {
    ZAVGPSTraceResult result;
    result.movies.resize(movies.size());
    // The result already holds one empty entry per movie here, so callers can index it even after
    // a bad index.
    if (gpsMovieIndex < 0 || static_cast<std::uint64_t>(gpsMovieIndex) >= movies.size()) return result;
    const auto index = static_cast<std::size_t>(gpsMovieIndex);
    result.movies[index] = traceForMovie(movies[index], commonDuration);
    // Set even if the movie turns out to have no positions, unlike in the first-time search.
    result.gpsMovieIndex = index;
    result.hasGPS = result.movies[index].hasGPS;
    result.positions = result.movies[index].positions;
    return result;
}
