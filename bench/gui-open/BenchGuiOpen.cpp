// Time to open one of the multi-view windows, cold (a fresh process each run): from creating it to
// its first picture drawn. Prints "<what> wall_ms cpu_ms".
//   bench_gui_open chooser|themes|map
#include "app/ui/layoutchooser/ZAVLayoutWindowController.h"
#include "app/ui/map/ZAVGPSMapWindow.h"
#include "app/ui/themes/ZAVThemePanel.h"
#include "app/ui/themes/ZAVThemeThumbnailArt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// CPU time in milliseconds of the whole process, all threads together, user and system. With
// several threads busy it can grow faster than the wall clock.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A decoded first frame as the content model hands it over.
QImage firstFrame(int i) {
    QImage img(1920, 1080, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor::fromHsv(i * 80, 160, 220));
    g.setColorAt(1, QColor::fromHsv(i * 80 + 40, 200, 90));
    p.fillRect(img.rect(), g);
    return img;
}

// Forces a complete first picture instead of waiting for one. The first processEvents delivers the
// events that show() queued, repaint() then paints before it returns, and the second handles
// whatever the painting itself posted.
void paintNow(QWidget& w) {
    w.show();
    QCoreApplication::processEvents();
    w.repaint();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this while the application object is built, so it has to be set first. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* what = argc > 1 ? argv[1] : "themes";
    QWidget main;
    main.resize(1300, 760);
    main.show();
    QCoreApplication::processEvents();
    std::vector<QImage> frames;
    // The frames are drawn and the parent window is shown before the clocks start, so neither
    // counts towards the window's opening time.
    for (int i = 0; i < 4; ++i) frames.push_back(firstFrame(i));

    QElapsedTimer wall;
    const double cpu0 = cpuMs();
    wall.start();
    if (!std::strcmp(what, "chooser")) {
        ZAVLayoutWindowController chooser(&main);
        std::vector<ZAVChooserMovie> movies;
        for (int i = 0; i < 4; ++i) movies.push_back({frames[size_t(i)], {}, true});
        chooser.initWithMovies(movies);
        chooser.layoutButtonClicked(QRect(0, 0, 1060, 760), 0, 0, 6, true);
        paintNow(chooser);
    } else if (!std::strcmp(what, "themes")) {
        ZAVThemePanel panel(&main);
        panel.setGeometry(1060, 0, 240, 760);
        panel.initSelectThemeScrollViewWithNumMovie(2, true);
        // Requests all 32 thumbnails at the panel's own pixel ratio inside the timed part, so that
        // their cost is counted.
        for (int n = 1; n <= 32; ++n) ZAVThemeThumbnailArt::thumbnail(n, panel.devicePixelRatioF());
        paintNow(panel);
    } else {
        ZAVGPSMapWindow map(&main);
        ZAVGPSPositionList track;
        for (int s = 0; s < 3600; ++s) {  // an hour at one fix a second
            ZAVGPSPosition p;
            p.latitude = 3600 + 3 * std::sin(s / 500.0);
            p.longtitude = 8000 + 4 * std::cos(s / 700.0) + s / 1800.0;
            p.timeInSecond = 36000 + s;
            track.push_back(p);
        }
        map.setPosList(track);
        // Halfway along the track, whose fixes run from 36000 to 39599.
        map.setCurrentTime(36000 + 1800);
        map.updatePlacement(true);
        paintNow(map);
    }
    std::printf("%s %.1f %.1f\n", what, wall.nsecsElapsed() / 1e6, cpuMs() - cpu0);
    return 0;
}
