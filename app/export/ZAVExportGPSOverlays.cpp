/*
 * Draws the speed, distance, time, date, title and map pictures laid over exported frames, and
 * redraws a changing one only when its value differs from the one last drawn. The constructor
 * loads the track, prepare() lays the theme out for the output size and draws what stays fixed,
 * and imagesAt() then updates the rest for one instant. The three meet in images_, which holds the
 * latest picture of each kind, and shown_, which holds the values behind them. prepare() has to
 * run before imagesAt(), since it supplies the laid-out layers and resets both caches.
 */
#include "ZAVExportGPSOverlays.h"

#include "app/ZAVUtility.h"
#include "app/export/ZAVFrameComposer.h"
#include "app/gps/ZAVGPSOverlayValues.h"
#include "app/gps/themes/ZAVGPSOpenGLView.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/resources/ZAVLocalization.h"

#include <cmath>

namespace {

// Looked up once at construction and kept in units_, so the per-frame code does no localization
// lookups for units.
ZAVGPSUnitTexts unitTexts() {
    ZAVGPSUnitTexts units;
    units.distanceKm = ZAVLocalization::localizedString(QStringLiteral("DISTANCE_KM_UNIT_CPT"));
    units.distanceMile = ZAVLocalization::localizedString(QStringLiteral("DISTANCE_MILE_UNIT_CPT"));
    units.speedKmh = ZAVLocalization::localizedString(QStringLiteral("SPEED_KMH_UNIT_CPT"));
    units.speedMph = ZAVLocalization::localizedString(QStringLiteral("SPEED_MPH_UNIT_CPT"));
    return units;
}

}  // namespace

// The body reads settings_ because the parameter has already been moved from.
ZAVExportGPSOverlays::ZAVExportGPSOverlays(Settings settings) : settings_(std::move(settings)), units_(unitTexts()) {
    // Made on the caller's thread: giving the map its track also sets the shared velocimeter's maximum,
    // which the preview owns.
    theme_ = std::make_unique<ZAVThemeController>();
    map_ = std::make_unique<ZAVGPSOpenGLView>(QRectF(0, 0, 500, 400));
    map_->setPosList(settings_.positions);
    statistics_.setPosList(settings_.positions, settings_.dateTakenInSeconds);
}

// Defaulted here, where the theme and map types are complete, as destroying the objects held by
// theme_ and map_ requires.
ZAVExportGPSOverlays::~ZAVExportGPSOverlays() = default;

// Redraws one kind into its slot of images_ from the layer's present state, so callers set the new
// value first. A kind without a case leaves both the slot and the count in renders_ untouched.
void ZAVExportGPSOverlays::render(ZAVOverlayImages::Kind kind) {
    ZAVLayer::Ptr layer;
    switch (kind) {
    case ZAVOverlayImages::Velocimeter: layer = theme_->velocimeterLayer; break;
    case ZAVOverlayImages::AverageSpeed: layer = theme_->averageSpeedLayer; break;
    case ZAVOverlayImages::Distance: layer = theme_->distanceLayer; break;
    case ZAVOverlayImages::DurationTime: layer = theme_->durationTimeLayer; break;
    case ZAVOverlayImages::TotalTime: layer = theme_->totalTimeLayer; break;
    case ZAVOverlayImages::Title: layer = theme_->titleLayer; break;
    case ZAVOverlayImages::Date: layer = theme_->dateTimeLayer; break;
    case ZAVOverlayImages::Time: layer = theme_->timeLayer; break;
    case ZAVOverlayImages::DateAndTime: layer = theme_->dateTimeDateTakenLayer; break;
    case ZAVOverlayImages::MapLayer: layer = map_->exportLayer(); break;
    // The track comes from the map as a finished image, not as a layer, so it returns before the
    // common drawing step.
    case ZAVOverlayImages::MapImage:
        images_.images[kind] = map_->exportedImage();
        ++renders_;
        return;
    default: return;
    }
    images_.images[kind] = ZAVFrameComposer::imageFromLayer(*layer);
    ++renders_;
}

