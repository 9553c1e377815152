/*
 * Paints a picture, its border and a focus frame, and reports a left press or an activating key
 * through one signal. It does not change its own selection on a click; the owner does that with
 * setIsSelecting.
 */
#include "ZAVSelectThemeImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ZAVSelectThemeImageView::ZAVSelectThemeImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
}

void ZAVSelectThemeImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ZAVSelectThemeImageView::setIsSelecting(bool selected) {
    if (selecting_ == selected) return;
    selecting_ = selected;
    update();
}

void ZAVSelectThemeImageView::setBenzelSize(float size) {
    benzelSize_ = size;
    update();
}

// With the default size of 4 the border is 4 wide when selected and 2 otherwise. With size 0 a
// selected view still gets 2, and an unselected one gets no border.
double ZAVSelectThemeImageView::borderWidth() const {
    if (selecting_) return benzelSize_ > 0 ? benzelSize_ : 2.0;
    return benzelSize_ / 2.0;
}

void ZAVSelectThemeImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    // The image is stretched to the whole widget without keeping its proportions.
    if (!image_.isNull())
        p.drawImage(r, image_);
    else
        p.fillRect(r, QColor(20, 20, 24));
    const double w = borderWidth();
    if (w > 0) {
        const QColor colour = selecting_ ? QColor(38, 132, 255) : QColor(0, 0, 0);
        p.setPen(QPen(colour, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so insetting by half the width keeps the full stroke
        // inside the widget: 2 for a width of 4.
        p.drawRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        p.drawRect(r.adjusted(w + 1.5, w + 1.5, -w - 1.5, -w - 1.5));
    }
}

// Reacts to the press, not the release; other buttons go to the base class.
void ZAVSelectThemeImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked(this);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZAVSelectThemeImageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked(this);
        return;
    }
    QWidget::keyPressEvent(event);
}
