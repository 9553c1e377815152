// The GPS overlays of an export: the values each frame shows for the source time its picture shows, the
// pictures drawn again only when those values change, and end to end through the real tool — a movie
// with a camera log and its host table entry, exported and rendered, the decoded frames probed where the
// layout puts each overlay.
#include "GuiApplication.h"
#include "app/VAQ/VAQHashGenerator.h"
#include "app/VAQ/VAQHashTableXML.h"
#include "app/ZAVUtility.h"
#include "app/export/ZAVExportGPSOverlays.h"
#include "app/gps/ZAVGPSTrackStatistics.h"
#include "app/resources/ZAVLocalization.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kTool = OSTREL_BINARY_DIR "/tools/ostrel/ostrel";

// The recording's start, 10:20:30 UTC, as the movie header and the log header spell it.
const QDateTime kDateTaken(QDate(2024, 5, 1), QTime(10, 20, 30), QTimeZone::utc());
constexpr std::int64_t kT0 = 10 * 3600 + 20 * 60 + 30;

// Slow for two seconds, then faster up to the track's top speed, heading north as fast as the speeds say
// (a knot is a sixtieth of an arc-minute of latitude a minute).
const std::vector<fixtures::GpsFix> kFixes = {{0, 4, 2880.0, 660},
                                              {1, 4, 2880.0 + 4 / 3600.0, 660},
                                              {2, 20, 2880.0 + 24 / 3600.0, 660},
                                              {3, 40, 2880.0 + 64 / 3600.0, 660},
                                              {4, 40, 2880.0 + 104 / 3600.0, 660}};

ZAVGPSPositionList positions() {
    ZAVGPSPositionList list;
    for (const auto& f : kFixes) {
        ZAVGPSPosition p;
        p.latitude = f.latitudeMinutes;
        p.longtitude = f.longitudeMinutes;
        p.timeInSecond = kT0 + f.second;
        p.meterKnot = f.knots;
        list.push_back(p);
    }
    return list;
}

class ExportGPS : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { exporttest::ensureGuiApplication(); }

    static std::unique_ptr<ZAVExportGPSOverlays> overlays(bool kilometres = true, QString title = {}) {
        ZAVExportGPSOverlays::Settings s;
        s.positions = positions();
        s.dateTakenInSeconds = kT0;
        s.displayDate = kDateTaken;
        s.minDuration = 3.0;
        s.mainSoundDuration = 3.0;
        s.kilometres = kilometres;
        s.title = std::move(title);
        return std::make_unique<ZAVExportGPSOverlays>(std::move(s));
    }
};

