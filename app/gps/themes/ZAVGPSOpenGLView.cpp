/*
 * Draws a GPS track with QPainter and keeps its markers and icon as layers to be rendered over it.
 * setPosList projects the positions around the track's centre, and drawInto places the markers and
 * strokes the legs from those projected values. exportedImage holds only the track; composedImage
 * adds the layer tree. Sizes follow ratio, which updateLayout derives from the frame width, so the
 * frame must be set first. setPosList also sets the maximum of the theme controller's velocimeter,
 * which lies outside this view.
 */
#include "ZAVGPSOpenGLView.h"

#include "ZAVThemeController.h"

#include "app/ZAVUtility.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/resources/ZAVArtwork.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

ZAVGPSOpenGLView::ZAVGPSOpenGLView(const QRectF& frame) {
    layer_ = ZAVLayer::layer();
    startIndicatorLayer = ZAVLayer::layer();
    stopIndicatorLayer = ZAVLayer::layer();
    iconGPSLayer = ZAVLayer::layer();
    startTextLayer = ZAVTextLayer::textLayer();
    goalTextLayer = ZAVTextLayer::textLayer();
    startTextLayer->setString(QStringLiteral("Start"));
    goalTextLayer->setString(QStringLiteral("Goal"));
    for (const auto& t : {startTextLayer, goalTextLayer}) {
        t->setFontSize(18);
        t->setShadowOpacity(1);
    }
    for (const ZAVLayer::Ptr& l :
         {startIndicatorLayer, stopIndicatorLayer, ZAVLayer::Ptr(startTextLayer), ZAVLayer::Ptr(goalTextLayer)}) {
        // Markers and texts stay hidden until a track of at least two fixes is drawn; the icon,
        // added afterwards, is not hidden.
        l->setHidden(true);
        layer_->addSublayer(l);
    }
    layer_->addSublayer(iconGPSLayer);
    setMeterThemeType(0);
    frame_ = frame;
    layer_->setFrame(QRectF(0, 0, frame.width(), frame.height()));
    updateLayout();
}

std::unique_ptr<ZAVGPSOpenGLView> ZAVGPSOpenGLView::gpsOpenGLViewWithContainerView(const QRectF& container) {
    const ZAVRect p = ZAVLayoutGeometry::getMovieExportFrameInContainer(
        ZAVRect{container.x(), container.y(), container.width(), container.height()}, 1.7777778f);
    // A 1920 × 1080 picture at the origin gives a map at (1520, 680) of 500 × 400, so its ratio is
    // 1.
    auto view = std::make_unique<ZAVGPSOpenGLView>(
        QRectF(p.x + 0.7916666666666666 * p.width, p.y + 0.6296296296296297 * p.height, 0.2604166666666667 * p.width,
               0.37037037037037035 * p.height));
    view->containerView = container;
    return view;
}

void ZAVGPSOpenGLView::setFrame(const QRectF& frame) {
    frame_ = frame;
    layer_->setFrame(QRectF(0, 0, frame.width(), frame.height()));
    updateLayout();
}

void ZAVGPSOpenGLView::updateLayout() {
    // Only the width sets the scale. A 250-wide view has ratio 0.5 and puts the icon at (190, 20)
    // with 60 × 30.
    ratio = static_cast<float>(frame_.width() / 500.0);
    const double r = ratio;
    iconGPSLayer->setFrame(QRectF(380 * r, 40 * r, 120 * r, 60 * r));
}

// The type is stored, but the pictures and colours set here are the same for each value. The call
// resets lineColor and lineColorWhite, so other colours must be assigned after it.
void ZAVGPSOpenGLView::setMeterThemeType(std::int64_t type) {
    meterThemeType = type;
    iconGPSLayer->setContents(ZAVArtwork::image(QStringLiteral("qor_qz_gps.png")));
    startIndicatorLayer->setContents(ZAVArtwork::image(QStringLiteral("qor_qz_gps_start.png")));
    stopIndicatorLayer->setContents(ZAVArtwork::image(QStringLiteral("qor_qz_gps_goal.png")));
    lineColor = QColor::fromRgbF(1.0f, 115.0f / 255.0f, 0.0f, 1.0f);
    lineColorWhite = QColor::fromRgbF(1, 1, 1, 1);
    startTextLayer->setForegroundColor(lineColor);
    goalTextLayer->setForegroundColor(lineColor);
}

