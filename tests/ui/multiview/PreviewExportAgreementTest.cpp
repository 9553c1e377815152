// The preview and the export agree. The real main window with its multi-view parts opens movies whose
// halves have colours of their own (so a mirrored movie shows its halves swapped); for each case the
// choices are made on the window's own controls (theme thumbnail, title field, GPS switch, mirror tick,
// GPS movie cell), the preview area is grabbed at one timeline time and the export made from the same
// choices is decoded at that time. Both pictures are cut into the same grid of cells over the overlay
// theme's frame and each cell named by what most of it shows (which half of which movie, the black
// background, or an overlay): the grids must match, cell for cell, within a small share of edge cells.
// The overlay values of both come from the chosen GPS movie's log.
#include "app/VAQ/VAQHashGenerator.h"
#include "app/VAQ/VAQHashTableXML.h"
#include "app/content/ZAVContents.h"
#include "app/export/ZAVExportGPSOverlays.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/resources/ZAVLocalization.h"
#include "app/session/ZAVController.h"
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/multiview/ZAVMultiViewParts.h"
#include "app/ui/sidepanel/ZAVOneMoviePanel.h"
#include "app/ui/sidepanel/ZAVSelectMirrorView.h"
#include "app/ui/sidepanel/ZAVSidePanel.h"
#include "app/ui/themes/ZAVGPSChoiceRow.h"
#include "app/ui/themes/ZAVSelectThemeImageView.h"
#include "app/ui/themes/ZAVThemePanel.h"
#include "app/ui/themes/ZAVTitleTextField.h"
#include "app/ui/views/ZAVPreviewArea.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/ui/AccessibleNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Left and right half of each movie.
constexpr std::array<std::array<QRgb, 2>, 3> kHalves = {{
    {0xd02828, 0xe0d020},  // movie 1: red | yellow
    {0x2848d0, 0x20c8d0},  // movie 2: blue | cyan
    {0x28b040, 0xc030c0},  // movie 3: green | magenta
}};
constexpr int kBlack = 6, kOverlay = 7, kMixed = 8;
constexpr double kProbeTime = 1.0;
// Constant speeds of the two logs, so the overlays tell which log drives them.
constexpr double kKnots[2] = {10, 40};

// What a pixel shows: a movie's half (movie * 2 + half), the black background, or anything else (the
// overlays' texts, gauges and panels).
int classify(QRgb c) {
    if (qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40) return kBlack;
    for (int m = 0; m < 3; ++m)
        for (int h = 0; h < 2; ++h) {
            const QRgb k = kHalves[static_cast<std::size_t>(m)][static_cast<std::size_t>(h)];
            if (std::abs(qRed(c) - qRed(k)) < 36 && std::abs(qGreen(c) - qGreen(k)) < 36 &&
                std::abs(qBlue(c) - qBlue(k)) < 36)
                return m * 2 + h;
        }
    return kOverlay;
}

// The overlays' texts and lines: light and without colour, which no movie and no edge between two of
// them is.
bool overlayInk(QRgb c) {
    const int lo = std::min({qRed(c), qGreen(c), qBlue(c)}), hi = std::max({qRed(c), qGreen(c), qBlue(c)});
    return lo > 150 && hi - lo < 60;
}

constexpr int kColumns = 48, kRows = 27;

struct Grid {
    std::vector<int> shows;     // the class most of each cell shows; kMixed when none holds 60 %
    std::vector<bool> overlay;  // overlay ink covers at least 2 % of the cell
};

// The cells of `frame` (a rectangle of `image`), row by row.
Grid cells(const QImage& image, const QRect& frame) {
    Grid out;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const int x0 = frame.x() + frame.width() * c / kColumns,
                      x1 = frame.x() + frame.width() * (c + 1) / kColumns;
            const int y0 = frame.y() + frame.height() * r / kRows, y1 = frame.y() + frame.height() * (r + 1) / kRows;
            std::array<int, 8> count{};
            int total = 0, ink = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const QRgb p = image.pixel(x, y);
                    ++count[static_cast<std::size_t>(classify(p))];
                    ink += overlayInk(p);
                    ++total;
                }
            int best = kMixed;
            for (int k = 0; k < 8; ++k)
                if (total > 0 && count[static_cast<std::size_t>(k)] * 10 >= total * 6) best = k;
            out.shows.push_back(best);
            out.overlay.push_back(total > 0 && ink * 50 >= total);
        }
    return out;
}