QString unit(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

TEST_F(ExportGPS, ValuesFollowTheLogAtTheSourceTimeShown) {
    struct Case {
        double t, gpsOffset;
        int fix;  // the fix that applies; -1: past the last one
        const char* duration;
    };
    // Rows in playing order, then the same rows backwards as a reverse pass runs through them.
    const std::vector<Case> cases = {
        {0.0, 0, 0, "00:00:00"},  {0.9, 0, 0, "00:00:01"},   {1.0, 0, 1, "00:00:01"},   {2.5, 0, 2, "00:00:03"},
        {2.99, 0, 2, "00:00:03"}, {0.2, 1.0, 1, "00:00:00"}, {2.0, 2.0, 4, "00:00:02"}, {3.6, 2.0, -1, "00:00:04"},
    };
    const auto list = positions();
    for (bool backwards : {false, true}) {
        for (const double offset : {0.0, 1.0, 2.0}) {
            auto source = overlays();
            source->prepare(QSize(1280, 720), 0, offset);
            ZAVOverlayImages images;
            for (std::size_t k = 0; k < cases.size(); ++k) {
                const Case& c = cases[backwards ? cases.size() - 1 - k : k];
                if (c.gpsOffset != offset) continue;
                SCOPED_TRACE("t " + std::to_string(c.t) + " offset " + std::to_string(offset) +
                             (backwards ? " backwards" : ""));
                source->imagesAt(c.t, images);
                const auto& shown = source->shown();
                const std::int64_t instant = kT0 + static_cast<std::int64_t>(c.t + offset);
                const auto expected = ZAVGPSTrackStatistics::scanValuesAt(list, instant);
                const double kmh =
                    c.fix < 0 ? -1.0 : kFixes[static_cast<std::size_t>(c.fix)].knots * 1.1507790088653564 * 1.609344;
                EXPECT_FLOAT_EQ(shown.speed, static_cast<float>(kmh));
                EXPECT_EQ(shown.distance,
                          QString::asprintf("%.01f ", expected.totalKms) + unit("DISTANCE_KM_UNIT_CPT"));
                EXPECT_EQ(shown.duration, QString::fromLatin1(c.duration));
                EXPECT_EQ(shown.mapTime, instant);
                const QDateTime clock = kDateTaken.addSecs(std::llround(c.t + offset));
                EXPECT_EQ(shown.time, ZAVUtility::timeStringFromDateTaken(clock, QTimeZone::utc()));
                EXPECT_EQ(shown.date, ZAVUtility::dateStringFromDateTaken(clock, QTimeZone::utc()));
            }
        }
    }
}

TEST_F(ExportGPS, MilesChangeEveryUnit) {
    auto source = overlays(false);
    source->prepare(QSize(1920, 1080), 0, 0);
    ZAVOverlayImages images;
    source->imagesAt(3.0, images);
    const auto& shown = source->shown();
    const auto list = positions();
    ZAVGPSTrackStatistics whole;
    whole.setPosList(list, kT0);
    EXPECT_FLOAT_EQ(shown.speed, static_cast<float>(40 * 1.1507790088653564));
    EXPECT_EQ(shown.distance,
              QString::asprintf("%.01f ", ZAVGPSTrackStatistics::scanValuesAt(list, kT0 + 3).totalMiles) +
                  unit("DISTANCE_MILE_UNIT_CPT"));
    EXPECT_EQ(shown.averageSpeed, QString::asprintf("%.01f ", whole.getAverageSpeedMPH()) + unit("SPEED_MPH_UNIT_CPT"));
    EXPECT_EQ(shown.totalTime, QStringLiteral("00:00:03"));
}

TEST_F(ExportGPS, PicturesAreDrawnAgainOnlyWhenTheirValueChanges) {
    auto source = overlays(true, QStringLiteral("Ride"));
    source->prepare(QSize(1280, 720), 0, 0);
    // Average speed, total time, title, and the map's track and markers: once for the whole run.
    EXPECT_EQ(source->renderCount(), 5);
    ZAVOverlayImages a, b, c;
    source->imagesAt(0.1, a);
    const int first = source->renderCount();
    EXPECT_EQ(first, 10);  // the five that follow the instant, for the first frame
    source->imagesAt(0.2, b);
    EXPECT_EQ(source->renderCount(), first);
    for (std::size_t k = 0; k < a.images.size(); ++k) EXPECT_EQ(a.images[k].cacheKey(), b.images[k].cacheKey()) << k;
    // One second on: the same speed keeps its gauge and the few metres keep "0.0 km"; the elapsed time,
    // the clock and the map move on.
    source->imagesAt(1.0, c);
    EXPECT_EQ(source->renderCount(), first + 3);
    EXPECT_EQ(c.images[ZAVOverlayImages::Velocimeter].cacheKey(), a.images[ZAVOverlayImages::Velocimeter].cacheKey());
    EXPECT_EQ(c.images[ZAVOverlayImages::Distance].cacheKey(), a.images[ZAVOverlayImages::Distance].cacheKey());
    EXPECT_NE(c.images[ZAVOverlayImages::DurationTime].cacheKey(), a.images[ZAVOverlayImages::DurationTime].cacheKey());
    EXPECT_NE(c.images[ZAVOverlayImages::MapImage].cacheKey(), a.images[ZAVOverlayImages::MapImage].cacheKey());
    // At the top speed the gauge is drawn again; the pictures that never change are still the first ones.
    ZAVOverlayImages d;
    source->imagesAt(3.0, d);
    EXPECT_NE(d.images[ZAVOverlayImages::Velocimeter].cacheKey(), c.images[ZAVOverlayImages::Velocimeter].cacheKey());
    for (auto kind : {ZAVOverlayImages::AverageSpeed, ZAVOverlayImages::TotalTime, ZAVOverlayImages::Title,
                      ZAVOverlayImages::MapLayer})
        EXPECT_EQ(d.images[kind].cacheKey(), a.images[kind].cacheKey()) << kind;
}

TEST_F(ExportGPS, EachLayoutGetsItsOwnPictures) {
    struct Case {
        int layout;
        QString title;
        bool columns, title_;
    };
    for (const Case& c : {Case{1, QStringLiteral("Ride"), true, true}, Case{0, QString(), false, false},
                          Case{2, QStringLiteral("Ride"), false, true}}) {
        SCOPED_TRACE("layout " + std::to_string(c.layout));
        auto source = overlays(true, c.title);
        source->prepare(QSize(1920, 1080), c.layout, 0);
        ZAVOverlayImages images;
        source->imagesAt(1.5, images);
        const auto& i = images.images;
        EXPECT_EQ(!i[ZAVOverlayImages::Date].isNull(), c.columns);
        EXPECT_EQ(!i[ZAVOverlayImages::Time].isNull(), c.columns);
        EXPECT_EQ(!i[ZAVOverlayImages::DateAndTime].isNull(), !c.columns);
        EXPECT_EQ(!i[ZAVOverlayImages::Title].isNull(), c.title_);
        for (auto kind : {ZAVOverlayImages::Velocimeter, ZAVOverlayImages::AverageSpeed, ZAVOverlayImages::Distance,
                          ZAVOverlayImages::DurationTime, ZAVOverlayImages::TotalTime, ZAVOverlayImages::MapImage,
                          ZAVOverlayImages::MapLayer})
            EXPECT_FALSE(i[kind].isNull()) << kind;
        // The velocimeter spans the row, or its column's 500 units.
        EXPECT_EQ(i[ZAVOverlayImages::Velocimeter].width(), c.columns ? 500 : 1920);
        EXPECT_EQ(i[ZAVOverlayImages::MapImage].size(), QSize(500, 400));
    }
}

// ---- end to end ----

// A 3 s grey movie recorded at kDateTaken, its camera log beside it, marked in the host table as
// having a GPS track (or not).
fs::path gpsMovie(const fs::path& dir, const std::string& name, bool tagged = true,
                  const std::string& recorded = "2024-05-01T10:20:30Z") {
    fixtures::MovieSpec spec;
    spec.seconds = 3.0;
    spec.width = 320;
    spec.height = 180;
    spec.videoSource = "color=c=gray";
    spec.creationTime = recorded;
    const fs::path movie = dir / name;
    fs::copy_file(fixtures::makeMovie(spec), movie, fs::copy_options::overwrite_existing);
    std::string digits;
    for (char c : recorded.substr(0, 19))
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    fixtures::writeGpsLog(dir / (movie.stem().string() + ".LOG"), digits, kFixes);
    if (tagged) {
        EXPECT_TRUE(VAQHashGenerator::getGenerator().addTag(VAQHashTableXML::kGPSTrackBit, movie.string()));
    }
    return movie;
}

// Output frames n of a movie, decoded by ffmpeg.
std::vector<QImage> framesOf(const fs::path& movie, const std::vector<int>& numbers) {
    std::string select;
    for (int n : numbers) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
    const fs::path pattern = movie.string() + ".frame%d.png";
    EXPECT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-vf", "select=" + select,
                                "-vsync", "0", pattern.string()}));
    std::vector<QImage> frames;
    for (std::size_t k = 1; k <= numbers.size(); ++k) {
        const std::string path = movie.string() + ".frame" + std::to_string(k) + ".png";
        frames.emplace_back(QString::fromStdString(path));
        fs::remove(path);
    }
    return frames;
}