void ZAVGPSOpenGLView::setPosList(const std::optional<ZAVGPSPositionList>& list) {
    posList_ = list;
    if (posList_) {
        constexpr double kMax = 3.4028234663852886e38;
        // The start values are extreme enough for the first position to replace all four. An empty
        // list leaves them, but then there is nothing to project.
        double latMax = -kMax, latMin = kMax, lonMax = -kMax, lonMin = kMax;
        for (const auto& p : *posList_) {
            if (p.latitude > latMax) latMax = p.latitude;
            if (p.latitude < latMin) latMin = p.latitude;
            if (p.longtitude > lonMax) lonMax = p.longtitude;
            if (p.longtitude < lonMin) lonMin = p.longtitude;
        }
        // One span for both axes, so a degree has the same length in each direction. When all
        // positions coincide, the 1.0 avoids a division by zero and they land on the centre.
        double span = std::max(lonMax - lonMin, latMax - latMin);
        if (span == 0) span = 1.0;
        const double cLat = (latMin + latMax) / 2, cLon = (lonMin + lonMax) / 2;
        for (auto& p : *posList_) {
            // Longitudes 10 to 30 and latitudes 5 to 15 have span 20, so the corner (30, 15) maps
            // to (150, 65). Results stay within ±150 and ±130, which leaves 20 units to the
            // viewport's edge for the line width.
            p.longtitudeInFloat = (p.longtitude - cLon) * 300 / span;
            p.latitudeInFloat = (p.latitude - cLat) * 260 / span;
        }
    }
    // The gauge spans the track's own speed range, in the unit of the setting at this moment.
    ZAVThemeController::themeController().velocimeterLayer->setMaxSpeed(
        getMaxSpeed(ZAVUtility::getcurrentSpeedSetting()));
}

float ZAVGPSOpenGLView::getMaxSpeed(bool kilometres) const {
    float best = 0;
    if (!posList_) return best;
    for (const auto& p : *posList_) {
        const double mph = p.meterKnot * 1.1507790088653564;
        // Km/h is derived from mph: 10 knots are 11.508 mph and 18.52 km/h.
        best = std::max(best, static_cast<float>(kilometres ? mph * 1.609344 : mph));
    }
    return best;
}

QRect ZAVGPSOpenGLView::viewport() const {
    const double r = ratio;
    return QRect(static_cast<int>(30 * r), static_cast<int>(30 * r), static_cast<int>(340 * r),
                 static_cast<int>(300 * r));
}

QPointF ZAVGPSOpenGLView::viewPoint(double x, double y) const {
    // Orthographic ±170r × ±150r onto the viewport: one unit is one pixel, origin at its centre.
    const QRect vp = viewport();
    // At ratio 1 the centre is (200, 180), so the projected point (150, 65) lands at (350, 245).
    return QPointF(vp.x() + vp.width() / 2.0 + x * ratio, vp.y() + vp.height() / 2.0 + y * ratio);
}

