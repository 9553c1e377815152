// The track map on screen: the map drawing (ZAVGPSOpenGLView, the same one the export copies) shown
// over the upper or lower right corner of the preview picture. It is a transparent child of the
// player area rather than a separate window: on Linux a translucent top-level window needs a
// compositing manager, and a child widget stays glued to the preview through moves and resizes.
//
// Main thread only.
#pragma once

#include "app/gps/themes/ZAVGPSOpenGLView.h"

#include <QImage>
#include <QWidget>

#include <memory>

class ZAVGPSMapWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVGPSMapWindow(QWidget* playerArea);

    // The drawing model; the export takes its copy from here.
    ZAVGPSOpenGLView& gpsOpenGLView() { return *view_; }
    const ZAVGPSOpenGLView& gpsOpenGLView() const { return *view_; }

    void setPosList(const std::optional<ZAVGPSPositionList>& list);
    // The instant shown, a time of day in seconds on the position clock; redraws only on a change.
    void setCurrentTime(std::int64_t timeOfDay);
    void setThemeParamLayout(std::int64_t direction);
    void setMeterThemeType(std::int64_t type);

    // Frame of the map inside a player area of `area` (top-left origin, the area's own coordinates):
    // 500 s × 400 s with s = width of the area's 16:9 picture ÷ 1920, its left at 1420 s, its bottom
    // 680 s above the picture's bottom for direction 1, else 120 s.
    static QRect mapFrameInPlayerArea(const QSize& area, std::int64_t direction);
    // Places the map for the player area's current size and shows it when `shown` (GPS present and
    // not switched off), else hides it.
    void updatePlacement(bool shown);

    // How often the track was drawn (the drawing is kept between frames that change nothing).
    int drawCount() const { return drawCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void invalidate();

    std::unique_ptr<ZAVGPSOpenGLView> view_;
    QImage cache_;
    bool dirty_ = true;
    bool shown_ = false;
    int drawCount_ = 0;
};