// The exported movie's creation time as ffprobe reads it.
std::string creationTime(const fs::path& movie) {
    std::string out;
    EXPECT_EQ(0, fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                                "default=nw=1:nk=1", movie.string()},
                               &out));
    return out;
}

// A rectangle of the 1920 × 1080 reference frame (origin bottom left) in an image's pixels, top-left origin.
QRect place(const QImage& image, double x, double y, double w, double h) {
    const double sx = image.width() / 1920.0, sy = image.height() / 1080.0;
    return QRect(static_cast<int>(x * sx), static_cast<int>(image.height() - (y + h) * sy), static_cast<int>(w * sx),
                 static_cast<int>(h * sy));
}

bool orange(QRgb c) { return qRed(c) > 200 && qGreen(c) > 60 && qGreen(c) < 170 && qBlue(c) < 90; }
bool warm(QRgb c) { return qRed(c) > 200 && qBlue(c) < 120; }

int count(const QImage& image, const QRect& r, bool (*test)(QRgb)) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += test(image.pixel(x, y));
    return n;
}

// Pixels of the rectangle that are not the grey footage.
int notGrey(const QImage& image, const QRect& r) {
    return count(image, r, [](QRgb c) {
        return std::abs(qRed(c) - 128) > 24 || std::abs(qGreen(c) - 128) > 24 || std::abs(qBlue(c) - 128) > 24;
    });
}

