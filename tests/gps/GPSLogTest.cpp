/*
 * Checks the way from the text of a camera GPS log to a list of timed positions, stage by stage. A
 * log is cut into blocks keyed by the date in each header, a block is read line by line into
 * fixes, and the fixes inside the shown time window are kept. Small helpers write fix lines and
 * log files, so most expected values can be worked out by hand; recorded logs from real receivers
 * then go through the same stages, whole and damaged. The log search and the content parser are
 * reached through shared instances, so the search test releases its instance at the end.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GPSDataParser.h"
#include "ZAVGPSContentParser.h"
#include "ZAVGPSLog.h"
#include "ZAVGPSLogParser.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// Gives nothing in two cases: no parser accepts the line's tag, or the parser finds its fields
// unusable. Tests that must tell these apart call getDataParserFromLog directly.
std::optional<ZAVGPSPosition> fix(const std::string& line) {
    auto parser = GPSDataParser::getDataParserFromLog(line);
    if (!parser) return std::nullopt;
    return parser->getPosition();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line of a test reads it. Binary mode keeps the deliberately bad bytes and the line ends as
// given.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A fix line at hh:mm:ss UTC, 48°07.5'N 11°31'E.
std::string fixAt(int h, int m, int s, double knots = 10.0) {
    // Only the time and the speed vary. The date and the checksum stay the same for every line,
    // which works because the reader does not check the checksum.
    char line[128];
    std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d,A,4807.5,N,01131.0,E,%.1f,084.4,230394,003.1,W*6A", h, m, s,
                  knots);
    return line;
}

// The fourth field is the block's date and time, 2024-05-01 10:00:00. There is no line end here,
// so tests put "\n" before each line they add.
const char* kHeader = "@Veskgps/1/CAM/20240501100000/";
// Fix times are counted in seconds from midnight, so ten o'clock is 36000.
constexpr std::int64_t kTenOClock = 10 * 3600;

std::vector<std::int64_t> times(const ZAVGPSPositionList& list) {
    std::vector<std::int64_t> out;
    for (const auto& p : list) out.push_back(p.timeInSecond);
    return out;
}
}  // namespace

TEST(GPSFix, ReadsTheFieldsOfAFixLine) {
    struct Case {
        const char* line;
        std::int64_t time;
        double latitude, longitude, knots;
    };
    // Angles are expected in minutes of arc, not degrees: 4807.5 is 48 * 60 + 7.5 = 2887.5, and
    // 01131.0 is 11 * 60 + 31 = 691. South and west turn the sign. The time 123519 is 12 * 3600 +
    // 35 * 60 + 19 = 45319, and a fraction of a second is dropped, so 000001.50 gives 1.
    const Case cases[] = {
        {"$GPRMC,123519,A,4807.5,N,01131.0,E,022.4,084.4,230394,003.1,W*6A", 45319, 2887.5, 691.0, 22.4},
        {"$GPRMC,123519,A,4807.5,S,01131.0,W,022.4,084.4,230394,003.1,W*6A", 45319, -2887.5, -691.0, 22.4},
        {"#QLM,000001.50,V,0000.0,N,00000.0,E,0,0,010100,,", 1, 0.0, 0.0, 0.0},
        // empty numeric fields read as 0; status and checksum are not looked at
        {"$GPRMC,151605.053,V,,,,,,,260705,,*29", 15 * 3600 + 16 * 60 + 5, 0.0, 0.0, 0.0},
        {"$GPRMC,235959,A,3644.759368,S,17444.072860,E,1.5,0,0", 86399, -(36 * 60 + 44.759368), 174 * 60 + 44.07286,
         1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto p = fix(c.line);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->timeInSecond, c.time);
        EXPECT_NEAR(p->latitude, c.latitude, 1e-9);
        EXPECT_NEAR(p->longtitude, c.longitude, 1e-9);
        EXPECT_NEAR(p->meterKnot, c.knots, 1e-12);
    }
}

// Covers both ways to refuse a line. The first group begins with the right tag but has too few
// fields or a bad time, so no position comes out; the second group has another tag or none, so not
// even a parser is made.
TEST(GPSFix, RefusesMalformedLines) {
    for (const char* line : {
             "$GPRMC,123519,A,4807.5,N,01131.0,E,022.4",               // 8 fields
             "$GPRMC,12351,A,4807.5,N,01131.0,E,022.4,084.4,230394",   // five time digits
             "$GPRMC,12:519,A,4807.5,N,01131.0,E,022.4,084.4,230394",  // damaged time
             "$GPRMC",
         }) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(fix(line));
    }
    for (const char* line : {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", "GPRMC,1", ""})
        EXPECT_EQ(GPSDataParser::getDataParserFromLog(line), nullptr) << line;
    // A damaged number never becomes infinite or NaN.
    auto p = fix("$GPRMC,123519,A,nan,N,1e999,E,inf,0,0");
    // Damaged numbers do not refuse the fix as a damaged time does; the fields fall back to what
    // could be read.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->latitude, 0.0);
    EXPECT_EQ(p->longtitude, 1.0);  // the "1" of "1e999", read as dddmm.mm
    EXPECT_EQ(p->meterKnot, 0.0);
}

// The key comes from the fourth field between slashes and needs all 14 digits, while anything
// after it is optional. The last case has 13 digits and gives no key.
TEST(GPSLog, HeaderKeys) {
    EXPECT_EQ(ZAVGPSLog::parseHeaderString("@Veskgps/1/CAM/20240501102030/rest"), "2024:05:01 10:20:30");
    EXPECT_EQ(ZAVGPSLog::parseHeaderString("@Veskgps/1/CAM/20240501102030"), "2024:05:01 10:20:30");
    EXPECT_FALSE(ZAVGPSLog::parseHeaderString("@Veskgps/1/CAM"));
    EXPECT_FALSE(ZAVGPSLog::parseHeaderString("@Veskgps/1/CAM/2024050110203"));
}

TEST(GPSLog, CutsTheTextIntoBlocks) {
    const std::string text =
        std::string("$GPRMC,before,the,first,header\n") + "@Veskgps/1/CAM/20240501100000/\n" + fixAt(10, 0, 1) + "\n" +
        "@Veskgps/broken\n"       // not a header: stays in the block
        "\xff\xfe bad bytes\n" +  // not UTF-8: skipped
        "@Veskgps/1/CAM/20240501113000/\n" +
        fixAt(11, 30, 1) + "\n" + "@Veskgps/2/CAM/20240501100000/replaced\n" + fixAt(10, 0, 9) + "\n";
    const auto blocks = ZAVGPSLog::blocksFromText(text);
    // Three lines are valid headers, but the first and the third share the time 10:00:00, so the
    // later block replaces the earlier one and two keys remain.
    ASSERT_EQ(blocks.size(), 2u);
    // The lines of a block are joined with line ends between them and none after the last,
    // although the text itself ends in one.
    EXPECT_EQ(blocks.at("2024:05:01 10:00:00"), "@Veskgps/2/CAM/20240501100000/replaced\n" + fixAt(10, 0, 9));
    EXPECT_EQ(blocks.at("2024:05:01 11:30:00"), "@Veskgps/1/CAM/20240501113000/\n" + fixAt(11, 30, 1));
    EXPECT_TRUE(ZAVGPSLog::blocksFromText("no header\nat all\n").empty());

    auto dir = fixtures::scratchDir("gps-log-blocks");
    // The same rules through a file: the line holding the bad byte vanishes, and its neighbours
    // end up one line end apart.
    std::string first = "@Veskgps/1/CAM/20240501100000/\n" + fixAt(10, 0, 1) + "\n\xff\n" + fixAt(10, 0, 2);
    write(dir / "a.LOG", first);
    auto log = ZAVGPSLog::logWithGPSLogFile((dir / "a.LOG").string());
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->blockForKey("2024:05:01 10:00:00"));
    EXPECT_EQ(*log->blockForKey("2024:05:01 10:00:00"),
              "@Veskgps/1/CAM/20240501100000/\n" + fixAt(10, 0, 1) + "\n" + fixAt(10, 0, 2));
    EXPECT_FALSE(ZAVGPSLog::logWithGPSLogFile((dir / "missing.LOG").string()));
    // A folder given as the log path is refused in the same way as a missing file.
    EXPECT_FALSE(ZAVGPSLog::logWithGPSLogFile(dir.string()));
}

TEST(GPSLogParser, SearchesTheFirstExistingFolderForLogsInAnyCase) {
    auto dir = fixtures::scratchDir("gps-log-search");
    write(dir / "A.LOG", "@Veskgps/1/CAM/20240501090000/\n" + fixAt(9, 0, 1));
    write(dir / "b.log", "@Veskgps/1/CAM/20240501100000/\n" + fixAt(10, 0, 1));
    write(dir / "c.txt", "@Veskgps/1/CAM/20240501110000/\n" + fixAt(11, 0, 1));
    fs::create_directory(dir / "d.LOG");
    write(dir / "d.LOG" / "e.LOG", "@Veskgps/1/CAM/20240501120000/\n" + fixAt(12, 0, 1));

    auto& parser = ZAVGPSLogParser::getParser();
    // The first folder does not exist, so the second one is searched. The search stops there and
    // does not go on to the root folder.
    ASSERT_TRUE(parser.beginFindGPSLogFromDirectories({(dir / "nothing").string(), dir.string(), "/"}));
    // A.LOG and b.log count. c.txt has the wrong extension, d.LOG is a folder despite its name,
    // and e.LOG inside it is not reached because the search does not descend. The lookups below
    // for 11:00 and 12:00 confirm this.
    EXPECT_EQ(parser.gpsLogList.size(), 2u);
    const ZAVGPSLog* log = parser.getGpsLogForContentWithDateTaken("2024:05:01 10:00:00");
    ASSERT_TRUE(log);
    EXPECT_EQ(fs::path(log->logPath).filename(), "b.log");
    EXPECT_FALSE(parser.getGpsLogForContentWithDateTaken("2024:05:01 11:00:00"));
    EXPECT_FALSE(parser.getGpsLogForContentWithDateTaken("2024:05:01 12:00:00"));

    // A path to a file is no folder to search. The failed search also clears what the earlier one
    // found, so old logs cannot be matched afterwards.
    EXPECT_FALSE(parser.beginFindGPSLogFromDirectories({(dir / "d.LOG" / "e.LOG").string()}));
    EXPECT_TRUE(parser.gpsLogList.empty());
    ZAVGPSLogParser::releaseParser();
}

TEST(GPSContentParser, KeepsTheFixesOfTheShownWindowWithBothEnds) {
    std::string block = kHeader;
    // Writes 81 fixes, one each second from 10:00:00 to 10:01:20, so there are some on both sides
    // of the window.
    for (int s = 0; s <= 80; ++s) block += "\n" + fixAt(10, s / 60, s % 60);
    QDateTime display;
    auto list = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(block, 10.f, 60.f, kTenOClock,
                                                                                         display);
    ASSERT_TRUE(list);
    // The window starts 10 s after ten o'clock and lasts 60 s. Both ends belong to it, so the
    // seconds 10 to 70 make 61 fixes, not 60.
    ASSERT_EQ(list->size(), 61u);
    EXPECT_EQ(list->front().timeInSecond, kTenOClock + 10);
    EXPECT_EQ(list->back().timeInSecond, kTenOClock + 70);
    EXPECT_FALSE(display.isValid());  // no option line: left as it was

    EXPECT_FALSE(
        ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(std::nullopt, 0, 1, 0, display));
    EXPECT_FALSE(ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog("", 0, 1, 0, display));
    // A block with a header but no fixes gives an empty list, while a missing block gives no list
    // at all; callers have to handle both.
    auto none = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(kHeader, 0, 1, 0, display);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(GPSContentParser, AnOptionLineMovesLaterFixesOntoTheCameraClock) {
    // The camera clock reads 19:00:00 when GPS time is 10:00:00 (+9 hours).
    const std::int64_t cameraStart = 19 * 3600;
    // The first time in the option line is the camera's and the second is the GPS time, so later
    // fixes move by 19:00 - 10:00 = +9 hours: 10:00:02 becomes 19:00:02. The window runs from
    // 19:00:01 to 19:00:11, which leaves out the fix moved to 18:00.
    const std::string block = std::string(kHeader) + "\n" + fixAt(19, 0, 1) + "\n" +  // before: not moved
                              "@Veskgpsoption/1/20240501190000/20240501100000\n" + fixAt(10, 0, 2) + "\n" +
                              fixAt(10, 0, 3) + "\n" + fixAt(9, 0, 0) + "\n" +  // moved to 18:00: outside
                              "@Veskgpsoption/short/2024";                      // ignored
    // Starts with a valid but different date, so the check at the end proves that the option line
    // replaced it.
    QDateTime display = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    auto list = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(block, 0.f, 10.f,
                                                                                         cameraStart + 1, display);
    ASSERT_TRUE(list);
    EXPECT_EQ(times(*list), (std::vector<std::int64_t>{cameraStart + 1, cameraStart + 2, cameraStart + 3}));
    // TB + (T0 − A): GPS 10:00:00 plus the one second the movie started after the option's camera time.
    EXPECT_EQ(display, QDateTime(QDate(2024, 5, 1), QTime(10, 0, 1), QTimeZone::utc()));
}

TEST(GPSContentParser, TimesKeepRisingAcrossMidnight) {
    const std::string block = std::string(kHeader) + "\n" + fixAt(23, 59, 58) + "\n" + fixAt(23, 59, 59) + "\n" +
                              fixAt(0, 0, 0) + "\n" + fixAt(0, 0, 3);
    QDateTime display;
    // With a window that covers the whole day the selection keeps all four.
    auto list = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(block, -90000.f, 200000.f,
                                                                                         86398, display);
    ASSERT_TRUE(list);
    // A time that falls from 23:59:59 to 00:00:00 counts as a new day, so 86400 is added: 00:00:03
    // becomes 86403. Without that the list would run backwards at midnight.
    EXPECT_EQ(times(*list), (std::vector<std::int64_t>{86398, 86399, 86400, 86403}));
}

namespace {
// The real recordings, led by a camera header so they form one block.
std::string realLog(const std::string& name) {
    // The recordings have no camera header, and text before the first header is dropped, hence the
    // added line. If the file cannot be read, only the header remains and the count check in the
    // test fails.
    std::ifstream in(fs::path(OSTREL_SOURCE_DIR) / "tests/gps/data" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return std::string(kHeader) + "\n" + text.str();
}

// What a valid fix line is, counted independently of the parser: an RMC tag, at least 9 fields and a
// time field starting with six digits.
std::size_t countValidFixes(const std::string& text) {
    std::size_t count = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("$GPRMC", 0) != 0) continue;
        // Eight commas separate nine fields.
        if (std::count(line.begin(), line.end(), ',') < 8) continue;
        // The time begins at index 7, just after "$GPRMC,". The comma count above guarantees that
        // the line is long enough for this.
        const std::string time = line.substr(7, line.find(',', 7) - 7);
        // The length is tested first so that the six characters exist. Only these six matter, so
        // 151605.053 is counted.
        if (time.size() >= 6 && std::all_of(time.begin(), time.begin() + 6, ::isdigit)) ++count;
    }
    return count;
}
}  // namespace

TEST(GPSRealLogs, EveryValidFixIsReadAndDamagedCopiesNeverCrash) {
    struct Case {
        const char* name;
        std::size_t fixes;
        std::int64_t firstTime;
        double firstLatitude, firstLongitude;
    };
    const Case cases[] = {
        {"haicom-305N.log", 74, 9 * 3600 + 52 * 60 + 55, -(27 * 60 + 12.6404), 153 * 60 + 3.1201},
        // quectel: eight of its RMC lines carry no time
        {"quectel.log", 34, 2 * 3600 + 20 * 60 + 21, -(36 * 60 + 44.759368), 174 * 60 + 44.072860},
        {"iTrek.log", 37, 15 * 3600 + 16 * 60 + 5, 0.0, 0.0},
        {"skytraq-dgps.log", 96, 21 * 3600 + 31 * 60 + 21, 44 * 60 + 4.1295864, -(121 * 60 + 18.8685453)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = realLog(c.name);
        // Checks the recording against the table first, so that a changed or missing data file is
        // not mistaken for a parser error.
        ASSERT_EQ(countValidFixes(text), c.fixes);
        const auto blocks = ZAVGPSLog::blocksFromText(text);
        ASSERT_EQ(blocks.size(), 1u);
        QDateTime display;
        // The window reaches a million seconds to either side of midnight, so it drops nothing and
        // the list must hold every valid fix.
        auto list = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(blocks.begin()->second,
                                                                                             -1e6f, 2e6f, 0, display);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), c.fixes);
        EXPECT_EQ(list->front().timeInSecond, c.firstTime);
        EXPECT_NEAR(list->front().latitude, c.firstLatitude, 1e-9);
        EXPECT_NEAR(list->front().longtitude, c.firstLongitude, 1e-9);
        for (std::size_t i = 1; i < list->size(); ++i)
            EXPECT_GE(list->at(i).timeInSecond, list->at(i - 1).timeInSecond);

        // Every prefix of every line, and every line with a byte flipped, parses or is skipped.
        std::istringstream lines(text);
        std::string line;
        std::size_t damaged = 0;
        while (std::getline(lines, line)) {
            // Steps through the line three bytes at a time. The same index serves as the length of
            // the prefix and as the place of the changed byte, and staying below the line's size
            // keeps it valid for both.
            for (std::size_t cut = 0; cut < line.size(); cut += 3) {
                std::string piece = line.substr(0, cut);
                if (auto p = fix(piece)) {
                    EXPECT_TRUE(std::isfinite(p->latitude) && std::isfinite(p->longtitude));
                    ++damaged;
                }
                piece = line;
                piece[cut] = static_cast<char>(piece[cut] ^ 0x5a);
                (void)ZAVGPSLog::blocksFromText(std::string(kHeader) + "\n" + piece);
                (void)fix(piece);
            }
        }
        // Makes sure that some shortened lines were still read as fixes; otherwise the check for
        // finite values would never have run.
        EXPECT_GT(damaged, 0u);
    }
}
