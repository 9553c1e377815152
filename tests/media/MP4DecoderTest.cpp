/*
 * Runs ParseMovie over movies made by ffmpeg, movies crafted atom by atom, and damaged or endless
 * input, then reads the results back through the decoder's accessors. ffprobe is the second
 * opinion for real movies; for crafted ones it is the spec and the positions noted while the bytes
 * were laid out. The file helpers write into one shared scratch directory where cases reuse names,
 * so a case has to parse its file before the next one writes. Failure tests also check that what
 * was gathered before the failure stays bounded.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "MP4Decoder.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;
using fixtures::CraftedMovieSpec;
using MD = CraftedMovieSpec::MediaData;

namespace {

// What the position accessors give for an atom or entry that was not found; 0 would not do, since
// it is a valid file offset.
constexpr std::uint64_t kUnknown = MP4Decoder::kUnknownPosition;

const fs::path& scratch() {
    // A function-local static: the directory is made on first use and then shared by the tests
    // that call this.
    static const fs::path dir = fixtures::scratchDir("mp4decoder");
    return dir;
}

fs::path writeCrafted(const std::string& name, const fixtures::CraftedMovie& m) {
    auto path = scratch() / (name + ".mp4");
    fixtures::writeCraftedMovie(path, m);
    return path;
}

fs::path writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto path = scratch() / (name + ".mp4");
    fixtures::writeFileAtomically(path, bytes);
    return path;
}

// The creation time ffprobe reads, in seconds since 1970, or -1 without one.
long long ffprobeCreationTime(const fs::path& movie) {
    std::string out;
    if (fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                       "default=nw=1:nk=1", movie.string()},
                      &out) != 0 ||
        out.size() < 19) {
        return -1;
    }
    // Zeroed because strptime sets just the fields named in the format. It stops after the
    // seconds, so a trailing fraction and zone letter do not matter.
    std::tm tm{};
    if (!strptime(out.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return -1;
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone of the
    // machine running the test.
    return static_cast<long long>(timegm(&tm));
}

// A decoder with its messages switched off before the first parse, for tests where failures are
// expected or of no interest as text.
struct Quiet : MP4Decoder {
    Quiet() { setDiagnostics(nullptr); }
};

}  // namespace

TEST(MP4Decoder, AgreesWithFfprobeOnRealMovies) {
    // The 2039 date is 2208988799 seconds after 1970, more than a signed 32-bit number holds, and
    // 4291833599 after 1904, just under the unsigned limit of 4294967295. It fails if the field is
    // read as signed.
    struct Case {
        const char* name;
        std::optional<std::string> creationTime;
        bool video, audio;
    } cases[] = {
        {"both", "2024-05-01T10:20:30Z", true, true},
        {"video only", "2001-02-03T04:05:06Z", true, false},
        {"audio only", "2039-12-31T23:59:59Z", false, true},
        {"no creation time", std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        fixtures::MovieSpec spec;
        spec.seconds = 1;
        spec.creationTime = c.creationTime;
        spec.video = c.video;
        spec.audio = c.audio;
        auto movie = fixtures::makeMovie(spec);
        Quiet d;
        ASSERT_TRUE(d.ParseMovie(movie.string())) << c.name;
        EXPECT_TRUE(d.movieFound()) << c.name;
        EXPECT_TRUE(d.mediaDataBeforeMovie()) << c.name;   // ffmpeg writes the movie atom last
        EXPECT_EQ(d.majorBrand(), 0x69736F6Du) << c.name;  // "isom"
        EXPECT_TRUE(d.timeZoneUnknown()) << c.name;
        EXPECT_NE(d.movieHeaderPosition(), kUnknown) << c.name;
        // The header is a child of the movie atom, so its position must lie further into the file.
        EXPECT_GT(d.movieHeaderPosition(), d.movieAtomPosition()) << c.name;

        double since1970 = 0;
        // Without a creation time this is -1, which the branch below does not use.
        const long long probed = ffprobeCreationTime(movie);
        if (c.creationTime) {
            ASSERT_TRUE(d.TimeIntervalSince1970(&since1970)) << c.name;
            EXPECT_EQ(static_cast<long long>(since1970), probed) << c.name;
        } else {
            EXPECT_FALSE(d.TimeIntervalSince1970(&since1970)) << "creation time 0 is before 1970";
            EXPECT_EQ(d.movieHeader()->creationTime, 0u);
        }

        // The two flags add up as integers: 2 with both tracks, 1 with a single one.
        ASSERT_EQ(d.tracks().size(), static_cast<std::size_t>(c.video + c.audio)) << c.name;
        for (const Mp4Track& t : d.tracks()) {
            EXPECT_FALSE(t.timeToSample.empty()) << c.name;
            EXPECT_GT(t.mediaHeader.timeScale, 0u) << c.name;
            if (t.handler == Mp4Track::Video) {
                // The file stores width and height as 16.16 fixed-point numbers; the decoder hands
                // out whole pixels.
                EXPECT_EQ(t.trackHeader.width, 320u);
                EXPECT_EQ(t.trackHeader.height, 240u);
                // Both values mean 1.0: the matrix is 16.16 fixed point except for its last
                // column, which is 2.30. So this is an unrotated, unscaled picture.
                EXPECT_EQ(t.trackHeader.matrix[0], 0x10000);
                EXPECT_EQ(t.trackHeader.matrix[8], 0x40000000);
                // The table holds runs of equal durations. Adding up the counts gives 30 however
                // the frames are split into runs.
                std::uint64_t samples = 0;
                for (auto e : t.timeToSample) samples += e.sampleCount;
                EXPECT_EQ(samples, 30u) << "one second at 30 frames per second";
            } else {
                EXPECT_EQ(t.handler, Mp4Track::Sound) << c.name;
                // A sound track counts time in samples, so its time scale equals the sample rate.
                EXPECT_EQ(t.mediaHeader.timeScale, 48000u);
                EXPECT_EQ(t.trackHeader.width, 0u);
            }
        }
    }
}

TEST(MP4Decoder, CraftedLayouts) {
    // The three results are separate: without mvhd the movie atom is found but the parse fails. A
    // size-0 mdat reaches to the end of the file and so swallows the movie atom behind it, which
    // leaves neither found, though the media data still counts as coming first.
    struct Case {
        const char* name;
        CraftedMovieSpec spec;
        bool parsed, movieFound, mediaBefore;
    };
    // Starts from the default spec and applies one edit, so each case shows just what differs from
    // a plain movie.
    auto spec = [](auto edit) {
        CraftedMovieSpec s;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"plain", spec([](auto&) {}), true, true, false},
        {"mdat before", spec([](auto& s) { s.mediaData = MD::Before; }), true, true, true},
        {"mdat after", spec([](auto& s) { s.mediaData = MD::After; }), true, true, false},
        {"5 GiB 64-bit mdat before", spec([](auto& s) {
             s.mediaData = MD::BeforeLarge;
             // 5368709120 bytes, above the 4294967295 a 32-bit atom size can state; the decoder
             // must use the 64-bit size to reach the movie atom behind it.
             s.mediaDataBytes = 5ull << 30;
         }),
         true, true, true},
        {"size-0 mdat before", spec([](auto& s) { s.mediaData = MD::BeforeSizeZero; }), false, false, true},
        {"no mvhd", spec([](auto& s) { s.movieHeaderVersion = -1; }), false, true, false},
        {"no ftyp", spec([](auto& s) { s.majorBrand = std::nullopt; }), true, true, false},
    };
    for (const auto& c : cases) {
        auto movie = fixtures::craftMovie(c.spec);
        auto path = writeCrafted("layout", movie);
        Quiet d;
        EXPECT_EQ(d.ParseMovie(path.string()), c.parsed) << c.name;
        EXPECT_EQ(d.movieFound(), c.movieFound) << c.name;
        EXPECT_EQ(d.mediaDataBeforeMovie(), c.mediaBefore) << c.name;
        EXPECT_EQ(d.majorBrand(), c.spec.majorBrand ? 0x6D703432u : 0u) << c.name;  // "mp42"
        // Known as soon as the atom is found, even if the parse then fails for want of a header;
        // the header's own position below needs the header.
        EXPECT_EQ(d.movieAtomPosition(), c.movieFound ? movie.moviePosition : kUnknown) << c.name;
        EXPECT_EQ(d.movieHeaderPosition(), c.parsed ? movie.movieHeaderPosition : kUnknown) << c.name;
        if (c.parsed) {
            ASSERT_EQ(d.tracks().size(), 1u) << c.name;
            const Mp4Track& t = d.tracks()[0];
            EXPECT_EQ(t.handler, Mp4Track::Video);
            EXPECT_EQ(t.trackHeader.trackId, 1u);
            // Three ways to say three seconds: 3000 at the movie's 1000 units a second, 90000 at
            // the track's 30000, and 90 samples of 1000 units each. Mixing up the two time scales
            // breaks one of them.
            EXPECT_EQ(t.trackHeader.duration, 3000u);
            EXPECT_EQ(t.mediaHeader.timeScale, 30000u);
            EXPECT_EQ(t.mediaHeader.duration, 90000u);
            ASSERT_EQ(t.timeToSample.size(), 1u);
            EXPECT_EQ(t.timeToSample[0].sampleCount, 90u);
            EXPECT_EQ(t.timeToSample[0].sampleDelta, 1000u);
        }
    }
}

TEST(MP4Decoder, CreationTimeBoundaryAndVersion1) {
    // The date is the creation time less 2082844800, and a negative result is refused: 2082844800
    // gives 0, one second less gives no date. The largest version-0 value gives 2212122495.
    struct Case {
        int version;
        std::uint64_t creationTime;
        bool hasDate;
        double since1970;
    } cases[] = {
        {0, 2082844800, true, 0.0},
        {0, 2082844799, false, 0},
        {0, 0xFFFFFFFFu, true, 4294967295.0 - 2082844800},
        {1, 2082844800, true, 0.0},
        {1, 4607971200ull, true, 2525126400.0},  // beyond what 32 bits hold
    };
    for (const auto& c : cases) {
        CraftedMovieSpec s;
        s.movieHeaderVersion = c.version;
        s.creationTime = c.creationTime;
        // Version 1 widens the duration too. 0x100000000 has 1 in its upper half and 0 in its
        // lower, so reading either half alone gives a wrong number.
        s.duration = c.version == 1 ? 0x100000000ull : 3000;
        auto path = writeCrafted("times", fixtures::craftMovie(s));
        Quiet d;
        ASSERT_TRUE(d.ParseMovie(path.string()));
        EXPECT_EQ(d.movieHeader()->version, c.version);
        EXPECT_EQ(d.movieHeader()->creationTime, c.creationTime);
        EXPECT_EQ(d.movieHeader()->modificationTime, s.modificationTime);
        EXPECT_EQ(d.movieHeader()->timeScale, 1000u);
        EXPECT_EQ(d.movieHeader()->duration, s.duration);
        double got = -1;
        EXPECT_EQ(d.TimeIntervalSince1970(&got), c.hasDate) << c.creationTime;
        if (c.hasDate) {
            EXPECT_EQ(got, c.since1970);
        }
        // A null target gives false even when the movie has a date.
        EXPECT_FALSE(d.TimeIntervalSince1970(nullptr));
    }
}

TEST(MP4Decoder, CameraTimeZoneTable) {
    // The first entry of type 11 wins, so 540 is taken and the later 60 ignored. A zone can be
    // negative, which is why absence is an empty optional and not a special number.
    struct Case {
        const char* name;
        bool hasMtdt;
        std::vector<fixtures::MtdtEntry> entries;
        std::optional<int> zone;
        std::size_t tracksRead;  // a search that finds nothing ends the movie walk
    } cases[] = {
        {"first entry, negative", true, {{11, -60}}, -60, 1},
        {"after other entries", true, {{3, 0}, {5, 0}, {11, 540}, {11, 60}}, 540, 1},
        {"no type 11", true, {{3, 0}, {12, 0}}, std::nullopt, 0},
        {"empty table", true, {}, std::nullopt, 0},
        {"uuid without MTDT", false, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        CraftedMovieSpec s;
        s.uuid = true;
        s.uuidHasMtdt = c.hasMtdt;
        s.mtdt = c.entries;
        auto movie = fixtures::craftMovie(s);
        auto path = writeCrafted("zone", movie);
        Quiet d;
        // The parse succeeds even where the search ends the walk before the tracks, because the
        // movie header has been read by then.
        ASSERT_TRUE(d.ParseMovie(path.string())) << c.name;
        EXPECT_EQ(d.tracks().size(), c.tracksRead) << c.name;
        EXPECT_EQ(d.timeZoneUnknown(), !c.zone) << c.name;
        if (c.zone) {
            EXPECT_EQ(d.timeZone(), *c.zone) << c.name;
            EXPECT_EQ(d.timeZonePosition(), movie.timeZonePosition) << c.name;
            auto bytes = fixtures::readFile(path);
            // Reads the zone straight from the file as a signed big-endian pair, to prove the
            // position points at the value itself: -60 is stored as FF C4, which is 65476 until
            // the cast makes it negative.
            EXPECT_EQ(static_cast<std::int16_t>(bytes[d.timeZonePosition()] << 8 | bytes[d.timeZonePosition() + 1]),
                      *c.zone);
        } else {
            EXPECT_EQ(d.timeZonePosition(), kUnknown) << c.name;
        }
    }
}

TEST(MP4Decoder, TruncatedAndGarbageFilesFailWithoutHarm) {
    CraftedMovieSpec s;
    s.mediaData = MD::Before;
    s.uuid = true;
    s.mtdt = {{3, 0}, {11, 120}};
    // A second track beside the default one, so cuts also fall between and inside tracks; hence
    // the limit of 2 below.
    s.tracks.push_back(fixtures::CraftedTrack{});
    s.tracks.back().handler = "soun";
    const auto full = fixtures::craftMovie(s);
    const auto bytes = full.bytes();
    // A file that ends anywhere inside the movie atom (inside its header included) is cut short and fails;
    // only the trailing atoms after it may be missing.
    const std::uint64_t moovEnd =
        full.moviePosition +
        (std::uint64_t{bytes[full.moviePosition]} << 24 | std::uint64_t{bytes[full.moviePosition + 1]} << 16 |
         std::uint64_t{bytes[full.moviePosition + 2]} << 8 | std::uint64_t{bytes[full.moviePosition + 3]});
    // The end is the atom's position plus its 32-bit big-endian size. Bytes must follow it, or the
    // loop would have no cut that should succeed.
    ASSERT_LT(moovEnd, bytes.size());
    // A cut keeps the bytes before it, so a cut at moovEnd holds the whole movie atom and is the
    // first that parses.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto path = writeBytes("cut", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        Quiet d;
        const bool parsed = d.ParseMovie(path.string());
        EXPECT_EQ(parsed, cut >= moovEnd) << "cut at " << cut;
        EXPECT_LE(d.tracks().size(), 2u);
    }
    // Numbered seeds let a failing case be named and run again.
    for (std::uint32_t seed = 1; seed <= 64; ++seed) {
        auto path = writeBytes("garbage", fixtures::garbageBytes(4096, seed));
        Quiet d;
        EXPECT_FALSE(d.ParseMovie(path.string())) << seed;
    }
}

TEST(MP4Decoder, HostileSizesAndCountsEndQuickly) {
    // Wraps the bytes written by fill in a sound ftyp and moov, so the decoder gets as far as the
    // bad child. No mvhd is among them, so the parse has to return false.
    auto moovWith = [](auto fill) {
        fixtures::AtomWriter w;
        w.begin("ftyp").fourcc("isom").u32(0).end();
        w.begin("moov");
        fill(w);
        w.end();
        return w.data();
    };
    // Size 1 promises a 64-bit size that the file does not hold, size 4 is less than the 8-byte
    // atom header, and the largest 64-bit size would wrap round when added to a position.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"size 1 without large size", fixtures::AtomWriter().rawHeader(1, "mdat").data()},
        {"size 4 atom", fixtures::AtomWriter().rawHeader(4, "free").zeros(64).data()},
        {"huge large size", fixtures::AtomWriter().rawHeader(1, "mdat").u64(~0ull).zeros(8).data()},
        {"child larger than its parent", moovWith([](auto& w) { w.rawHeader(0x7FFFFFFF, "trak").zeros(16); })},
        {"stts claims four billion entries", moovWith([](auto& w) {
             w.begin("trak").begin("mdia").begin("minf").begin("stbl").begin("stts").u32(0).u32(0xFFFFFFFF);
             w.u32(1).u32(2).end().end().end().end().end();
         })},
        {"MTDT claims 65535 entries", moovWith([](auto& w) {
             w.begin("uuid").zeros(16).begin("MTDT").u16(0xFFFF).u16(10).u32(3).u32(0).end().end();
         })},
    };
    for (const auto& c : cases) {
        auto path = writeBytes("hostile", c.bytes);
        Quiet d;
        EXPECT_FALSE(d.ParseMovie(path.string())) << c.name;
        // The stts table claims 4294967295 entries but holds one, so what is kept must follow the
        // bytes present and not the claim.
        for (const auto& t : d.tracks()) EXPECT_LE(t.timeToSample.size(), 1u) << c.name;
    }
}

TEST(MP4Decoder, OpeningAndAdoptingPaths) {
    auto dir = fixtures::scratchDir("mp4decoder-open");
    auto missing = (dir / "missing.mp4").string();
    std::FILE* sink = std::tmpfile();
    MP4Decoder d;
    d.setDiagnostics(sink);
    EXPECT_FALSE(d.ParseMovie());  // nothing open
    EXPECT_FALSE(d.ParseMovie(missing));
    EXPECT_FALSE(d.isOpen());
    // A stream has to be repositioned between writing and reading. The first line read is about
    // the missing file, so the earlier call with nothing open wrote no message.
    std::rewind(sink);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, sink), nullptr);
    EXPECT_EQ(std::string(line), "Cannot open movie: " + missing + "\n");
    std::fclose(sink);

    auto good = writeCrafted("good", fixtures::craftMovie({}));
    MP4Decoder opened(good.string());
    EXPECT_TRUE(opened.isOpen());
    EXPECT_TRUE(opened.ParseMovie());  // reads through the handle the constructor opened
    EXPECT_EQ(opened.path(), good.string());
}

// Inputs that once hung the reader: a pipe named like a movie, and 4 GiB of zeros (a size-0 atom that is
// not media data used to be stepped over 8 bytes at a time). Both end at once, unparsed.
TEST(MP4Decoder, APipeOrAZeroFilledFileEndsAtOnce) {
    auto dir = fixtures::scratchDir("mp4decoder-hangs");
    const auto fifo = dir / "x.mp4";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zeros = dir / "zeros.mp4";
    {
        std::FILE* f = std::fopen(zeros.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Each header in this file reads as size 0. Steps of 8 bytes through 4294967296 would
        // number 536870912.
        ASSERT_EQ(::ftruncate(fileno(f), 4ll << 30), 0);  // sparse: no disk space taken
        std::fclose(f);
    }
    for (const auto& path : {fifo, zeros}) {
        // The steady clock does not jump when the system time is set. The limit is wide so that a
        // slow machine passes.
        const auto started = std::chrono::steady_clock::now();
        Quiet d;
        EXPECT_FALSE(d.ParseMovie(path.string())) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << path;
    }
}