// A point of the gauge's ring near its low or its high end (design units of the row velocimeter).
QPoint gaugePoint(const QImage& image, bool highEnd) {
    const double s = image.width() / 1920.0;
    return QPoint(static_cast<int>((highEnd ? 401 : 61) * s), image.height() - static_cast<int>(69 * s));
}

TEST_F(ExportGPS, ALogWithoutFixesForTheMovieShowsNoSpeedAndNoTrack) {
    // The sibling log was found (so the overlays show) but holds no block or no fix for the movie's stretch.
    for (const auto& list :
         {std::optional<ZAVGPSPositionList>(), std::optional<ZAVGPSPositionList>(ZAVGPSPositionList{})}) {
        ZAVExportGPSOverlays::Settings s;
        s.positions = list;
        s.dateTakenInSeconds = kT0;
        s.displayDate = kDateTaken;
        s.minDuration = 3.0;
        s.mainSoundDuration = 3.0;
        ZAVExportGPSOverlays source(s);
        source.prepare(QSize(1920, 1080), 0, 0);
        ZAVOverlayImages images;
        source.imagesAt(1.5, images);
        EXPECT_LT(source.shown().speed, 0);
        EXPECT_EQ(source.shown().distance, QStringLiteral("0.0 ") + unit("DISTANCE_KM_UNIT_CPT"));
        EXPECT_EQ(source.shown().averageSpeed, QStringLiteral("0.0 ") + unit("SPEED_KMH_UNIT_CPT"));
        const QImage& map = images.images[ZAVOverlayImages::MapImage];
        ASSERT_FALSE(map.isNull());
        EXPECT_EQ(count(map.convertToFormat(QImage::Format_ARGB32), map.rect(), [](QRgb c) { return qAlpha(c) != 0; }),
                  0);
    }
}

TEST_F(ExportGPS, ExportedFramesCarryTheOverlaysAndNoGpsLeavesThemOut) {
    const fs::path dir = fixtures::scratchDir("export-gps");
    const fs::path movie = gpsMovie(dir, "RIDE0001.MP4");
    struct Case {
        bool noGPS;
        const char* out;
    };
    for (const Case& c : {Case{false, "with"}, Case{true, "without"}}) {
        SCOPED_TRACE(c.out);
        const fs::path out = dir / c.out;
        fs::create_directories(out);
        std::vector<std::string> argv = {kTool, "export",  "--f",  movie.string(), "--setting",
                                         "2",   "--title", "Ride", "--out",        out.string()};
        if (c.noGPS) argv.push_back("--no-gps");
        std::string printed;
        ASSERT_EQ(0, fixtures::run(argv, &printed)) << printed;
        const fs::path exported = printed.substr(0, printed.find('\n'));
        // At 0.5 s the first fix (4 knots of a 40-knot track), at 2.5 s the third (20 knots).
        const auto frames = framesOf(exported, {15, 75});
        ASSERT_EQ(frames.size(), 2u);
        const QImage& slow = frames[0];
        const QImage& fast = frames[1];
        ASSERT_EQ(slow.size(), QSize(1280, 720));
        const QRect map = place(slow, 1420, 120, 500, 400), title = place(slow, 0, 840, 1200, 200);
        const QRect meter = place(slow, 0, 0, 1920, 317);
        // Stamped with the GPS movie's date taken while its overlays show, else with the time of the export.
        EXPECT_EQ(creationTime(exported).rfind("2024-05-01T10:20:30", 0) == 0, !c.noGPS) << creationTime(exported);
        if (c.noGPS) {
            for (const QImage* f : {&slow, &fast}) {
                EXPECT_EQ(notGrey(*f, map), 0);
                EXPECT_EQ(notGrey(*f, title), 0);
                EXPECT_EQ(notGrey(*f, meter), 0);
            }
            continue;
        }
        // The gauge fills with the speed of the log at the picture's time.
        EXPECT_TRUE(warm(slow.pixel(gaugePoint(slow, false))));
        EXPECT_FALSE(warm(slow.pixel(gaugePoint(slow, true))));
        EXPECT_TRUE(warm(fast.pixel(gaugePoint(fast, false))));
        EXPECT_GT(count(fast, meter, warm), count(slow, meter, warm) + 200);
        // The map's travelled part grows along the track; the title stands where its box is.
        const int travelledSlow = count(slow, map, orange), travelledFast = count(fast, map, orange);
        EXPECT_GT(travelledFast, travelledSlow + 200) << travelledSlow << " " << travelledFast;
        EXPECT_GT(notGrey(slow, title), title.width() * title.height() / 4);
        // Above the meters and left of the map the footage is untouched.
        EXPECT_EQ(notGrey(fast, place(fast, 600, 500, 400, 200)), 0);
    }
}

