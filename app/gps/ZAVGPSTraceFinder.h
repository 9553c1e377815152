// Finds the GPS positions of the opened movies: the log beside each movie, the block of its
// recording, and the fixes of the part being shown. The content model calls it with the plain facts
// of its items and writes the results back (GPS movie, GPS flags, display dates).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "ZAVGPSPosition.h"

// What the finder needs to know of one opened movie.
struct ZAVGPSMovie {
    std::string path;
    bool hasGPSTrackLog = false;         // the host's folder table marks a GPS track for it
    std::optional<QDateTime> dateTaken;  // recording start; nothing when unknown
    double startTime = 0.0;              // movie file time at timeline time 0, seconds
};

// What was found for one movie.
struct ZAVGPSMovieTrace {
    bool hasGPS = false;  // a log was found for the movie
    std::optional<ZAVGPSPositionList> positions;
    // The movie's display date: the date taken, corrected by the log's clock option line. Set only
    // when a log was found; the item keeps its own otherwise.
    std::optional<QDateTime> displayDate;
};

struct ZAVGPSTraceResult {
    std::optional<ZAVGPSPositionList> positions;  // the GPS movie's list, or nothing
    std::optional<std::size_t> gpsMovieIndex;     // the movie chosen as the GPS movie
    bool hasGPS = false;                          // the content model's flag
    std::vector<ZAVGPSMovieTrace> movies;         // per movie, same order (unexamined ones stay empty)
};

// Why a movie shows no GPS overlays, from the first missing link of the chain a log must pass.
enum class ZAVGPSAbsence {
    None,              // it has fixes in the part shown
    DateUnknown,       // its recording date cannot be read, so no log block can be matched to it
    NoLog,             // no GPS log lies in its folder
    NoBlockForDate,    // the logs of its folder hold no run that started when it was recorded
    NoTableEntry,      // a log holds its run, but the folder table does not mark its GPS track
    NoFixInShownPart,  // its run has no fix within the part of the movie shown
};

class ZAVGPSTraceFinder {
  public:
    // Which link is missing for the movie (None when it has fixes in the part shown).
    static ZAVGPSAbsence whyNoGPS(const ZAVGPSMovie& movie, float commonDuration);
    // One sentence for the user.
    static const char* describe(ZAVGPSAbsence absence);

    // The block finding for one movie; commonDuration D selects fixes up to startTime + D.
    static ZAVGPSMovieTrace traceForMovie(const ZAVGPSMovie& movie, float commonDuration);

    // Examines every movie in order; the first whose list is not nothing (an empty list counts)
    // becomes the GPS movie. Later movies are still examined for their flags and display dates.
    static ZAVGPSTraceResult getGPSTraceLogAtTheFirstTime(const std::vector<ZAVGPSMovie>& movies, float commonDuration);
    // Only the current GPS movie; an index outside the list gives nothing.
    static ZAVGPSTraceResult getGPSTraceLog(const std::vector<ZAVGPSMovie>& movies, std::int64_t gpsMovieIndex,
                                            float commonDuration);

    // "yyyy:MM:dd HH:mm:ss" of the date in UTC: the key of the log block recorded with the movie.
    static std::string dateTakenKey(const QDateTime& dateTaken);
    // The date's UTC time of day in seconds.
    static std::int64_t secondsOfDay(const QDateTime& dateTaken);
};