void ZAVExportGPSOverlays::prepare(QSize renderSize, int layout, double gpsOffset) {
    layout_ = layout;
    gpsOffset_ = gpsOffset;
    renders_ = 0;
    // Forces imagesAt() to draw each changing overlay on its first call, even when the value
    // equals the default in shown_, such as a speed of 0 or an empty date.
    first_ = true;
    images_ = ZAVOverlayImages{};
    shown_ = Shown{};
    const bool km = settings_.kilometres;
    const ZAVGPSUnitTexts& units = units_;

    // The theme as the preview would show it, laid out over the whole output frame; the export draws copies
    // of its layers.
    ZAVThemeController source;
    // The unit first: its length picks the unit's font size when the velocimeter is laid out.
    source.velocimeterLayer->setSpeedUnit(km ? units.speedKmh : units.speedMph);
    source.velocimeterLayer->setMaxSpeed(statistics_.getMaxSpeed(km));
    // Zero only fills the box for the layout; imagesAt() puts in the real distance.
    source.distanceLayer->setParameterValue(ZAVGPSOverlayValues::distanceText(0, km, units));
    source.averageSpeedLayer->setParameterValue(
        ZAVGPSOverlayValues::averageSpeedText(statistics_.getAverageSpeed(km), km, units));
    source.totalTimeLayer->setParameterValue(QString::fromStdString(ZAVUtility::stringFromTime(settings_.minDuration)));
    source.loadThemeType(settings_.meterThemeType, layout);
    source.titleLayer->setTitle(settings_.title);
    source.updateThemeLayout(QRectF(0, 0, renderSize.width(), renderSize.height()), true);
    // From here theme_ holds the copies, and later value changes go to them; source and its own
    // layers are local to this call.
    theme_->velocimeterLayer =
        std::static_pointer_cast<ZAVThemeVelocimeterLayer>(source.velocimeterLayer->copyLayerToExport());
    auto box = [](const std::shared_ptr<ZAVThemeParamLayer>& layer) {
        return std::static_pointer_cast<ZAVThemeParamLayer>(layer->copyLayerToExport());
    };
    theme_->averageSpeedLayer = box(source.averageSpeedLayer);
    theme_->distanceLayer = box(source.distanceLayer);
    theme_->timeLayer = box(source.timeLayer);
    theme_->durationTimeLayer = box(source.durationTimeLayer);
    theme_->totalTimeLayer = box(source.totalTimeLayer);
    theme_->dateTimeLayer = box(source.dateTimeLayer);
    theme_->titleLayer = std::static_pointer_cast<ZAVThemeTitleLayer>(source.titleLayer->copyLayerToExport());
    theme_->dateTimeDateTakenLayer =
        std::static_pointer_cast<ZAVThemeDateTimeLayer>(source.dateTimeDateTakenLayer->copyLayerToExport());

    // The velocimeter's frame is given in 1920x1080 units and scaled to the output. At 1280x720
    // with layout 1 it becomes 500 * 0.667 = 333 wide and 317 * 0.667 = 211 high; other layouts
    // span the full 1280.
    const double sx = renderSize.width() / 1920.0, sy = renderSize.height() / 1080.0;
    theme_->velocimeterLayer->setFrame(QRectF(0, 0, (layout == 1 ? 500 : 1920) * sx, 317 * sy));

    map_->setThemeParamLayout(layout);
    map_->setMeterThemeType(settings_.meterThemeType);

    // Drawn once: these do not change during the run. Drawing the track places the map's markers.
    render(ZAVOverlayImages::AverageSpeed);
    render(ZAVOverlayImages::TotalTime);
    render(ZAVOverlayImages::Title);
    render(ZAVOverlayImages::MapImage);
    render(ZAVOverlayImages::MapLayer);
    shown_.averageSpeed = theme_->averageSpeedLayer->paramValueLayer->string();
    shown_.totalTime = theme_->totalTimeLayer->paramValueLayer->string();
}

void ZAVExportGPSOverlays::imagesAt(double t, ZAVOverlayImages& out) {
    // A time that is not finite cannot be turned into a second or a date, so the last pictures are
    // repeated.
    if (!theme_ || !std::isfinite(t)) {
        out = images_;
        return;
    }
    // t counts from the start of the timeline; the offset turns it into the GPS movie's time, used
    // for everything below except the elapsed time.
    const double movieTime = t + gpsOffset_;

    // The elapsed time; past the main sound's end it moves on only in the second half of a second.
    if (t <= settings_.mainSoundDuration || t - std::floor(t) > 0.5 || first_) {
        const QString duration = QString::fromStdString(ZAVUtility::stringFromTime(t));
        if (first_ || duration != shown_.duration) {
            shown_.duration = duration;
            theme_->durationTimeLayer->setParameterValue(duration);
            render(ZAVOverlayImages::DurationTime);
        }
    }

    // Speed and distance at the whole second of the GPS movie's own time.
    statistics_.exportSetCurrentTime(static_cast<std::int64_t>(std::trunc(std::max(0.0, movieTime))));
    const bool km = settings_.kilometres;
    const float speed = static_cast<float>(statistics_.currentSpeed(km));
    if (first_ || speed != shown_.speed) {
        shown_.speed = speed;
        theme_->velocimeterLayer->setSpeed(speed);
        render(ZAVOverlayImages::Velocimeter);
    }
    const QString distance = ZAVGPSOverlayValues::distanceText(statistics_.currentTotal(km), km, units_);
    if (first_ || distance != shown_.distance) {
        shown_.distance = distance;
        theme_->distanceLayer->setParameterValue(distance);
        render(ZAVOverlayImages::Distance);
    }

    // The clock and date of the instant shown.
    QString date, time;
    // Without a valid date both texts stay empty; they are drawn once on the first call and not
    // again.
    if (settings_.displayDate && settings_.displayDate->isValid()) {
        // Rounded to the nearest second, unlike the truncated statistics time: 15.6 adds 16 s.
        const QDateTime instant = settings_.displayDate->addSecs(std::llround(movieTime));
        time = ZAVUtility::timeStringFromDateTaken(instant, settings_.timeZone);
        date = ZAVUtility::dateStringFromDateTaken(instant, settings_.timeZone);
    }
    if (first_ || date != shown_.date || time != shown_.time) {
        const bool dateChanged = first_ || date != shown_.date, timeChanged = first_ || time != shown_.time;
        shown_.date = date;
        shown_.time = time;
        // Layout 1 has separate date and time boxes, so a new second redraws only the time. The
        // other layouts share one layer, which is redrawn when either text changes.
        if (layout_ == 1) {
            theme_->dateTimeLayer->setParameterValue(date);
            theme_->timeLayer->setParameterValue(time);
            if (dateChanged) render(ZAVOverlayImages::Date);
            if (timeChanged) render(ZAVOverlayImages::Time);
        } else {
            theme_->dateTimeDateTakenLayer->setDateString(date);
            theme_->dateTimeDateTakenLayer->setTimeString(time);
            render(ZAVOverlayImages::DateAndTime);
        }
    }

    // The track's travelled part follows the same instant.
    if (first_ || statistics_.currentTime() != shown_.mapTime) {
        shown_.mapTime = statistics_.currentTime();
        map_->currentTime = shown_.mapTime;
        render(ZAVOverlayImages::MapImage);
    }
    first_ = false;
    // Hands over the full set, including pictures drawn in prepare() or for earlier frames.
    out = images_;
}