// Gives a movie whose "moov" comes last (as ffmpeg writes it) the camera's time zone table.
void addCameraTimeZone(const fs::path& movie, std::int16_t minutes) {
    std::vector<std::uint8_t> bytes = fixtures::readFile(movie);
    std::size_t at = 0, moov = std::string::npos;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size =
            (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        if (std::string(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 8) == "moov")
            moov = at;
        if (size < 8) break;
        at += size;
    }
    ASSERT_NE(moov, std::string::npos);
    ASSERT_EQ(at, bytes.size()) << "moov is not the last atom";
    fixtures::CraftedMovieSpec spec;
    spec.uuid = true;
    spec.mtdt = {{11, minutes}};
    // The crafted movie's "uuid" atom, taken whole from its "moov".
    const std::vector<std::uint8_t> crafted = fixtures::craftMovie(spec).bytes();
    const std::string type = "uuid";
    const auto found = std::search(crafted.begin(), crafted.end(), type.begin(), type.end());
    ASSERT_NE(found, crafted.end());
    const auto start = found - 4;
    const std::uint32_t uuidSize = (std::uint32_t{start[0]} << 24) | (start[1] << 16) | (start[2] << 8) | start[3];
    bytes.insert(bytes.end(), start, start + uuidSize);
    const std::uint32_t moovSize = static_cast<std::uint32_t>(bytes.size() - moov);
    for (int i = 0; i < 4; ++i)
        bytes[moov + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(moovSize >> (24 - 8 * i));
    fixtures::writeFileAtomically(movie, bytes);
}

TEST_F(ExportGPS, ADateTheMovieHeaderCannotHoldFailsTheExportAndLeavesNothing) {
    // Recorded at 00:00 UTC on 6 February 2040 by a camera in UTC+14: its wall-clock date, which the
    // export stamps, is past the last second the 32-bit movie header field holds (06:28:15 that day).
    const fs::path dir = fixtures::scratchDir("export-gps-stamp");
    const fs::path movie = gpsMovie(dir, "LATE0001.MP4", false, "2040-02-06T00:00:00Z");
    addCameraTimeZone(movie, 14 * 60);
    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(VAQHashTableXML::kGPSTrackBit, movie.string()));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::string printed;
    EXPECT_EQ(
        1, fixtures::run({kTool, "export", "--f", movie.string(), "--setting", "2", "--out", out.string()}, &printed));
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
}

TEST_F(ExportGPS, TheMovieChosenForGpsGivesTheOverlays) {
    const fs::path dir = fixtures::scratchDir("export-gps-choice");
    const fs::path plain = gpsMovie(dir, "PLAIN001.MP4", false);
    const fs::path ride = gpsMovie(dir, "RIDE0001.MP4");
    struct Case {
        const char* gpsMovie;
        bool overlays;
    };
    for (const Case& c : {Case{"1", false}, Case{"2", true}}) {
        SCOPED_TRACE(std::string("--gps-movie ") + c.gpsMovie);
        const fs::path out = dir / (std::string("out") + c.gpsMovie);
        fs::create_directories(out);
        std::string printed;
        ASSERT_EQ(0, fixtures::run({kTool, "export", "--f", plain.string(), "--f", ride.string(), "--layout", "2",
                                    "--setting", "2", "--gps-movie", c.gpsMovie, "--out", out.string()},
                                   &printed));
        const auto frames = framesOf(printed.substr(0, printed.find('\n')), {75});
        ASSERT_EQ(frames.size(), 1u);
        const QImage& frame = frames[0];
        EXPECT_EQ(count(frame, place(frame, 1420, 120, 500, 400), orange) > 200, c.overlays);
        EXPECT_EQ(count(frame, frame.rect(), orange) > 0, c.overlays);
    }
}

// Pixels of the rectangle where two pictures of the same size differ.
int differing(const QImage& a, const QImage& b, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                 std::abs(qBlue(p) - qBlue(q)) > 24;
        }
    return n;
}

