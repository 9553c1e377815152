/*
 * Runs `ostrel stamp` on movie files and compares their bytes before and after, to prove that only
 * the creation time in the movie header changes. One group of cases covers the 32-bit field, one
 * the 64-bit field, and one the refusals, which must leave the file as it was. The place of the
 * field comes from `ostrel mp4info` for an encoded movie and from the fixture for a crafted one.
 * The stamp works in place, so each test writes to a scratch file of its own.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>

#include "OstrelRun.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

// copy_file without options throws when the target exists, so copies that share a folder need
// different names.
fs::path copyOf(const fs::path& source, const std::string& name) {
    auto path = fixtures::scratchDir("ostrel-stamp") / name;
    fs::copy_file(source, path);
    return path;
}

fs::path realMovie() {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.width = 64;
    spec.height = 48;
    spec.creationTime = "2024-05-01T10:20:30Z";
    return fixtures::makeMovie(spec);
}

// Offsets at which two files differ; a length change counts as a difference at the shorter length.
std::vector<std::size_t> differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) at.push_back(i);
    }
    // Both tests accept differences only inside the field, so a file that grew fails too: sizes
    // 100 and 104 give offset 100, which lies past the field.
    if (a.size() != b.size()) at.push_back(std::min(a.size(), b.size()));
    return at;
}

// The position passes through a JSON number, which a double holds exactly up to 2^53. A failed run
// is only recorded, and the caller goes on with whatever was read.
std::uint64_t movieHeaderPosition(const fs::path& movie) {
    const OstrelRun r = runOstrel({"mp4info", movie.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return static_cast<std::uint64_t>(r.json()["movieHeaderPosition"].toDouble());
}

}  // namespace

TEST(OstrelStamp, WritesOnlyTheCreationTimeBytesAndIsIdempotent) {
    struct Case {
        const char* date;
        std::vector<std::uint8_t> field;  // the big-endian seconds since 1904 written
    } cases[] = {
        {"1970-01-01 00:00:00", {0x7C, 0x25, 0xB0, 0x80}},
        {"2022-01-02 03:04:05", {0xDD, 0xF6, 0xC6, 0xA5}},
        // The ISO form the other subcommands print, in UTC or with an offset: the same instant.
        {"2022-01-02T03:04:05Z", {0xDD, 0xF6, 0xC6, 0xA5}},
        {"2022-01-02T05:04:05+02:00", {0xDD, 0xF6, 0xC6, 0xA5}},
        {"2024-02-29 23:59:59", {0xE2, 0x06, 0xCA, 0xFF}},
        {"1904-01-01 00:00:00", {0, 0, 0, 0}},
        {"2040-02-06 06:28:15", {0xFF, 0xFF, 0xFF, 0xFF}},  // the last second the field holds
    };
    const auto source = realMovie();
    const auto original = fixtures::readFile(source);
    // The reported position is that of the header's version byte; version and flags take 4 bytes,
    // and the creation time follows them.
    const std::uint64_t at = movieHeaderPosition(source) + 4;
    int n = 0;
    for (const auto& c : cases) {
        const auto path = copyOf(source, "real" + std::to_string(n++) + ".mp4");
        const OstrelRun r = runOstrel({"stamp", path.string(), c.date});
        ASSERT_EQ(r.status, 0) << c.date << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.date;
        EXPECT_EQ(r.err, "") << c.date;
        const auto once = fixtures::readFile(path);
        // Some bytes of the field may happen to keep their value, so the differences are only
        // bounded here; the next check compares all four bytes.
        for (std::size_t i : differences(original, once)) EXPECT_TRUE(i >= at && i < at + 4) << c.date << " byte " << i;
        EXPECT_EQ(std::vector<std::uint8_t>(once.begin() + at, once.begin() + at + 4), c.field) << c.date;
        // Rebuilt in double because the largest field value does not fit a signed 32-bit int.
        // 2082844800 is the number of seconds from 1904 to 1970, so 7C 25 B0 80 comes out as 0.
        const double since1904 = ((c.field[0] * 256.0 + c.field[1]) * 256.0 + c.field[2]) * 256.0 + c.field[3];
        const double since1970 = since1904 - 2082844800.0;

        const OstrelRun info = runOstrel({"mp4info", path.string()});
        // A time before 1970, here the all-zero field at -2082844800, is reported as null and not
        // as a negative number.
        if (since1970 < 0) {
            EXPECT_TRUE(info.json()["secondsSince1970"].isNull()) << c.date;
        } else {
            EXPECT_EQ(info.json()["secondsSince1970"].toDouble(), since1970) << c.date;
        }

        // Stamping the same date again must give an identical file, which would fail if the
        // command also wrote the current time anywhere.
        ASSERT_EQ(runOstrel({"stamp", path.string(), c.date}).status, 0);
        EXPECT_EQ(fixtures::readFile(path), once) << c.date << ": a second stamp changed the file";
    }
}

// A version 1 header stores its times in 8 bytes, so the permitted range is twice as wide as for
// version 0. The offset comes from the crafted movie and does not depend on what the tool reports.
TEST(OstrelStamp, Version1HeaderTakesTheWholeSixtyFourBitField) {
    fixtures::CraftedMovieSpec spec;
    spec.movieHeaderVersion = 1;
    spec.mediaData = fixtures::CraftedMovieSpec::MediaData::Before;
    const auto movie = fixtures::craftMovie(spec);
    const auto path = fixtures::scratchDir("ostrel-stamp-v1") / "v1.mp4";
    fixtures::writeCraftedMovie(path, movie);
    const auto before = fixtures::readFile(path);

    const OstrelRun r = runOstrel({"stamp", path.string(), "2100-01-01 00:00:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto after = fixtures::readFile(path);
    const std::uint64_t at = movie.movieHeaderPosition + 4;
    for (std::size_t i : differences(before, after)) EXPECT_TRUE(i >= at && i < at + 8) << "byte " << i;
    // 2100-01-01 is 6185289600 seconds after 1904: beyond 32 bits, so the high word changes too.
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + at, after.begin() + at + 8),
              (std::vector<std::uint8_t>{0, 0, 0, 1, 0x70, 0xAC, 0x07, 0x80}));
    // 6185289600 - 2082844800 = 4102444800, so reading back must use the high word too.
    EXPECT_EQ(runOstrel({"mp4info", path.string()}).json()["secondsSince1970"].toDouble(), 4102444800.0);
}

TEST(OstrelStamp, RefusalsLeaveTheFileByteForByte) {
    const auto dir = fixtures::scratchDir("ostrel-stamp-refused");
    const auto movie = copyOf(realMovie(), "movie.mp4");
    // Media data and a file type, but no movie atom at all.
    fixtures::AtomWriter noMoov;
    // The two atoms stand side by side, each closed by its own end(). The date used with this file
    // is valid, so the refusal can come only from its structure.
    noMoov.begin("ftyp").fourcc("isom").u32(0).end().begin("mdat").zeros(64).end();
    const auto noMoovPath = dir / "no-moov.mp4";
    fixtures::writeFileAtomically(noMoovPath, noMoov.data());

    // Status 1 means that the date was understood but could not be stored in this file; status 2
    // means that the text itself was not accepted. The forms are strict: two-digit fields, real
    // calendar days, no second 60, no sign in the year, and a zone with the T form but not with
    // the space form.
    struct Case {
        fs::path file;
        const char* date;
        int status;
    } cases[] = {
        {noMoovPath, "2022-01-02 03:04:05", 1},
        {movie, "2040-02-06 06:28:16", 1},  // one second past what the version-0 field holds
        {movie, "1903-12-31 23:59:59", 1},
        {movie, "2022-02-30 00:00:00", 2},
        {movie, "2022-01-02T03:04:05", 2},  // an ISO time must say its zone
        {movie, "2022-01-02T03:04:05+2:00", 2},
        {movie, "2022-1-2 03:04:05", 2},
        {movie, "2022-01-02 03:04:05Z", 2},
        {movie, "2022-01-02 24:00:00", 2},
        {movie, "2022-01-02 03:04:60", 2},
        {movie, "+022-01-02 03:04:05", 2},
        {movie, "", 2},
    };
    for (const auto& c : cases) {
        // The cases share one movie, so its bytes are read again before each run and a change is
        // blamed on the case that made it.
        const auto before = fixtures::readFile(c.file);
        const OstrelRun r = runOstrel({"stamp", c.file.string(), c.date});
        EXPECT_EQ(r.status, c.status) << c.date << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.date;
        if (c.status == 1) {
            EXPECT_EQ(r.err.rfind("ostrel: ", 0), 0u) << r.err;
            // A status 1 refusal is a single line of message, without the usage text that status 2
            // brings.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_NE(r.err.find("usage: ostrel stamp FILE"), std::string::npos) << r.err;
        }
        EXPECT_EQ(fixtures::readFile(c.file), before) << c.file << " " << c.date << ": changed by a refused stamp";
    }
    const OstrelRun missing = runOstrel({"stamp", (dir / "none.mp4").string(), "2022-01-02 03:04:05"});
    EXPECT_EQ(missing.status, 1) << missing.err;
    // The path must still be absent afterwards, since opening a file for writing could have
    // created it.
    EXPECT_FALSE(fs::exists(dir / "none.mp4")) << "a refused stamp created the file";
}
