/*
 * Draws a GPS map over a corner of its parent and redraws it only when something has changed.
 * Setters alter the drawing model in view_ and mark the cached image dirty; paintEvent renews that
 * image if needed and copies it to the screen. Placement is worked out from the parent's size, and
 * an event filter on the parent repeats it after each resize.
 */
#include "ZAVGPSMapWindow.h"

#include "app/layout/ZAVLayoutGeometry.h"
#include "app/resources/ZAVLocalization.h"

#include <QEvent>
#include <QPainter>

ZAVGPSMapWindow::ZAVGPSMapWindow(QWidget* playerArea)
    : QWidget(playerArea), view_(std::make_unique<ZAVGPSOpenGLView>(QRectF(0, 0, 500, 400))) {
    // Clicks pass through the map to the player area below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(ZAVLocalization::localizedString(QStringLiteral("MAP_WINDOW_CPT")));
    setFocusPolicy(Qt::NoFocus);
    if (playerArea) playerArea->installEventFilter(this);
    hide();
}

void ZAVGPSMapWindow::invalidate() {
    dirty_ = true;
    update();
}

void ZAVGPSMapWindow::setPosList(const std::optional<ZAVGPSPositionList>& list) {
    view_->setPosList(list);
    invalidate();
}

void ZAVGPSMapWindow::setCurrentTime(std::int64_t timeOfDay) {
    if (view_->currentTime == timeOfDay) return;
    view_->currentTime = timeOfDay;
    invalidate();
}

void ZAVGPSMapWindow::setThemeParamLayout(std::int64_t direction) {
    view_->setThemeParamLayout(direction);
    updatePlacement(shown_);
}

void ZAVGPSMapWindow::setMeterThemeType(std::int64_t type) {
    view_->setMeterThemeType(type);
    invalidate();
}

// Example: if the picture fills an area of 1920 × 1080, s is 1. Direction 1 puts the top at 1080 −
// 680 − 400 = 0, other directions at 1080 − 120 − 400 = 560. Fractions are rounded outwards to
// whole pixels.
QRect ZAVGPSMapWindow::mapFrameInPlayerArea(const QSize& area, std::int64_t direction) {
    const ZAVRect p = ZAVLayoutGeometry::getMovieExportFrameInContainer(
        {0, 0, double(area.width()), double(area.height())}, 16.0f / 9.0f);
    const float s = static_cast<float>(p.width / 1920.0);
    const double x = p.x + 1420.0 * s;
    const double bottom = p.y + (direction == 1 ? 680.0 : 120.0) * s;  // from the area's bottom
    const double w = 500.0 * s, h = 400.0 * s;
    return QRectF(x, area.height() - bottom - h, w, h).toAlignedRect();
}

void ZAVGPSMapWindow::updatePlacement(bool shown) {
    shown_ = shown;
    QWidget* area = parentWidget();
    if (!shown || !area) {
        hide();
        return;
    }
    const QRect frame = mapFrameInPlayerArea(area->size(), view_->themeParamLayout);
    // An unchanged frame keeps the cached image, so repeated calls cost no new drawing.
    if (frame != geometry() || view_->frame().size() != QSizeF(frame.size())) {
        setGeometry(frame);
        view_->setFrame(QRectF(0, 0, frame.width(), frame.height()));
        dirty_ = true;
    }
    raise();
    show();
    update();
}

void ZAVGPSMapWindow::paintEvent(QPaintEvent*) {
    if (dirty_) {
        const qreal dpr = devicePixelRatioF();
        if (dpr != 1.0) {
            // Draw at device pixels so the lines stay sharp on a scaled screen.
            const QRectF frame = view_->frame();
            // At ratio 1.5 a 500 × 400 frame is drawn as 750 × 600. The logical frame is put back
            // afterwards because updatePlacement compares against it, and the ratio set on the
            // image makes it appear at 500 × 400 again.
            view_->setFrame(QRectF(0, 0, frame.width() * dpr, frame.height() * dpr));
            cache_ = view_->composedImage();
            view_->setFrame(frame);
            cache_.setDevicePixelRatio(dpr);
        } else {
            cache_ = view_->composedImage();
        }
        dirty_ = false;
        ++drawCount_;
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), cache_);
}

bool ZAVGPSMapWindow::eventFilter(QObject* watched, QEvent* event) {
    // shown_ repeats the last request, so a resize does not bring back a hidden map.
    if (watched == parentWidget() && event->type() == QEvent::Resize) updatePlacement(shown_);
    return QWidget::eventFilter(watched, event);
}
