// Draws each multi-view window as the application shows it and saves the pictures:
//   multiview_screenshots OUT_DIR [FIRST_FRAME.png ...]
// First frames are taken from the images given (e.g. stills of the demo footage), else drawn.
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/layoutchooser/ZAVLayoutWindowController.h"
#include "app/ui/map/ZAVGPSMapWindow.h"
#include "app/ui/sidepanel/ZAVOneMoviePanel.h"
#include "app/ui/sidepanel/ZAVSidePanel.h"
#include "app/ui/startpoint/ZAVAdjustController.h"
#include "app/ui/startpoint/ZAVAdjustSelect.h"
#include "app/ui/themes/ZAVThemePanel.h"
#include "app/ui/themes/ZAVTitleTextField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A stand-alone landscape: the stops at 0.6 and 0.61 lie only about 7 rows apart (432 and 439 of
// 720), which gives a sharp horizon between sky and ground. The hue moves by 30 for each frame. It
// must stay below 360, the limit of fromHsv, so i may be at most 4 (210 + 120 = 330).
QImage drawnFrame(int i) {
    QImage img(1280, 720, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 720);
    g.setColorAt(0, QColor::fromHsv(200 + i * 30, 120, 230));
    g.setColorAt(0.6, QColor::fromHsv(210 + i * 30, 90, 160));
    g.setColorAt(0.61, QColor(70, 90, 60));
    g.setColorAt(1, QColor(40, 50, 35));
    p.fillRect(img.rect(), g);
    return img;
}

