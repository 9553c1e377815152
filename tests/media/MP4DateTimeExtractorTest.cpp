/*
 * Stamps small movies with setDateTaken and compares the files byte by byte before and after. The
 * place of the creation time is found first, by parsing or from the crafted movie's own record,
 * because changes are allowed only inside that field: four bytes in a version-0 header, eight in
 * version 1. A stamped file is then parsed afresh, so writer and reader must agree on the
 * 2082844800 seconds between 1904 and 1970. Refused dates and files must give false and change
 * nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "MP4DateTimeExtractor.h"
#include "MP4Decoder.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

// Offsets at which two equally long files differ.
std::vector<std::size_t> differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Compares the common length only, so a change of size goes unseen here; callers assert equal
    // sizes first.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) at.push_back(i);
    }
    return at;
}

// The stamp goes into this copy, so the source movie stays as it was. copy_file refuses an
// existing target, so a name serves once per scratch directory.
fs::path copyOf(const fs::path& source, const std::string& name) {
    auto path = fixtures::scratchDir("stamp") / name;
    fs::copy_file(source, path);
    return path;
}

std::uint64_t movieHeaderPosition(const fs::path& path) {
    MP4Decoder d;
    d.setDiagnostics(nullptr);
    EXPECT_TRUE(d.ParseMovie(path.string()));
    return d.movieHeaderPosition();
}

}  // namespace

TEST(MP4DateTimeExtractor, ChangesExactlyTheFourCreationTimeBytes) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.creationTime = "2024-05-01T10:20:30Z";
    auto path = copyOf(fixtures::makeMovie(spec), "real.mp4");
    const auto before = fixtures::readFile(path);
    // The position is that of the header's version byte; that byte and three flag bytes come
    // before the creation time, hence 4.
    const std::uint64_t at = movieHeaderPosition(path) + 4;

    ASSERT_TRUE(MP4DateTimeExtractor().setDateTaken(0.0, path.string()));  // 1970-01-01 00:00:00 UTC
    const auto once = fixtures::readFile(path);
    ASSERT_EQ(once.size(), before.size());
    // A byte inside the field may keep its value by chance, so this shows just that nothing
    // outside it changed; the next check pins the field. 1970 is 2082844800 seconds after 1904, or
    // 0x7C25B080 in big-endian order.
    for (std::size_t i : differences(before, once)) EXPECT_TRUE(i >= at && i < at + 4) << "byte " << i;
    EXPECT_EQ(std::vector<std::uint8_t>(once.begin() + at, once.begin() + at + 4),
              (std::vector<std::uint8_t>{0x7C, 0x25, 0xB0, 0x80}));

    ASSERT_TRUE(MP4DateTimeExtractor().setDateTaken(0.0, path.string()));
    EXPECT_EQ(fixtures::readFile(path), once) << "stamping twice is not idempotent";

    // A fraction is dropped; ffprobe and the reader agree on the result.
    ASSERT_TRUE(MP4DateTimeExtractor().setDateTaken(1700000000.75, path.string()));
    MP4Decoder d;
    ASSERT_TRUE(d.ParseMovie(path.string()));
    double since1970 = 0;
    ASSERT_TRUE(d.TimeIntervalSince1970(&since1970));
    EXPECT_EQ(since1970, 1700000000.0);
    std::string probed;
    fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of", "default=nw=1:nk=1",
                   path.string()},
                  &probed);
    EXPECT_EQ(probed.substr(0, 19), "2023-11-14T22:13:20");
}

TEST(MP4DateTimeExtractor, Version1HeaderGetsTheWholeSixtyFourBitField) {
    fixtures::CraftedMovieSpec spec;
    spec.movieHeaderVersion = 1;
    spec.mediaData = fixtures::CraftedMovieSpec::MediaData::Before;
    auto movie = fixtures::craftMovie(spec);
    auto path = fixtures::scratchDir("stamp-v1") / "v1.mp4";
    fixtures::writeCraftedMovie(path, movie);
    const auto before = fixtures::readFile(path);
    const std::uint64_t at = movie.movieHeaderPosition + 4;

    // 2100-01-01 00:00:00 UTC: beyond 32 bits since 1904, so only a 64-bit field can hold it.
    const double date = 4102444800.0;
    ASSERT_TRUE(MP4DateTimeExtractor().setDateTaken(date, path.string()));
    const auto after = fixtures::readFile(path);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i : differences(before, after)) EXPECT_TRUE(i >= at && i < at + 8) << "byte " << i;
    MP4Decoder d;
    ASSERT_TRUE(d.ParseMovie(path.string()));
    // The sum is 6185289600: 1 in the upper four bytes and 1890322304 in the lower, so writing
    // half the field fails here.
    EXPECT_EQ(d.movieHeader()->creationTime, 4102444800ull + 2082844800ull);
    EXPECT_EQ(d.movieHeader()->modificationTime, spec.modificationTime) << "the next field was overwritten";
}

TEST(MP4DateTimeExtractor, RefusalsLeaveTheFileAsItWas) {
    auto dir = fixtures::scratchDir("stamp-refused");
    auto withoutMovie = dir / "nomoov.mp4";
    fixtures::AtomWriter w;
    w.begin("ftyp").fourcc("isom").u32(0).end().begin("mdat").zeros(100).end();
    fixtures::writeFileAtomically(withoutMovie, w.data());
    auto version0 = dir / "v0.mp4";
    fixtures::writeCraftedMovie(version0, fixtures::craftMovie({}));

    // With 2082844800 added, 4102444800 becomes 6185289600, above the 32-bit limit of 4294967295,
    // and -2082844801 becomes -1. The accepted stamp at the end, -2082844800, becomes 0; it comes
    // last because it changes v0.mp4.
    struct Case {
        const char* name;
        fs::path file;
        std::optional<double> date;
    } cases[] = {
        {"no moov", withoutMovie, 0.0},
        {"no date", version0, std::nullopt},
        {"not a number", version0, std::numeric_limits<double>::quiet_NaN()},
        {"after 2040 in a 32-bit field", version0, 4102444800.0},
        {"before 1904", version0, -2082844801.0},
    };
    for (const auto& c : cases) {
        const auto before = fixtures::readFile(c.file);
        EXPECT_FALSE(MP4DateTimeExtractor().setDateTaken(c.date, c.file.string())) << c.name;
        EXPECT_EQ(fixtures::readFile(c.file), before) << c.name;
    }
    EXPECT_FALSE(MP4DateTimeExtractor().setDateTaken(0.0, (dir / "missing.mp4").string()));
    // A refused stamp must not leave a new file behind.
    EXPECT_FALSE(fs::exists(dir / "missing.mp4"));
    // The earliest date a version-0 field holds still stamps.
    EXPECT_TRUE(MP4DateTimeExtractor().setDateTaken(-2082844800.0, version0.string()));
}
