/*
 * Runs the command-line tool as a child process and checks the JSON its gps command prints, then
 * checks that render and export find the same log and folder table when given a bare file name.
 * The tests put a movie and a camera log into a scratch folder and tag the movie 0x800 from the
 * test process. The child sees that tag only through what is stored on disk, so tagging has to
 * come before the run that expects GPS. Expected values come from the log's text or are recomputed
 * from the positions printed. Exit status 0 means a report, 1 a file that cannot be used, 2 wrong
 * usage.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "OstrelRun.h"
#include "VAQHashGenerator.h"
#include "ZAVGPSPosition.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
struct Run {
    int status = -1;
    QJsonObject json;
    std::string out;
};

// Puts the tool's path in front as the program to run. Output that is not a JSON object parses to
// an empty one rather than failing here, so callers check the status first and show the raw text
// when it is wrong.
Run ostrel(std::vector<std::string> args) {
    args.insert(args.begin(), OSTREL_TOOL);
    Run r;
    r.status = fixtures::run(args, &r.out);
    r.json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    return r;
}

// Binary mode keeps the log's line ends as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A short movie recorded when the real iTrek capture's fixes begin (27 July 2005, 04:58:49 UTC),
// with that capture as its camera log under the run's header.
fs::path movieWithRealLog(const std::string& test, const std::string& logName) {
    // Two seconds without sound are enough, since only the creation time and the length matter to
    // the window. The creation time equals the instant in the log header written below, which is
    // what ties the two together.
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    spec.width = 160;
    spec.height = 120;
    spec.audio = false;
    spec.creationTime = "2005-07-27T04:58:49Z";
    const auto dir = fixtures::scratchDir(test);
    const auto movie = dir / "CLIP0001.MP4";
    fs::copy_file(fixtures::makeMovie(spec), movie);
    // The stream is a temporary, so the log is flushed and closed at the end of this statement,
    // before a child process can read it.
    std::ofstream(dir / logName, std::ios::binary)
        << "@Veskgps/1/CAM/20050727045849/\n"
        << readText(fs::path(OSTREL_SOURCE_DIR) / "tests/gps/data/iTrek.log");
    return movie;
}

// Seconds since midnight UTC of the first fix, 17929. Positions carry the time of day, not a full
// date.
constexpr std::int64_t kT0 = 4 * 3600 + 58 * 60 + 49;
}  // namespace

TEST(GpsCommand, ReportsTheWindowOfARealLogAndItsStatistics) {
    const auto movie = movieWithRealLog("cli-gps-real", "CLIP0001.LOG");

    // Until the host's table marks a GPS track, the log is not looked for.
    auto run = ostrel({"gps", movie.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(run.json["hasGPS"].toBool());
    EXPECT_TRUE(run.json["positions"].isNull());
    EXPECT_EQ(run.json["displayDate"].toString(), "2005-07-27T04:58:49Z");
    // The default of -1 differs from the expected 0, so a null or a value of the wrong type cannot
    // pass for a reported zero.
    EXPECT_EQ(run.json["timeZoneMinutes"].toInt(-1), 0);
    EXPECT_EQ(run.json["totalKm"].toDouble(-1), 0.0);

    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x800, movie.string()));
    struct Case {
        std::vector<std::string> window;
        int count;
        std::int64_t firstOffset;
    };
    // A window keeps the fixes at both ends, so d seconds at one fix a second give d + 1
    // positions. Start 10 with duration 20 covers 17939 to 17959, which is 21.
    const Case cases[] = {
        {{}, 3, 0},                                       // the movie's own 2 s, both ends kept
        {{"--start", "10", "--duration", "20"}, 21, 10},  // 04:58:59 … 04:59:19
        {{"--start", "100"}, 0, 0},                       // past the fixes: a log, but an empty list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<std::string> args = {"gps", movie.string()};
        args.insert(args.end(), c.window.begin(), c.window.end());
        run = ostrel(args);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(run.json["hasGPS"].toBool());
        const QJsonArray positions = run.json["positions"].toArray();
        ASSERT_TRUE(run.json["positions"].isArray());
        ASSERT_EQ(positions.size(), c.count);
        // With no positions the speeds must be 0, not the result of a division by no time. Leaving
        // here also keeps front() and back() off an empty list.
        if (positions.isEmpty()) {
            EXPECT_EQ(run.json["averageKmh"].toDouble(-1), 0.0);
            EXPECT_EQ(run.json["maxKmh"].toDouble(-1), 0.0);
            continue;
        }

        // The printed positions are turned back into the library's own type, so its distance
        // functions can be run on exactly what the tool reported and compared with the tool's
        // totals.
        ZAVGPSPositionList list;
        double maxKnots = 0;
        for (const auto& value : positions) {
            const QJsonObject p = value.toObject();
            ZAVGPSPosition position;
            position.timeInSecond = p["time"].toInteger();
            position.latitude = p["latitude"].toDouble();
            position.longtitude = p["longitude"].toDouble();
            position.meterKnot = p["knots"].toDouble();
            maxKnots = std::max(maxKnots, position.meterKnot);
            list.push_back(position);
        }
        EXPECT_EQ(list.front().timeInSecond, kT0 + c.firstOffset);
        EXPECT_EQ(list.back().timeInSecond, list.front().timeInSecond + c.count - 1);
        // 35°19.9048' N 136°40.2631' E in arc-minutes, as the capture's first valid fix says.
        EXPECT_NEAR(list.front().latitude, 35 * 60 + 19.9, 0.2);
        // 136 * 60 + 40.3 is 8200.3. A longitude left in the log's degree-and-minute digits,
        // 13640.26, would miss by thousands.
        EXPECT_NEAR(list.front().longtitude, 136 * 60 + 40.3, 0.2);

        const double totalKm = ZAVGPSPosition::totalKms(list);
        EXPECT_GT(totalKm, 0.0);
        EXPECT_DOUBLE_EQ(run.json["totalKm"].toDouble(), totalKm);
        EXPECT_DOUBLE_EQ(run.json["totalMiles"].toDouble(), ZAVGPSPosition::totalMiles(list));
        // The time runs from the first fix to the last, one second less than the count: 3 fixes
        // span 2 s, or 2 / 3600 h.
        const double hours = (c.count - 1) / 3600.0;
        EXPECT_DOUBLE_EQ(run.json["averageKmh"].toDouble(), totalKm / hours);
        EXPECT_DOUBLE_EQ(run.json["averageMph"].toDouble(), ZAVGPSPosition::totalMiles(list) / hours);
        // The tolerance leaves room for a factor that goes through miles: the one used in the zone
        // test below comes to about 1.8519993 km/h per knot instead of 1.852.
        EXPECT_NEAR(run.json["maxKmh"].toDouble(), maxKnots * 1.852, 1e-3);
    }
}

TEST(GpsCommand, FindsAnotherLogOfTheFolderByTheRecordingDate) {
    const auto movie = movieWithRealLog("cli-gps-search", "track.log");
    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x800, movie.string()));
    // The log's name does not match the movie's, so only its header date can lead to it. Four
    // seconds is longer than the 2 s movie, and 5 positions show that the window is not cut to the
    // movie's length.
    auto run = ostrel({"gps", movie.string(), "--duration", "4"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.json["hasGPS"].toBool());
    EXPECT_EQ(run.json["positions"].toArray().size(), 5);

    // A later multi-view tag is stored beside the GPS track, which still counts.
    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x880, movie.string()));
    EXPECT_TRUE(ostrel({"gps", movie.string()}).json["hasGPS"].toBool());

    // 0x880 alone is a multi-view tag, not a GPS track.
    const auto other = movie.parent_path() / "CLIP0002.MP4";
    // The copy has the same date and lies beside the same log, so only its tag can make the result
    // differ. 0x880 contains the bit of 0x800, so a plain mask test would wrongly report GPS here.
    fs::copy_file(movie, other);
    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x880, other.string()));
    run = ostrel({"gps", other.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(run.json["hasGPS"].toBool());
}

TEST(GpsCommand, MoviesWithoutADateOrUnreadableAndUsageErrors) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.width = 160;
    spec.height = 120;
    spec.audio = false;
    auto run = ostrel({"gps", fixtures::makeMovie(spec).string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(run.json["hasGPS"].toBool());
    EXPECT_TRUE(run.json["displayDate"].isNull());
    EXPECT_TRUE(run.json["timeZoneMinutes"].isNull());

    const auto dir = fixtures::scratchDir("cli-gps-bad");
    std::ofstream(dir / "notes.MP4") << "not a movie";
    EXPECT_EQ(ostrel({"gps", (dir / "notes.MP4").string()}).status, 1);
    EXPECT_EQ(ostrel({"gps", (dir / "missing.MP4").string()}).status, 1);
    EXPECT_EQ(ostrel({"gps", dir.string()}).status, 1);

    // None of these may get as far as opening a.mp4: a file that cannot be read ends with 1, as
    // above, while a usage error ends with 2.
    const std::vector<std::vector<std::string>> usage = {
        {"gps"},
        {"gps", "a.mp4", "b.mp4"},
        {"gps", "a.mp4", "--start", "-1"},
        {"gps", "a.mp4", "--duration", "x"},
        {"gps", "a.mp4", "--start"},
        {"gps", "a.mp4", "--speed", "2"},
    };
    for (const auto& args : usage) EXPECT_EQ(ostrel(args).status, 2) << args.back();
}

TEST(GpsCommand, TheCameraZoneIsReportedWhileTheLogIsMatchedInUTC) {
    // Crafted movies of 3 s recorded at 2024-01-01 00:00:00 UTC; the log holds a run keyed by that
    // instant and one keyed by the camera's wall clock an hour earlier, which must not be taken.
    const auto dir = fixtures::scratchDir("cli-gps-zone");
    std::ofstream(dir / "track.log", std::ios::binary)
        << "@Veskgps/1/CAM/20231231230000/\n"
        << "$GPRMC,230000,A,1000.0000,S,02000.0000,W,001.0,0.0,311223,,*00\n"
        << "@Veskgps/1/CAM/20240101000000/\n"
        << "$GPRMC,000000,A,4807.5000,N,01131.0000,E,022.4,084.4,010124,,*00\n"
        << "$GPRMC,000001,A,4807.5100,N,01131.0000,E,022.4,084.4,010124,,*00\n"
        << "$GPRMC,000002,A,4807.5200,N,01131.0000,E,022.4,084.4,010124,,*00\n"
        << "$GPRMC,000003,A,4807.5300,N,01131.0000,E,022.4,084.4,010124,,*00\n"
        << "$GPRMC,000004,A,4807.5400,N,01131.0000,E,022.4,084.4,010124,,*00\n";
    struct Case {
        const char* name;
        std::vector<fixtures::MtdtEntry> mtdt;
        std::uint64_t creationTime;
        int zoneMinutes;  // -1000: null
        const char* displayDate;
        int count;
    };
    // The creation times count seconds from 1904: 3786912000 less 2082844800 is 1704067200 in Unix
    // time, the start of 2024. A value of 1000 falls in 1904 and gives no date. Entry 11 holds the
    // zone in minutes, and without it the zone is 0. The count of -1 is not compared, because that
    // case leaves the loop early.
    const Case cases[] = {
        {"zone.MP4", {{3, 0}, {11, -60}}, 3786912000, -60, "2024-01-01T00:00:00Z", 4},
        {"nozone.MP4", {}, 3786912000, 0, "2024-01-01T00:00:00Z", 4},
        {"before1970.MP4", {{11, 120}}, 1000, -1000, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::CraftedMovieSpec spec;
        spec.uuid = !c.mtdt.empty();
        spec.mtdt = c.mtdt;
        spec.creationTime = c.creationTime;
        const auto movie = dir / c.name;
        fixtures::writeCraftedMovie(movie, fixtures::craftMovie(spec));
        // The movie without a date is tagged too, so its missing GPS comes from the date and not
        // from the tag.
        ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x800, movie.string()));

        const auto run = ostrel({"gps", movie.string()});
        ASSERT_EQ(run.status, 0) << run.out;
        if (c.zoneMinutes == -1000) {
            EXPECT_TRUE(run.json["timeZoneMinutes"].isNull());
            EXPECT_TRUE(run.json["displayDate"].isNull());
            EXPECT_FALSE(run.json["hasGPS"].toBool());  // no date, so no log is looked for
            continue;
        }
        EXPECT_EQ(run.json["timeZoneMinutes"].toInt(-1000), c.zoneMinutes);
        EXPECT_EQ(run.json["displayDate"].toString(), c.displayDate);
        EXPECT_TRUE(run.json["hasGPS"].toBool());
        const QJsonArray positions = run.json["positions"].toArray();
        // The log has five fixes from 00:00:00 on, and a 3 s movie takes those at 0, 1, 2 and 3.
        ASSERT_EQ(positions.size(), c.count);
        EXPECT_EQ(positions.first().toObject()["time"].toInteger(), 0);
        // 4807.5000 reads as 48 degrees 7.5 minutes, so 2887.5 arc-minutes. The run keyed by the
        // wall clock lies at 10 degrees south and would fail here.
        EXPECT_DOUBLE_EQ(positions.first().toObject()["latitude"].toDouble(), 48 * 60 + 7.5);
        EXPECT_NEAR(positions.last().toObject()["latitude"].toDouble(), 48 * 60 + 7.53, 1e-9);
        EXPECT_NEAR(run.json["maxKmh"].toDouble(), 22.4 * 1.1507790088653564 * 1.609344, 1e-4);
    }
}

namespace {
// The picture of a still or of a movie at `seconds`, scaled to 160 x 90, as 8-bit grey bytes.
std::string greyPicture(const fs::path& file, double seconds) {
    std::string out;
    EXPECT_EQ(fixtures::run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", file.string(), "-frames:v",
                             "1", "-vf", "scale=160:90", "-pix_fmt", "gray", "-f", "rawvideo", "-"},
                            &out),
              0);
    // One byte a pixel makes 14400 bytes. A short or empty picture is recorded as a failure but
    // still returned, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(out.size(), 160u * 90u) << file;
    return out;
}

double meanDifference(const std::string& a, const std::string& b) {
    // Pictures of different sizes, or empty ones, count as hugely different, so they cannot pass
    // as equal.
    if (a.size() != b.size() || a.empty()) return 1e9;
    // Bytes are compared as unsigned: where char is signed, 255 would read as -1 and differ from 0
    // by 1 instead of 255.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    return sum / static_cast<double>(a.size());
}

// The exported movie's creation time as ffprobe reads it.
std::string creationTime(const fs::path& movie) {
    std::string out;
    EXPECT_EQ(fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                             "default=nw=1:nk=1", movie.string()},
                            &out),
              0);
    return out;
}
}  // namespace

// A movie given to render and export by its bare file name, from inside its folder, still finds its log and its
// folder table: the still and the exported movie are the ones the absolute path gives (overlays and title drawn,
// unlike with --no-gps), and the export is stamped with the recording's date, not with the time of the export.
TEST(OstrelBareName, RenderAndExportKeepTheOverlaysTitleAndDate) {
    const auto movie = movieWithRealLog("cli-bare-name", "CLIP0001.LOG");
    const fs::path dir = movie.parent_path();
    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x800, movie.string()));
    struct Case {
        const char* name;
        bool bare, noGPS;
    } cases[] = {{"absolute", false, false}, {"bare", true, false}, {"nogps", false, true}};
    std::map<std::string, std::string> stills, frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string given = c.bare ? movie.filename().string() : movie.string();
        const fs::path png = dir / (std::string(c.name) + ".png"), out = dir / c.name;
        fs::create_directories(out);
        // Run from inside the folder; the bare run also names its outputs relative to it.
        auto inFolder = [&](std::vector<std::string> args) {
            if (c.noGPS) args.push_back("--no-gps");
            // env changes the folder for the child alone, so relative names resolve against the
            // movie's folder while the test process stays where it is.
            args.insert(args.begin(), {"-C", dir.string(), OSTREL_TOOL});
            return runProgram("/usr/bin/env", args);
        };
        const std::string pngArg = c.bare ? png.filename().string() : png.string();
        const std::string outArg = c.bare ? out.filename().string() : out.string();
        const OstrelRun still = inFolder({"render", "--f", given, "--time", "1", "--title", "Ride", "--out", pngArg});
        ASSERT_EQ(still.status, 0) << still.err;
        // The printed path is absolute even when the output was named relative to the folder.
        EXPECT_EQ(still.out, png.string() + "\n");
        stills[c.name] = greyPicture(png, 0);

        const OstrelRun exported =
            inFolder({"export", "--f", given, "--setting", "2", "--title", "Ride", "--out", outArg});
        ASSERT_EQ(exported.status, 0) << exported.err;
        const fs::path result = exported.out.substr(0, exported.out.find('\n'));
        EXPECT_EQ(result, out / movie.filename());
        // Compares two truths: the recording's date must be there with GPS on and must be absent
        // with --no-gps. Only the start is matched, so whatever follows the seconds does not
        // matter.
        EXPECT_EQ(creationTime(result).rfind("2005-07-27T04:58:49", 0) == 0, !c.noGPS) << creationTime(result);
        frames[c.name] = greyPicture(result, 1);
    }
    // Stills must match exactly. Exported frames have been through a video encoder, so they may
    // differ by half a grey level on average, while missing overlays and title must shift the mean
    // by more than 2.
    EXPECT_EQ(meanDifference(stills["bare"], stills["absolute"]), 0.0);
    EXPECT_GT(meanDifference(stills["bare"], stills["nogps"]), 2.0);
    EXPECT_LT(meanDifference(frames["bare"], frames["absolute"]), 0.5);
    EXPECT_GT(meanDifference(frames["bare"], frames["nogps"]), 2.0);
}