// grab() renders the widget and its children into a pixmap, so this works on the offscreen
// platform too. The folder must exist already, because saving a pixmap does not create it.
void save(QWidget& w, const QString& dir, const QString& name) {
    w.grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Applied before the first widget is made, so that every picture shows the application's
    // style.
    ZAVUiStyle::apply(app);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    std::vector<QImage> frames;
    // Argument 1 is the output folder, so the images start at argument 2.
    for (int i = 2; i < argc; ++i)
        frames.push_back(QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_RGB32));
    // Tops the list up to four, the number the largest chooser picture needs. With one image
    // given, drawnFrame supplies 1, 2 and 3; with four or more, it supplies none.
    for (int i = static_cast<int>(frames.size()); i < 4; ++i) frames.push_back(drawnFrame(i));

    // The right panel: side panel over the theme list, GPS list for two movies, a title typed.
    {
        // Each picture has its own block, so its windows are gone before the next are built. The
        // panels made with new belong to this widget and are deleted with it.
        QWidget right;
        right.setFixedSize(243, 760);
        auto* column = new QVBoxLayout(&right);
        column->setContentsMargins(0, 0, 0, 0);
        auto* side = new ZAVSidePanel(&right);
        auto* themes = new ZAVThemePanel(&right);
        column->addWidget(side);
        // The stretch of 1 gives the theme list the height that the side panel leaves over.
        column->addWidget(themes, 1);
        side->setUp({{frames[0], true, false}, {frames[1], false, false}}, true);
        themes->initSelectThemeScrollViewWithNumMovie(2, true);
        // Calls the handler directly, so neither keyboard focus nor a key event is needed.
        themes->keyDownArrow();
        themes->keyDownArrow();
        themes->keyDownArrow();
        themes->titleField()->setText(QStringLiteral("Morning ride"));
        right.show();
        QCoreApplication::processEvents();
        save(right, dir, QStringLiteral("right-panel-gps-themes"));
        // The same widgets serve for the second picture; the events are processed again so that
        // the change reaches the layout before the grab.
        themes->setGPSDisplayOn(false);
        QCoreApplication::processEvents();
        save(right, dir, QStringLiteral("right-panel-no-gps-themes"));
    }
    // One movie without GPS: the one-movie panel in the right panel's place.
    {
        QWidget right;
        right.setFixedSize(243, 760);
        auto* column = new QVBoxLayout(&right);
        column->setContentsMargins(0, 0, 0, 0);
        auto* one = new ZAVOneMoviePanel(&right);
        column->addWidget(one);
        // The reason comes from the trace finder's own description, so the picture follows any
        // change of wording there.
        one->setNoGPSReasons(QStringLiteral("Movie 1: ") +
                             QString::fromUtf8(ZAVGPSTraceFinder::describe(ZAVGPSAbsence::NoLog)));
        right.show();
        QCoreApplication::processEvents();
        save(right, dir, QStringLiteral("right-panel-one-movie"));
    }
    // The track map over a preview picture.
    {
        QLabel area;
        area.setFixedSize(960, 540);
        // Ignoring the aspect ratio fills the area exactly. The drawn 1280 × 720 frames are 16:9
        // like the area and keep their shape; a given image of another shape is stretched.
        area.setPixmap(QPixmap::fromImage(frames[0].scaled(960, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        // Declared after its parent and therefore destroyed before it. In the other order, the
        // parent would try to delete a child that lives on the stack.
        ZAVGPSMapWindow map(&area);
        ZAVGPSPositionList track;
        for (int s = 0; s < 600; ++s) {
            ZAVGPSPosition p;
            // The steady drift added to the waves, about 0.86 in latitude and 0.4 in longitude
            // over the 600 fixes, keeps the track from retracing itself.
            p.latitude = 3600 + 0.25 * std::sin(s / 70.0) + s / 700.0;
            p.longtitude = 8000 + 0.6 * std::sin(s / 110.0) + s / 1500.0;
            p.timeInSecond = 36000 + s;
            track.push_back(p);
        }
        map.setMeterThemeType(0);
        map.setPosList(track);
        map.setCurrentTime(36000 + 260);
        map.updatePlacement(true);
        area.show();
        QCoreApplication::processEvents();
        save(area, dir, QStringLiteral("track-map"));
    }
    // The layout chooser: two movies in picture in picture, then four in direction 6.
    for (int n : {2, 4}) {
        QWidget main;
        main.setFixedSize(1060, 640);
        main.setAutoFillBackground(true);
        QPalette pal = main.palette();
        pal.setColor(QPalette::Window, Qt::black);
        main.setPalette(pal);
        ZAVLayoutWindowController chooser(&main);
        std::vector<ZAVChooserMovie> movies;
        for (int i = 0; i < n; ++i) movies.push_back({frames[size_t(i)], {{1280, 720}, false}, i == 0});
        chooser.initWithMovies(movies);
        chooser.layoutButtonClicked(main.rect(), 0, 0, n == 2 ? 2 : 6, n == 4);
        main.show();
        QCoreApplication::processEvents();
        save(main, dir, n == 2 ? QStringLiteral("layout-chooser-two") : QStringLiteral("layout-chooser-four"));
    }
    // The playback-point dialog, its progress window and the cancel confirmation.
    {
        ZAVAdjustSelect dialog;
        dialog.show();
        QCoreApplication::processEvents();
        save(dialog, dir, QStringLiteral("playback-point-dialog"));
        ZAVAdjustController progress;
        progress.showMatchingSoundProgress();
        progress.updateProgress(0.42f);
        QCoreApplication::processEvents();
        save(progress, dir, QStringLiteral("playback-point-progress"));
        // Has to be queued before cancelAdjustprocess, since it relies on the event loop running
        // during that call. The click on No then answers the confirmation so that the program can
        // go on. If there is no box, no picture is saved.
        QTimer::singleShot(100, [&] {
            if (QMessageBox* box = progress.cancelAlert()) {
                save(*box, dir, QStringLiteral("playback-point-cancel-confirmation"));
                for (auto* b : box->buttons())
                    if (b->text() == QStringLiteral("No")) b->click();
            }
        });
        progress.cancelAdjustprocess();
        progress.closeWithoutAsking();
    }
    return 0;
}
