// The track map: the recorded track as a wide dark underlay with a narrower line on top, orange up
// to the instant shown and white after it, with start and goal markers. This is the drawing model;
// the on-screen widget and the export both render it. Geometry is in view coordinates (origin
// bottom left), designed at 500 × 400 and scaled by ratio = width ÷ 500.
#pragma once

#include "app/gps/ZAVGPSPosition.h"
#include "app/platform/layers/ZAVLayer.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>

class ZAVGPSOpenGLView {
  public:
    explicit ZAVGPSOpenGLView(const QRectF& frame = QRectF(0, 0, 500, 400));

    // A map for the player area `container`: the upper-right corner of its 16:9 picture.
    static std::unique_ptr<ZAVGPSOpenGLView> gpsOpenGLViewWithContainerView(const QRectF& container);

    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    void updateLayout();

    // The track (projection values written into our copy of the list); nullopt when none.
    void setPosList(const std::optional<ZAVGPSPositionList>& list);
    const std::optional<ZAVGPSPositionList>& posList() const { return posList_; }

    void setThemeParamLayout(std::int64_t layout) { themeParamLayout = layout; }
    void setMeterThemeType(std::int64_t type);

    // The instant shown, a time of day in seconds on the position clock.
    std::int64_t currentTime = 0;
    float ratio = 1.0f;
    std::int64_t themeParamLayout = 0;
    std::int64_t meterThemeType = 0;
    QColor lineColor = QColor::fromRgbF(1.0f, 115.0f / 255.0f, 0.0f, 1.0f);
    QColor lineColorWhite = QColor::fromRgbF(1, 1, 1, 1);
    QColor lineBgColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.4f);
    QRectF containerView;

    // The view's layer: marker pictures, their texts and the GPS icon.
    ZAVLayer::Ptr exportLayer() const { return layer_; }
    ZAVLayer::Ptr startIndicatorLayer, stopIndicatorLayer, iconGPSLayer;
    ZAVTextLayer::Ptr startTextLayer, goalTextLayer;

    // The viewport of the track drawing in view coordinates, truncated to whole pixels.
    QRect viewport() const;
    // Where a projected point lands in the view (origin bottom left).
    QPointF viewPoint(double projectedX, double projectedY) const;

    // Draws the track (steps of the drawing callback) and places the markers.
    void drawInto(QPainter& painter);
    // The track alone as a transparent image of the view's size, top row = top of the map.
    QImage exportedImage();
    // Track and layer together (what the screen shows and the export burns in).
    QImage composedImage();

    // An independent 500 × 400 copy for the export.
    std::unique_ptr<ZAVGPSOpenGLView> copyOpenGLViewToExport() const;

    // Highest fix speed of the list in km/h (kilometres) or mph.
    float getMaxSpeed(bool kilometres) const;

  private:
    void updateMarkers();

    QRectF frame_;
    std::optional<ZAVGPSPositionList> posList_;
    ZAVLayer::Ptr layer_;
};
