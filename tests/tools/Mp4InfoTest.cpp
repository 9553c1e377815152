/*
 * Runs the tool's mp4info command on movie files and checks its exit status, its line on standard
 * error and the JSON it prints. Three kinds of input are used: movies from the fixture encoder,
 * whose dates are compared with ffprobe; movies crafted atom by atom, whose byte positions and
 * header values are known beforehand; and damaged, empty or absent files. Each test builds its
 * input in a fixture folder, runs the tool through runOstrel and reads the result from the
 * returned OstrelRun. The helpers hold the two contracts the tests share: the key set that is
 * printed on success and failure alike, and the shape of a failed run. The last test also runs
 * stamp on a damaged movie and checks that its bytes stay as they were.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "OstrelRun.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

// The order matters here: expectKeys hands this list to expectKeysInOrder, so a key added to the
// command's output must go in at the place where it is printed.
const QStringList kKeys = {"parsed",
                           "majorBrand",
                           "movieFound",
                           "mediaDataBeforeMovie",
                           "creationTime",
                           "secondsSince1970",
                           "timeZoneMinutes",
                           "moviePosition",
                           "movieHeaderPosition",
                           "timeZonePosition",
                           "tracks"};
// Unlike kKeys, this list is sorted before it is compared, so its order has no effect on the
// result.
const QStringList kTrackKeys = {"handler",   "trackId",       "duration",     "width", "height",    "matrix",
                                "timeScale", "mediaDuration", "timeToSample", "codec", "frameRate", "rotation"};

// The keys are exactly the listed ones, in the listed order in the printed text.
void expectKeys(const OstrelRun& r, const QJsonObject& o) {
    expectKeysInOrder(r, o, kKeys);
    for (const auto& t : o["tracks"].toArray()) {
        // QJsonObject::keys() returns the keys sorted, so the expected list is sorted too.
        // Comparing whole lists catches an extra key as well as a missing one.
        QStringList keys = kTrackKeys;
        keys.sort();
        EXPECT_EQ(t.toObject().keys(), keys);
    }
}

// ffprobe's creation time in seconds since 1970, or -1 when it shows none.
long long ffprobeSeconds(const fs::path& movie) {
    std::string out;
    fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                   "default=noprint_wrappers=1:nokey=1", movie.string()},
                  &out);
    // A date and time such as 2021-05-06T07:08:09 takes 19 characters, so anything shorter,
    // including the empty output for a movie without the tag, counts as no date.
    if (out.size() < 19) return -1;
    std::tm tm{};
    if (!strptime(out.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return -1;
    // timegm reads the fields as UTC. mktime would apply the machine's own time zone and make the
    // expected value depend on where the test runs.
    return static_cast<long long>(timegm(&tm));
}

fs::path writeCrafted(const std::string& name, const fixtures::CraftedMovie& movie) {
    auto path = fixtures::scratchDir("mp4info") / name;
    fixtures::writeCraftedMovie(path, movie);
    return path;
}

// The failure contract: exit 1, the JSON all the same, one "ostrel: " line on standard error.
void expectFailure(const OstrelRun& r, const std::string& what) {
    EXPECT_EQ(r.status, 1) << what;
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // check.
    EXPECT_EQ(r.err.rfind("ostrel: ", 0), 0u) << what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
    const QJsonObject o = r.json();
    expectKeys(r, o);
    EXPECT_EQ(o["parsed"], false) << what;
    // A key that is absent gives an undefined value, for which isNull() is false, so the command
    // has to print an explicit null.
    EXPECT_TRUE(o["creationTime"].isNull()) << what;
    EXPECT_TRUE(o["movieHeaderPosition"].isNull()) << what;
}

}  // namespace

TEST(OstrelMp4Info, RealMoviesAgreeWithFfprobe) {
    struct Case {
        const char* name;
        std::optional<std::string> creationTime;
        int rotation;
    } cases[] = {
        {"dated", "2021-05-06T07:08:09Z", 0},
        {"undated", std::nullopt, 0},
        {"rotated", "2030-12-31T23:59:59Z", 90},
        {"upside down", "2030-12-31T23:59:59Z", 180},
    };
    // The cases cover a movie with a date, one without, and two rotations. The undated one makes
    // ffprobeSeconds return -1 and so takes the null branch below.
    for (const auto& c : cases) {
        fixtures::MovieSpec spec;
        spec.seconds = 1;
        spec.width = 64;
        spec.height = 48;
        spec.creationTime = c.creationTime;
        spec.rotationDegrees = c.rotation;
        const auto movie = fixtures::makeMovie(spec);
        const OstrelRun r = runOstrel({"mp4info", movie.string()});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        const QJsonObject o = r.json();
        expectKeys(r, o);
        EXPECT_EQ(o["parsed"], true);
        EXPECT_EQ(o["movieFound"], true);
        EXPECT_EQ(o["mediaDataBeforeMovie"], true) << c.name << ": ffmpeg writes moov last";
        EXPECT_EQ(o["majorBrand"], "isom");
        EXPECT_TRUE(o["timeZoneMinutes"].isNull());
        EXPECT_TRUE(o["timeZonePosition"].isNull());
        // The movie header atom lies inside the movie atom, so its position must be the greater
        // one.
        EXPECT_GT(o["movieHeaderPosition"].toDouble(), o["moviePosition"].toDouble());

        const long long probed = ffprobeSeconds(movie);
        if (probed < 0) {
            EXPECT_TRUE(o["secondsSince1970"].isNull()) << c.name;
        } else {
            EXPECT_EQ(o["secondsSince1970"].toDouble(), static_cast<double>(probed)) << c.name;
            // MP4 counts seconds from 1904-01-01, which is 24107 days or 2082844800 s before 1970.
            // For 2021-05-06T07:08:09Z, 1620284889 becomes 3703129689.
            EXPECT_EQ(o["creationTime"].toDouble(), static_cast<double>(probed + 2082844800LL)) << c.name;
        }

        const QJsonArray tracks = o["tracks"].toArray();
        ASSERT_EQ(tracks.size(), 2) << c.name;
        QStringList handlers;
        for (const auto& tv : tracks) {
            const QJsonObject t = tv.toObject();
            handlers << t["handler"].toString();
            // The time-to-sample table adds up to the media duration.
            double sum = 0;
            // Each entry is a pair of sample count and duration per sample, so the products add up
            // to the length of the track in its own time scale.
            for (const auto& e : t["timeToSample"].toArray()) {
                ASSERT_EQ(e.toArray().size(), 2);
                sum += e.toArray()[0].toDouble() * e.toArray()[1].toDouble();
            }
            EXPECT_EQ(sum, t["mediaDuration"].toDouble()) << c.name;
            EXPECT_GT(t["timeScale"].toDouble(), 0);
            const QJsonArray m = t["matrix"].toArray();
            ASSERT_EQ(m.size(), 9);
            // The last matrix element is a 2.30 fixed-point number, so 1.0 is 2 to the 30th, or
            // 1073741824. The elements checked further down are 16.16, where 1.0 is 65536.
            EXPECT_EQ(m[8].toDouble(), 1073741824.0);
            if (t["handler"] == "vide") {
                EXPECT_EQ(t["codec"], "avc1") << c.name;
                EXPECT_EQ(t["frameRate"].toDouble(), 30.0) << c.name;
                // The default of -1 keeps a null or missing rotation from passing as the 0 that
                // unrotated movies expect.
                EXPECT_EQ(t["rotation"].toInt(-1), c.rotation) << c.name;
            } else {
                EXPECT_EQ(t["codec"], "mp4a") << c.name;
                EXPECT_TRUE(t["frameRate"].isNull()) << c.name;
                EXPECT_TRUE(t["rotation"].isNull()) << c.name;
            }
            if (t["handler"] == "vide") {
                EXPECT_EQ(t["width"].toDouble(), 64);
                EXPECT_EQ(t["height"].toDouble(), 48);
                if (c.rotation == 180) {
                    EXPECT_EQ(m[0].toDouble(), -65536.0) << "upside-down matrix";
                    EXPECT_EQ(m[4].toDouble(), -65536.0);
                } else if (c.rotation == 90) {
                    EXPECT_EQ(m[0].toDouble(), 0) << "rotated matrix";
                    // A quarter turn moves the scale off the diagonal. Only the magnitudes are
                    // compared here; the direction of the turn is checked by the rotation key
                    // above.
                    EXPECT_EQ(std::abs(m[1].toDouble()), 65536.0);
                    EXPECT_EQ(std::abs(m[3].toDouble()), 65536.0);
                } else {
                    EXPECT_EQ(m[0].toDouble(), 65536.0);
                    EXPECT_EQ(m[4].toDouble(), 65536.0);
                }
            }
        }
        EXPECT_EQ(handlers, (QStringList{"vide", "soun"})) << c.name;
    }
}

TEST(OstrelMp4Info, CraftedFilesReportZoneBrandAndPositions) {
    using MD = fixtures::CraftedMovieSpec::MediaData;
    {  // moov after 5 GiB of sparse media data with a 64-bit size, camera time zone table
        fixtures::CraftedMovieSpec spec;
        spec.mediaData = MD::BeforeLarge;
        // 5ull << 30 is 5368709120, more than a 32-bit atom size can hold. The ull suffix is
        // needed because the shift would overflow an int.
        spec.mediaDataBytes = 5ull << 30;
        spec.uuid = true;
        // The -60 of the second entry must come back as timeZoneMinutes, so the reader has to get
        // past the first entry and keep the sign.
        spec.mtdt = {{3, 0}, {11, -60}};
        const auto movie = fixtures::craftMovie(spec);
        const OstrelRun r = runOstrel({"mp4info", writeCrafted("large.mp4", movie).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const QJsonObject o = r.json();
        expectKeys(r, o);
        EXPECT_EQ(o["majorBrand"], "mp42");
        EXPECT_EQ(o["mediaDataBeforeMovie"], true);
        EXPECT_EQ(o["timeZoneMinutes"], -60);
        EXPECT_EQ(o["moviePosition"].toDouble(), static_cast<double>(movie.moviePosition));
        // Checks the fixture itself: unless moov lies beyond 4 GiB, a reader that cuts positions
        // to 32 bits would still pass the comparison above.
        EXPECT_GT(movie.moviePosition, 0xFFFFFFFFull);
        EXPECT_EQ(o["movieHeaderPosition"].toDouble(), static_cast<double>(movie.movieHeaderPosition));
        EXPECT_EQ(o["timeZonePosition"].toDouble(), static_cast<double>(movie.timeZonePosition));
        // The spec sets no creation time, so this is the fixture's default: less 2082844800 it is
        // 1704067200, which is 2024-01-01 00:00 UTC.
        EXPECT_EQ(o["creationTime"].toDouble(), 3786912000.0);
        EXPECT_EQ(o["secondsSince1970"].toDouble(), 3786912000.0 - 2082844800.0);
        ASSERT_EQ(o["tracks"].toArray().size(), 1);
        const QJsonObject t = o["tracks"].toArray()[0].toObject();
        EXPECT_EQ(t["timeToSample"].toArray(), (QJsonArray{QJsonArray{90, 1000}}));
        EXPECT_EQ(t["trackId"], 1);
        EXPECT_EQ(t["duration"], 3000);
    }
    {  // version-1 header beyond 32 bits, no ftyp, an unknown handler, no time zone in the table
        fixtures::CraftedMovieSpec spec;
        spec.majorBrand = std::nullopt;
        spec.movieHeaderVersion = 1;
        // The value exceeds 4294967295, so it needs the 64-bit time fields of a version-1 header.
        // Less 2082844800 it gives the 4102444800 expected below.
        spec.creationTime = 6185289600;  // 2100-01-01
        spec.uuid = true;
        spec.mtdt = {{4, 0}};
        spec.tracks[0].handler = "text";
        const OstrelRun r = runOstrel({"mp4info", writeCrafted("v1.mp4", fixtures::craftMovie(spec)).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const QJsonObject o = r.json();
        EXPECT_TRUE(o["majorBrand"].isNull());
        EXPECT_EQ(o["mediaDataBeforeMovie"], false);
        EXPECT_EQ(o["creationTime"].toDouble(), 6185289600.0);
        EXPECT_EQ(o["secondsSince1970"].toDouble(), 4102444800.0);
        EXPECT_TRUE(o["timeZoneMinutes"].isNull());
        EXPECT_TRUE(o["timeZonePosition"].isNull());
        // The table without a time zone ends the movie walk: no tracks.
        EXPECT_EQ(o["tracks"].toArray().size(), 0);
    }
    {  // a creation time before 1970 is no date
        fixtures::CraftedMovieSpec spec;
        // One second before 1970, the nearest value on the wrong side of the limit. The raw
        // creationTime is still reported; only secondsSince1970 becomes null.
        spec.creationTime = 2082844799;
        const OstrelRun r = runOstrel({"mp4info", writeCrafted("old.mp4", fixtures::craftMovie(spec)).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.json()["creationTime"].toDouble(), 2082844799.0);
        EXPECT_TRUE(r.json()["secondsSince1970"].isNull());
    }
}

TEST(OstrelMp4Info, UnreadableInputAnswersParsedFalseWithExit1) {
    const auto dir = fixtures::scratchDir("mp4info-bad");
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    // The truncated case below keeps nine tenths of these bytes. The encoder writes moov last, so
    // the cut never leaves a whole moov.
    const auto real = fixtures::readFile(fixtures::makeMovie(spec));

    fixtures::CraftedMovieSpec zero;
    // An atom of size 0 runs to the end of the file, so the moov written after it counts as media
    // data and is not found.
    zero.mediaData = fixtures::CraftedMovieSpec::MediaData::BeforeSizeZero;
    fixtures::CraftedMovieSpec noHeader;
    noHeader.movieHeaderVersion = -1;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"garbage", fixtures::garbageBytes(4096, 7)},
        {"empty", {}},
        {"truncated", std::vector<std::uint8_t>(real.begin(), real.begin() + real.size() * 9 / 10)},
        {"size-0 mdat", fixtures::craftMovie(zero).bytes()},
        {"no mvhd", fixtures::craftMovie(noHeader).bytes()},
    };
    for (const auto& c : cases) {
        // The case name is also the file name, and the run after the loop opens "size-0 mdat.mp4"
        // again, so that case can't be renamed here alone.
        const auto path = dir / (std::string(c.name) + ".mp4");
        fixtures::writeFileAtomically(path, c.bytes);
        const OstrelRun r = runOstrel({"mp4info", path.string()});
        expectFailure(r, c.name);
        EXPECT_EQ(fixtures::readFile(path), c.bytes) << c.name << ": a source file was changed";
    }
    const OstrelRun zeroRun = runOstrel({"mp4info", (dir / "size-0 mdat.mp4").string()});
    EXPECT_EQ(zeroRun.json()["mediaDataBeforeMovie"], true);
    EXPECT_EQ(zeroRun.json()["movieFound"], false);

    // A file that can't be opened follows the same contract as a damaged one: the full JSON is
    // still printed, with parsed false.
    const OstrelRun missing = runOstrel({"mp4info", (dir / "no such.mp4").string()});
    expectFailure(missing, "missing");
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

// A movie whose file ends in the middle of its movie header (after the fields the reader needs), or whose movie
// atom claims more than the file holds, is a failed parse, and stamp refuses it without touching a byte.
TEST(OstrelMp4Info, MovieCutShortInsideItsHeaderIsAFailedParseAndStampRefusesIt) {
    const auto dir = fixtures::scratchDir("mp4info-cut-mvhd");
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    const auto real = fixtures::readFile(fixtures::makeMovie(spec));
    const std::string text(real.begin(), real.end());
    // Finds the atom's type code; its payload starts 4 bytes further on, which is why the cut
    // below adds 4 before the 60.
    const std::size_t mvhd = text.find("mvhd");
    ASSERT_NE(mvhd, std::string::npos);
    // 60 bytes into the 100-byte payload: creation time, time scale, duration and volume are all there.
    std::vector<std::uint8_t> cut(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(mvhd + 4 + 60));
    const auto path = dir / "cut.mp4";
    fixtures::writeFileAtomically(path, cut);
    const OstrelRun info = runOstrel({"mp4info", path.string()});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.json()["parsed"], false) << info.out;
    // The date given is well formed, and the expected status is 1 rather than the 2 of a usage
    // error, so the refusal is about the movie.
    const OstrelRun stamp = runOstrel({"stamp", path.string(), "2024-05-01 10:20:30"});
    EXPECT_EQ(stamp.status, 1) << stamp.err;
    EXPECT_EQ(fixtures::readFile(path), cut);
}