std::string picture(const Grid& grid) {
    std::string s;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const auto k = static_cast<std::size_t>(r * kColumns + c);
            s += grid.overlay[k] ? '#' : "ryBCgm.o?"[grid.shows[k]];
        }
        s += '\n';
    }
    return s;
}

// A 2 s movie of two coloured halves, recorded at 10:20:30 UTC; with a log, the camera's GPS log of a
// constant speed beside it and the host table's mark.
fs::path movie(const fs::path& dir, int m, std::optional<double> knots) {
    const auto& halves = kHalves[static_cast<std::size_t>(m)];
    const QString picture = QStringLiteral("color=c=0x%1:size=320x180:rate=30:duration=2,"
                                           "drawbox=x=160:y=0:w=160:h=180:color=0x%2:t=fill")
                                .arg(halves[0] & 0xffffff, 6, 16, QLatin1Char('0'))
                                .arg(halves[1] & 0xffffff, 6, 16, QLatin1Char('0'));
    const fs::path path = dir / ("HALF000" + std::to_string(m + 1) + ".MP4");
    EXPECT_EQ(0, fixtures::run({"ffmpeg",
                                "-nostdin",
                                "-y",
                                "-loglevel",
                                "error",
                                "-f",
                                "lavfi",
                                "-i",
                                picture.toStdString(),
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=" + std::to_string(440 + 110 * m) + ":duration=2",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a",
                                "aac",
                                "-metadata",
                                "creation_time=2024-05-01T10:20:30Z",
                                path.string()}));
    if (knots) {
        std::vector<fixtures::GpsFix> fixes;
        for (int s = 0; s <= 3; ++s) fixes.push_back({s, *knots, 2880.0 + *knots * s / 3600.0, 660});
        fixtures::writeGpsLog(dir / (path.stem().string() + ".LOG"), "20240501102030", fixes);
        EXPECT_TRUE(VAQHashGenerator::getGenerator().addTag(VAQHashTableXML::kGPSTrackBit, path.string()));
    }
    return path;
}

// The exported movie's picture at `seconds`, decoded by ffmpeg.
QImage exportedFrame(const fs::path& movie, double seconds) {
    const fs::path png = movie.string() + ".png";
    EXPECT_EQ(0, fixtures::run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", movie.string(),
                                "-frames:v", "1", png.string()}));
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

struct Case {
    const char* name;
    int movies;
    bool gps;           // the GPS switch (the GPS list of themes or the no-GPS list)
    int theme;          // index in the shown list
    int direction;      // the layout that theme gives
    QString title;      // typed into the title field (GPS themes only)
    bool mirrorMovie2;  // the mirror tick of movie 2 as it is to be left
    int gpsMovie;       // the GPS movie cell clicked (GPS themes only)
};

class PreviewExportAgreement : public ::testing::Test {
  protected:
    ZAVMainWindow window;
    ZAVAppDelegate delegate{window};
    ZAVMultiViewParts* parts = nullptr;

    void SetUp() override {
        installMultiViewParts(window);
        parts = window.findChild<ZAVMultiViewParts*>();
        ASSERT_NE(parts, nullptr);
        window.resize(1240, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { delegate.mainController().closePlayers(); }

    ZAVController& session() { return delegate.mainController(); }

    void open(const std::vector<fs::path>& movies) {
        // The movies and their sound as the launch's extraction leaves it.
        std::vector<std::string> paths, sounds;
        for (std::size_t m = 0; m < movies.size(); ++m) {
            paths.push_back(movies[m].string());
            sounds.push_back(fixtures::makeWav({2.0, 48000, 2, "pcm_s16le", 440.0 + 110.0 * static_cast<double>(m),
                                                false, "agreement"})
                                 .string());
        }
        session().contents().setStartTimeInterval(std::nullopt);
        ASSERT_EQ(session().openSynchronizedFileList(paths, sounds), ZAVContents::kContentsBuilt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pictured(); }, 60000)) << "the views show no pictures";
    }
    bool pictured() {
        const auto& views = window.previewArea()->views();
        if (static_cast<int>(views.size()) != session().playerCount() || views.empty()) return false;
        return std::all_of(views.begin(), views.end(), [](ZAVMovieView* v) { return v->hasPicture(); });
    }
};

