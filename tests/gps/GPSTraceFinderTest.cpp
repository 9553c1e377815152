/*
 * Checks how a movie is matched to its GPS log, using real files in a scratch folder. Placeholder
 * movies and short logs are written first, then ZAVGPSTraceFinder is asked for the trace of one
 * movie, of the first usable movie in a list, or of a chosen index. The movie's date taken selects
 * a block in a log, and the fixes of that block are then cut to the part of the movie that is
 * shown. Results keep "a log was found" (hasGPS) apart from "its block was found" (positions), and
 * the tests check both.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ZAVGPSLogParser.h"
#include "ZAVGPSTraceFinder.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// The temporary stream closes at the end of the statement, so the text is on disk before the
// finder reads it.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Only the time of day varies; place, speed and date (010524, 1 May 2024) are fixed. A sentence is
// 49 characters long with two-digit arguments, well inside the buffer.
std::string fixAt(int h, int m, int s) {
    char line[96];
    std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d,A,4807.5,N,01131.0,E,3.0,0,010524,,", h, m, s);
    return line;
}

QDateTime utc(int h, int m, int s) { return QDateTime(QDate(2024, 5, 1), QTime(h, m, s), QTimeZone::utc()); }

// A movie recorded at 10:00:00 UTC whose camera clock ran 9 hours ahead of GPS time.
ZAVGPSMovie movieIn(const fs::path& dir, const std::string& name, QDateTime dateTaken = utc(19, 0, 0)) {
    // The content is a dummy, but the file has to exist: a movie path with nothing behind it gives
    // no trace at all.
    write(dir / name, "not really a movie");
    return ZAVGPSMovie{(dir / name).string(), true, dateTaken, 0.0};
}

// The option line pairs camera time 19:00:00 with GPS time 10:00:00. A fix at 10:00:01 is
// therefore listed at 19:00:01, which is second 68401 of the day.
const std::string kRun19 = "@Veskgps/1/CAM/20240501190000/\n@Veskgpsoption/1/20240501190000/20240501100000\n" +
                           fixAt(10, 0, 0) + "\n" + fixAt(10, 0, 1) + "\n" + fixAt(10, 0, 30);
}  // namespace

TEST(GPSTraceFinder, KeysAndTimesOfDayAreUTC) {
    // 04:05:06 on 2 May at UTC+9 is 19:05:06 on 1 May in UTC, so the key has to change the day as
    // well as the hour.
    const QDateTime tokyo(QDate(2024, 5, 2), QTime(4, 5, 6), QTimeZone(9 * 3600));
    EXPECT_EQ(ZAVGPSTraceFinder::dateTakenKey(tokyo), "2024:05:01 19:05:06");
    EXPECT_EQ(ZAVGPSTraceFinder::secondsOfDay(tokyo), 19 * 3600 + 5 * 60 + 6);
}

TEST(GPSTraceFinder, TheSiblingLogComesFirstAndCountsEvenWithoutTheBlock) {
    auto dir = fixtures::scratchDir("gps-trace-sibling");
    auto movie = movieIn(dir, "MOVIE0001.MP4");
    write(dir / "MOVIE0001.LOG", kRun19);
    // Same block key as the sibling but a single fix, so the count of two below shows which log
    // was used.
    write(dir / "OTHER.LOG", "@Veskgps/1/CAM/20240501190000/\n" + fixAt(19, 0, 5));

    auto trace = ZAVGPSTraceFinder::traceForMovie(movie, 10.f);
    EXPECT_TRUE(trace.hasGPS);
    ASSERT_TRUE(trace.positions);
    ASSERT_EQ(trace.positions->size(), 2u);  // 19:00:00 and 19:00:01; 19:00:30 is past the 10 s shown
    EXPECT_EQ(trace.positions->front().timeInSecond, 19 * 3600);
    // With a block, the date shown is the GPS time, 9 hours before the camera's; without one,
    // further down, it is the movie's own date taken.
    EXPECT_EQ(trace.displayDate, utc(10, 0, 0));

    // The sibling has no block for this date: a log, but no positions; the other log is not looked at.
    auto later = movie;
    later.dateTaken = utc(19, 0, 5);
    trace = ZAVGPSTraceFinder::traceForMovie(later, 10.f);
    EXPECT_TRUE(trace.hasGPS);
    EXPECT_FALSE(trace.positions);
    EXPECT_EQ(trace.displayDate, utc(19, 0, 5));

    // Each entry spoils one thing on a fresh copy. GONE.MP4 keeps a date that both logs have a
    // block for, so only the absent movie file can explain its empty result.
    const std::function<void(ZAVGPSMovie&)> breakages[] = {
        [](ZAVGPSMovie& m) { m.hasGPSTrackLog = false; },
        [](ZAVGPSMovie& m) { m.dateTaken.reset(); },
        [](ZAVGPSMovie& m) { m.dateTaken = QDateTime(); },
        [&](ZAVGPSMovie& m) { m.path = (dir / "GONE.MP4").string(); },
    };
    for (const auto& breakIt : breakages) {
        auto broken = movie;
        breakIt(broken);
        const auto none = ZAVGPSTraceFinder::traceForMovie(broken, 10.f);
        EXPECT_FALSE(none.hasGPS);
        EXPECT_FALSE(none.positions);
        EXPECT_FALSE(none.displayDate);
    }
}

TEST(GPSTraceFinder, WithoutASiblingTheFolderIsSearchedByDate) {
    auto dir = fixtures::scratchDir("gps-trace-search");
    auto movie = movieIn(dir, "clip.mp4");
    // This log has no 19:00:00 block, so the search must go on to b.log, whose extension is in
    // lower case.
    write(dir / "A.LOG", "@Veskgps/1/CAM/20240501080000/\n" + fixAt(8, 0, 0));
    write(dir / "b.log", kRun19);
    auto trace = ZAVGPSTraceFinder::traceForMovie(movie, 60.f);
    EXPECT_TRUE(trace.hasGPS);
    ASSERT_TRUE(trace.positions);
    EXPECT_EQ(trace.positions->size(), 3u);

    auto unknown = movie;
    unknown.dateTaken = utc(7, 0, 0);  // no log has its block: no log at all
    // Unlike a sibling log without the block, logs that merely share the folder do not set the
    // flag.
    EXPECT_FALSE(ZAVGPSTraceFinder::traceForMovie(unknown, 60.f).hasGPS);
    ZAVGPSLogParser::releaseParser();
}

TEST(GPSTraceFinder, TheFirstMovieWithAListBecomesTheGPSMovie) {
    auto dir = fixtures::scratchDir("gps-trace-first");
    std::vector<ZAVGPSMovie> movies = {movieIn(dir, "m0.mp4"), movieIn(dir, "m1.mp4"), movieIn(dir, "m2.mp4")};
    // m0 has a good sibling log, so it can only be passed over because of this flag.
    movies[0].hasGPSTrackLog = false;
    write(dir / "m0.LOG", kRun19);
    // m1's run has fixes, but none inside the part shown: an empty list still chooses it.
    movies[1].startTime = 100;
    // The part shown runs from 19:01:40 to 19:01:50, while the last fix of the run is at 19:00:30.
    write(dir / "m1.LOG", kRun19);
    write(dir / "m2.LOG", kRun19);

    auto first = ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime(movies, 10.f);
    ASSERT_EQ(first.gpsMovieIndex, 1u);
    EXPECT_TRUE(first.hasGPS);
    ASSERT_TRUE(first.positions);
    EXPECT_TRUE(first.positions->empty());
    ASSERT_EQ(first.movies.size(), 3u);
    EXPECT_FALSE(first.movies[0].hasGPS);
    EXPECT_TRUE(first.movies[2].hasGPS);  // examined after the choice
    EXPECT_EQ(first.movies[2].displayDate, utc(10, 0, 0));

    auto current = ZAVGPSTraceFinder::getGPSTraceLog(movies, 2, 10.f);
    EXPECT_TRUE(current.hasGPS);
    EXPECT_EQ(current.positions->size(), 2u);
    EXPECT_FALSE(current.movies[1].hasGPS);  // only the GPS movie is examined

    // A log without the movie's block: the flag is set, the list is nothing.
    movies[2].dateTaken = utc(18, 0, 0);
    current = ZAVGPSTraceFinder::getGPSTraceLog(movies, 2, 10.f);
    EXPECT_TRUE(current.hasGPS);
    EXPECT_FALSE(current.positions);

    // One below and one past the valid indexes 0 to 2; both must give an empty result instead of
    // reading outside the list.
    for (std::int64_t bad : {-1, 3}) {
        auto none = ZAVGPSTraceFinder::getGPSTraceLog(movies, bad, 10.f);
        EXPECT_FALSE(none.hasGPS);
        EXPECT_FALSE(none.positions);
    }
    // m0's flag has been off since the start, so now no movie can be chosen and the index has no
    // value.
    movies[1].hasGPSTrackLog = movies[2].hasGPSTrackLog = false;
    auto nothing = ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime(movies, 10.f);
    EXPECT_FALSE(nothing.gpsMovieIndex);
    EXPECT_FALSE(nothing.hasGPS);
    EXPECT_FALSE(nothing.positions);
}