void ZAVGPSOpenGLView::updateMarkers() {
    if (!posList_ || posList_->empty()) {
        for (const ZAVLayer::Ptr& l :
             {startIndicatorLayer, stopIndicatorLayer, ZAVLayer::Ptr(startTextLayer), ZAVLayer::Ptr(goalTextLayer)})
            l->setHidden(true);
        return;
    }
    if (posList_->size() < 2) return;  // one fix: nothing drawn, markers as they were
    const double r = ratio;
    // At ratio 1 the track point lies at (X + 200, Y + 180), so the marker box starts 20 left of
    // it and 5 above, and the text box 20 higher still.
    auto place = [r](const ZAVGPSPosition& p, const ZAVLayer::Ptr& marker, const ZAVTextLayer::Ptr& text) {
        const double X = p.longtitudeInFloat, Y = p.latitudeInFloat;
        marker->setFrame(QRectF((X + 180) * r, (Y + 185) * r, 90 * r, 40 * r));
        text->setFrame(QRectF((X + 180) * r, (Y + 205) * r, 100 * r, 24 * r));
        text->setFontSize(18 * r);
        marker->setHidden(false);
        text->setHidden(false);
    };
    place(posList_->front(), startIndicatorLayer, startTextLayer);
    place(posList_->back(), stopIndicatorLayer, goalTextLayer);
}

void ZAVGPSOpenGLView::drawInto(QPainter& painter) {
    // Has to come before the early return, so that losing the track also hides its markers.
    updateMarkers();
    if (!posList_ || posList_->size() < 2) return;
    // View coordinates grow upwards and QPainter's downwards, so each y is subtracted from h. At
    // 400 high, the viewport from 30 to 330 is clipped from 70 to 370. Truncation matches the
    // whole-pixel height of the exported image.
    const double h = std::trunc(frame_.height());
    const QRect vp = viewport();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(vp.x(), h - vp.y() - vp.height(), vp.width(), vp.height()));
    auto at = [&](const ZAVGPSPosition& p) {
        const QPointF v = viewPoint(p.longtitudeInFloat, p.latitudeInFloat);
        return QPointF(v.x(), h - v.y());
    };
    const auto& list = *posList_;
    const std::size_t n = list.size();
    // The underlay's alpha is written as is, so overlapping legs do not darken each other.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setPen(QPen(lineBgColor, 10 * ratio, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // i is unsigned, so the loop must end at 1; n is at least 2 here, which keeps n - 1 in range.
    for (std::size_t i = n - 1; i >= 1; --i) painter.drawLine(at(list[i - 1]), at(list[i]));
    // Back to normal blending, so the antialiased edges of the narrow line mix with the underlay.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPen travelled(lineColor, 6 * ratio, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen ahead(lineColorWhite, 6 * ratio, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // From the end towards the start: where legs meet, the one nearer the start lies on top.
    for (std::size_t i = n - 1; i >= 1; --i) {
        // The later end of a leg decides its colour: at time 15 the leg from 10 to 20 is still
        // white.
        painter.setPen(list[i].timeInSecond <= currentTime ? travelled : ahead);
        painter.drawLine(at(list[i - 1]), at(list[i]));
    }
    painter.restore();
}

QImage ZAVGPSOpenGLView::exportedImage() {
    const int w = static_cast<int>(frame_.width()), h = static_cast<int>(frame_.height());
    // A zero or negative size gives a null image, which composedImage tests for.
    QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has undefined pixels, and drawInto paints only the legs.
    image.fill(Qt::transparent);
    if (w > 0 && h > 0) {
        // The inner scope ends the painter before the image is returned.
        QPainter painter(&image);
        drawInto(painter);
    }
    return image;
}

QImage ZAVGPSOpenGLView::composedImage() {
    QImage image = exportedImage();
    // Comes after exportedImage because drawInto has just moved the markers to their places for
    // this frame.
    if (!image.isNull()) renderLayerTree(*layer_, image);
    return image;
}

std::unique_ptr<ZAVGPSOpenGLView> ZAVGPSOpenGLView::copyOpenGLViewToExport() const {
    // The copy gets layers of its own and ratio 1, and setPosList projects the track again. That
    // call also sets the velocimeter's maximum anew, in the speed unit now in force. Its markers
    // are placed at its first drawing.
    auto copy = std::make_unique<ZAVGPSOpenGLView>(QRectF(0, 0, 500, 400));
    copy->setPosList(posList_);
    copy->setThemeParamLayout(themeParamLayout);
    copy->setMeterThemeType(meterThemeType);
    copy->containerView = containerView;
    copy->currentTime = currentTime;
    return copy;
}