TEST_F(PreviewExportAgreement, ThreeChoicesOfLayoutThemeTitleMirrorAndGpsMovie) {
    const fs::path dir = fixtures::scratchDir("preview-export-agreement");
    const std::vector<fs::path> two = {movie(dir, 0, kKnots[0]), movie(dir, 1, kKnots[1])};
    const fs::path third = movie(dir, 2, std::nullopt);
    const QString shots = qEnvironmentVariable("OSTREL_AGREEMENT_DIR");  // pictures to look at, when set

    // In this order on one window: the second case changes the theme, the title's switch and the mirror
    // after the first export, so its export shows that the change reached it.
    const std::vector<Case> cases = {
        {"side-by-side-gps-title-mirrored", 2, true, 1, 0, QStringLiteral("Harbour run"), true, 1},
        {"inset-no-gps", 2, false, 2, 2, QString(), false, -1},
        {"three-gps-first-log", 3, true, 2, 3, QStringLiteral("Pier to the lighthouse"), false, 0},
    };
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.movies != opened) {
            std::vector<fs::path> list = two;
            if (c.movies == 3) list.push_back(third);
            open(list);
            opened = c.movies;
        }
        ZAVThemePanel* themes = parts->themePanel();
        ZAVSidePanel* side = parts->sidePanel();
        if (themes->isGPSDisplayOn() != c.gps) QTest::mouseClick(themes->gpsCheckbox(), Qt::LeftButton);
        ASSERT_EQ(themes->isGPSDisplayOn(), c.gps);
        ASSERT_EQ(themes->selection().showsGPSList(), c.gps);
        QTest::mouseClick(themes->thumbnails()[static_cast<std::size_t>(c.theme)], Qt::LeftButton);
        ASSERT_EQ(session().layoutDirection(), c.direction);
        if (c.gps) {
            themes->titleField()->clear();
            QTest::keyClicks(themes->titleField(), c.title);
            ASSERT_TRUE(side->gpsMatrix()->isCellEnabled(c.gpsMovie));
            QTest::mouseClick(side->gpsMatrix()->cell(c.gpsMovie), Qt::LeftButton);
            ASSERT_EQ(session().contents().mainGPSContentIndex(), c.gpsMovie);
        }
        if (c.movies == 2) {
            QCheckBox* tick = side->selectMirrorView(1)->reverseButton();
            if (tick->isChecked() != c.mirrorMovie2) QTest::mouseClick(tick, Qt::LeftButton);
            ASSERT_EQ(session().contents().itemList()[1]->isReverse(), c.mirrorMovie2);
        }

        // The preview at the probe time, its overlays showing that second's values.
        std::vector<std::uint64_t> before;
        for (ZAVMovieView* v : window.previewArea()->views()) before.push_back(v->shownCount());
        session().seekToTime(kProbeTime);
        if (c.gps) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return session().gpsOverlayValues().elapsed == QStringLiteral("00:00:01"); }, 20000))
                << session().gpsOverlayValues().elapsed.toStdString();
        }
        // The seek's pictures reach the views (a seek to where the play head already is may bring none).
        (void)QTest::qWaitFor(
            [&] {
                const auto& views = window.previewArea()->views();
                for (std::size_t k = 0; k < views.size() && k < before.size(); ++k)
                    if (views[k]->shownCount() <= before[k]) return false;
                return true;
            },
            5000);
        QTest::qWait(100);
        ZAVPreviewArea* area = window.previewArea();
        const QImage preview = area->grab().toImage().convertToFormat(QImage::Format_RGB32);

        // The export of what the window chose, made as the window's export makes it.
        ZAVExportChoices choices = delegate.exportChoices();
        EXPECT_EQ(choices.showGPS, c.gps);
        if (c.gps) {
            EXPECT_EQ(choices.title, c.title);
        }
        const fs::path out = dir / c.name;
        fs::remove_all(out);
        fs::create_directories(out);
        choices.outputFolder = out.string();
        choices.exportSetting = 2;
        choices.x264Preset = "ultrafast";
        std::string why;
        auto job = session().prepareExport(choices, &why);
        ASSERT_NE(job, nullptr) << why;
        EXPECT_EQ(job->layout(), c.direction);
        EXPECT_EQ(job->overlaysShown(), c.gps);
        const ZAVExportOutcome outcome = job->run();
        ASSERT_EQ(outcome.result, ZAVExportResult::Success) << outcome.errorText;
        const QImage exported = exportedFrame(outcome.outputFilePath, kProbeTime);
        ASSERT_FALSE(exported.isNull());

        // The export fills its frame with the theme's frame of the preview.
        const Grid seen = cells(preview, area->themeFrame());
        const Grid made = cells(exported, exported.rect());
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            preview.save(shots + "/" + c.name + "-preview.png");
            exported.save(shots + "/" + c.name + "-export.png");
        }
        int compared = 0, differ = 0;
        for (std::size_t k = 0; k < seen.shows.size(); ++k) {
            if (seen.shows[k] == kMixed || made.shows[k] == kMixed) continue;
            ++compared;
            differ += seen.shows[k] != made.shows[k];
        }
        const std::string both = "preview:\n" + picture(seen) + "export:\n" + picture(made);
        EXPECT_GT(compared, kColumns * kRows * 6 / 10) << both;
        EXPECT_LE(differ * 100, compared * 4) << differ << " of " << compared << " cells differ\n" << both;
        // Every movie in its place with its halves the right way round; movie 2 mirrored when ticked.
        for (int m = 0; m < c.movies; ++m) {
            std::vector<int> columns[2];
            for (int k = 0; k < kColumns * kRows; ++k)
                for (int h : {0, 1})
                    if (made.shows[static_cast<std::size_t>(k)] == m * 2 + h) columns[h].push_back(k % kColumns);
            ASSERT_GT(columns[0].size(), 10u) << "movie " << m + 1 << "\n" << both;
            ASSERT_GT(columns[1].size(), 10u) << "movie " << m + 1 << "\n" << both;
            const double mean0 = std::accumulate(columns[0].begin(), columns[0].end(), 0.0) / columns[0].size();
            const double mean1 = std::accumulate(columns[1].begin(), columns[1].end(), 0.0) / columns[1].size();
            EXPECT_EQ(mean0 > mean1, m == 1 && c.mirrorMovie2) << "movie " << m + 1 << "\n" << both;
        }
        // The overlays in the same places: with GPS a good part of the frame, without it none.
        const int overlaySeen = static_cast<int>(std::count(seen.overlay.begin(), seen.overlay.end(), true));
        const int overlayMade = static_cast<int>(std::count(made.overlay.begin(), made.overlay.end(), true));
        int overlayBoth = 0;
        for (std::size_t k = 0; k < seen.overlay.size(); ++k) overlayBoth += seen.overlay[k] && made.overlay[k];
        if (c.gps) {
            EXPECT_GT(overlayMade, 40) << both;
            EXPECT_GE(overlayBoth * 10, std::max(overlaySeen, overlayMade) * 6) << both;
        } else {
            EXPECT_EQ(overlayMade, 0) << both;
            EXPECT_EQ(overlaySeen, 0) << both;
        }
        if (!c.gps) continue;

        // The title: drawn where the theme's title layer stands, in both.
        ZAVThemeController& theme = ZAVThemeController::themeController();
        ASSERT_TRUE(theme.titleLayer);
        EXPECT_EQ(theme.titleLayer->title(), c.title);
        ASSERT_FALSE(theme.titleLayer->hidden());
        const QRectF tf = theme.titleLayer->frame();  // bottom-left origin, in the area's points
        const QRect frame = area->themeFrame();
        const double fx = (tf.x() - frame.x()) / frame.width();
        const double fy = (area->height() - tf.y() - tf.height() - frame.y()) / frame.height();
        const double fw = tf.width() / frame.width(), fh = tf.height() / frame.height();
        auto inTitle = [&](const QImage& image, const QRect& r) {
            const QRect box(r.x() + static_cast<int>(fx * r.width()), r.y() + static_cast<int>(fy * r.height()),
                            static_cast<int>(fw * r.width()), static_cast<int>(fh * r.height()));
            int n = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) n += overlayInk(image.pixel(x, y));
            return box.width() * box.height() > 0 ? double(n) / (box.width() * box.height()) : 0.0;
        };
        const double titleSeen = inTitle(preview, frame), titleMade = inTitle(exported, exported.rect());
        EXPECT_GT(titleSeen, 0.01);
        EXPECT_GT(titleMade, 0.01);
        EXPECT_LT(std::abs(titleSeen - titleMade), std::max(titleSeen, titleMade) / 2) << titleSeen << " " << titleMade;

        // The same values, from the chosen movie's log (a constant speed of its own).
        auto values = session().prepareExport(choices, &why);
        ASSERT_NE(values, nullptr) << why;
        ASSERT_NE(values->overlays(), nullptr);
        values->overlays()->prepare(QSize(1280, 720), c.direction, 0);
        ZAVOverlayImages images;
        values->overlays()->imagesAt(kProbeTime, images);
        const auto& shown = values->overlays()->shown();
        const ZAVGPSOverlayValues& previewValues = session().gpsOverlayValues();
        const double kmh = kKnots[c.gpsMovie] * 1.1507790088653564 * 1.609344;
        EXPECT_NEAR(previewValues.speed, kmh, 0.5);
        EXPECT_NEAR(shown.speed, kmh, 0.5);
        EXPECT_EQ(shown.distance, previewValues.distance);
        EXPECT_EQ(shown.averageSpeed, previewValues.averageSpeed);
        EXPECT_EQ(shown.duration, previewValues.elapsed);
        EXPECT_EQ(shown.totalTime, previewValues.totalTime);
        EXPECT_EQ(shown.time, previewValues.clock);
    }
}

