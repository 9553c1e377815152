// The GPS overlays of an export: per output frame, the statistics of the GPS movie at the source time
// the picture shows, written into export copies of the theme's layers and the track map, and handed to
// the frame composer as pictures. A picture is drawn again only when what it shows has changed (the
// values move once per whole second of source time), so the overlays cost little beside the encoder.
//
// Threading: built on any thread, then prepare() and imagesAt() are called by the export's writer
// thread only.
#pragma once

#include "app/export/ZAVEditMovieController.h"
#include "app/gps/ZAVGPSOverlayValues.h"
#include "app/gps/ZAVGPSPosition.h"
#include "app/gps/ZAVGPSTrackStatistics.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <memory>
#include <optional>

class ZAVGPSOpenGLView;
class ZAVThemeController;

class ZAVExportGPSOverlays : public ZAVExportOverlaySource {
  public:
    struct Settings {
        std::optional<ZAVGPSPositionList> positions;  // the GPS movie's fixes; nothing when its log had none
        std::int64_t dateTakenInSeconds = 0;          // T0: the GPS movie's date taken as a UTC time of day
        std::optional<QDateTime> displayDate;         // the clock and date start here; nothing: no clock
        QTimeZone timeZone = QTimeZone::utc();        // the GPS movie's zone for the clock and date
        double minDuration = 0;                       // the common duration D, seconds
        double mainSoundDuration = 0;                 // the main sound movie's stretch, seconds
        bool kilometres = true;
        std::int64_t meterThemeType = 0;
        QString title;
    };

    explicit ZAVExportGPSOverlays(Settings settings);
    ~ZAVExportGPSOverlays() override;
    ZAVExportGPSOverlays(const ZAVExportGPSOverlays&) = delete;
    ZAVExportGPSOverlays& operator=(const ZAVExportGPSOverlays&) = delete;

    // Lays the theme out for the render size and layout direction and draws the pictures that never
    // change (average speed, total time, title, the map's markers). gpsOffset: the GPS movie's start point.
    void prepare(QSize renderSize, int layout, double gpsOffset) override;
    // The pictures for timeline second t (the source position of the frame, slow, fast and reverse
    // passes included). Pictures whose value did not change are handed out again as they were.
    void imagesAt(double t, ZAVOverlayImages& out) override;

    // What the last imagesAt() showed, for the command line's checks and the tests.
    struct Shown {
        float speed = -1;  // the velocimeter's value; negative: no fix applies
        QString distance, duration, averageSpeed, totalTime, date, time;
        std::int64_t mapTime = 0;  // the map's instant on the position clock
    };
    const Shown& shown() const { return shown_; }
    // How many pictures have been drawn since prepare(), the unchanging ones included.
    int renderCount() const { return renders_; }

  private:
    void render(ZAVOverlayImages::Kind kind);

    Settings settings_;
    ZAVGPSUnitTexts units_;  // looked up once, on the caller's thread
    int layout_ = 0;
    double gpsOffset_ = 0;
    std::unique_ptr<ZAVThemeController> theme_;
    std::unique_ptr<ZAVGPSOpenGLView> map_;
    ZAVGPSTrackStatistics statistics_;
    ZAVOverlayImages images_;
    Shown shown_;
    bool first_ = true;
    int renders_ = 0;
};