TEST_F(ExportGPS, RenderedStillsPutTheOverlaysWhereEachLayoutSays) {
    const fs::path dir = fixtures::scratchDir("render-gps");
    // The second movie has the log: the overlays follow the first movie that has one.
    const fs::path plain = gpsMovie(dir, "PLAIN001.MP4", false);
    const fs::path ride = gpsMovie(dir, "RIDE0001.MP4");
    auto render = [&](int layout, int theme, const char* time, bool noGPS) {
        const fs::path png =
            dir / ("still-" + std::to_string(layout) + std::to_string(theme) + time + (noGPS ? "-off" : "") + ".png");
        std::vector<std::string> argv = {kTool,      "render",
                                         "--f",      plain.string(),
                                         "--f",      ride.string(),
                                         "--time",   time,
                                         "--out",    png.string(),
                                         "--layout", std::to_string(layout),
                                         "--theme",  std::to_string(theme),
                                         "--title",  "Ride"};
        if (noGPS) argv.push_back("--no-gps");
        std::string printed;
        EXPECT_EQ(0, fixtures::run(argv, &printed)) << printed;
        QImage still(QString::fromStdString(png.string()));
        EXPECT_EQ(still.size(), QSize(1920, 1080));
        return still;
    };
    struct Box {
        double x, y, w, h;  // of the reference frame, origin bottom left
    };
    struct Case {
        int layout;
        Box map, meter, box;  // the map, the velocimeter and the distance box
    };
    const Case cases[] = {{0, {1420, 120, 500, 400}, {0, 0, 1920, 317}, {1426, 0, 320, 120}},
                          {1, {1520, 640, 400, 440}, {0, 0, 500, 317}, {0, 602, 400, 135}},
                          {2, {1420, 120, 500, 400}, {0, 0, 1920, 317}, {1426, 0, 320, 120}}};
    for (const Case& c : cases) {
        const QImage without = render(c.layout, 0, "2.5", true);
        ASSERT_FALSE(without.isNull());
        // Without GPS nothing orange anywhere.
        EXPECT_EQ(count(without, without.rect(), orange), 0);
        auto at = [&](const Box& b) { return place(without, b.x, b.y, b.w, b.h); };
        for (int theme = 0; theme <= 2; ++theme) {
            SCOPED_TRACE("layout " + std::to_string(c.layout) + " theme " + std::to_string(theme));
            const QImage with = render(c.layout, theme, "2.5", false);
            ASSERT_FALSE(with.isNull());
            // The travelled part of the track (up to the third of five fixes) inside the map's rectangle.
            EXPECT_GT(count(with, at(c.map), orange), 300);
            // Each overlay changes its own rectangle; a stretch that none covers stays as it was.
            for (const Box& b : {c.map, c.meter, c.box, Box{0, 840, 1200, 200}}) {
                const QRect r = at(b);
                EXPECT_GT(differing(with, without, r), r.width() * r.height() / 200) << b.x << "," << b.y;
            }
            EXPECT_EQ(differing(with, without, at(Box{600, 500, 400, 200})), 0);
            if (theme != c.layout) continue;
            // Two seconds earlier, at the first fix: the gauge shows the lower speed and nothing is travelled yet.
            const QImage early = render(c.layout, theme, "0.5", false);
            ASSERT_FALSE(early.isNull());
            EXPECT_GT(count(with, at(c.map), orange), count(early, at(c.map), orange) + 300);
            EXPECT_GT(differing(with, early, at(c.meter)), 500);
            if (theme == 0) {
                EXPECT_GT(count(with, at(c.meter), warm), count(early, at(c.meter), warm) + 500);
            }
        }
    }
}

TEST_F(ExportGPS, ATitleTooWideForItsBoxIsAUsageError) {
    const fs::path dir = fixtures::scratchDir("export-gps-title");
    const fs::path movie = gpsMovie(dir, "RIDE0001.MP4");
    const std::string wide(200, 'W');
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {kTool, "export", "--f", movie.string(), "--title", wide, "--out", dir.string()},
             {kTool, "render", "--f", movie.string(), "--time", "1", "--title", wide, "--out",
              (dir / "s.png").string()}}) {
        SCOPED_TRACE(argv[1]);
        EXPECT_EQ(2, fixtures::run(argv));
    }
    // Refused before anything is written: the folder holds the movie, its log and the host table only.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

}  // namespace