// The same window, its controls read by name from outside.
class MultiViewWindow : public PreviewExportAgreement {};

// With two GPS movies open and the layout chooser over the preview, every control of the window (side
// panel, theme list, chooser) has a name, and none shares it with another.
TEST_F(MultiViewWindow, EveryControlNamedOnceWithTheChooserOpen) {
    const fs::path dir = fixtures::scratchDir("multiview-names");
    open({movie(dir, 0, kKnots[0]), movie(dir, 1, kKnots[1])});
    parts->layoutButtonClicked();
    ASSERT_TRUE(parts->layoutChooser()->isOpen());
    EXPECT_TRUE(accessiblenames::namedOnce(&window));
    parts->layoutChooser()->cancelButtonClicked();
}

// One movie without GPS: the one-movie panel takes the right panel's whole frame in place of the side
// and theme panels, saying why the movie has no overlays. With GPS, or with a second movie, the panels
// are back.
TEST_F(MultiViewWindow, OneMovieWithoutGPSGetsTheOneMoviePanel) {
    const fs::path plain = fixtures::scratchDir("multiview-one-movie-plain");
    const fs::path logged = fixtures::scratchDir("multiview-one-movie-logged");
    const struct {
        const char* name;
        std::vector<fs::path> movies;
        bool oneMoviePanel;
    } cases[] = {
        {"one without GPS", {movie(plain, 0, std::nullopt)}, true},
        {"one with GPS", {movie(logged, 0, kKnots[0])}, false},
        {"two without GPS", {movie(plain, 0, std::nullopt), movie(plain, 1, std::nullopt)}, false},
        {"one without GPS again", {movie(plain, 1, std::nullopt)}, true},
    };
    ZAVOneMoviePanel* panel = parts->oneMoviePanel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.movies);
        EXPECT_EQ(panel->isVisible(), c.oneMoviePanel);
        EXPECT_EQ(parts->themePanel()->isVisible(), !c.oneMoviePanel);
        EXPECT_EQ(parts->sidePanel()->isVisible(), !c.oneMoviePanel);
        if (!c.oneMoviePanel) continue;
        EXPECT_EQ(panel->geometry(), parts->rightPanel()->rect());
        EXPECT_EQ(panel->descriptionLabel()->text(),
                  ZAVLocalization::localizedString(QStringLiteral("EDITDIALOG_DESCRIPTIONABOUTVIDEOWITHTRACKINGINFO")));
        EXPECT_TRUE(panel->reasonsLabel()->isVisible());
        EXPECT_NE(panel->reasonsLabel()->text().indexOf(QStringLiteral("Movie 1")), -1);
        EXPECT_TRUE(accessiblenames::namedOnce(&window));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    // The movies play without a sound server: nothing is heard, nothing waits for one.
    const fs::path home = fixtures::scratchDir("preview-export-agreement-home");
    qputenv("PULSE_SERVER", ("unix:" + (home / "no-sound-server").string()).c_str());
    qputenv("XDG_CONFIG_HOME", (home / "config").string().c_str());
    qputenv("XDG_DATA_HOME", (home / "data").string().c_str());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
