/*
 * Setting the colour already held returns early, so only a real change schedules the repaint that
 * refills the widget.
 */
#include "QORColoredView.h"

#include <QPainter>

QORColoredView::QORColoredView(QWidget* parent) : QWidget(parent), colour_(palette().color(QPalette::Window)) {}

void QORColoredView::setColored(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void QORColoredView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), colour_); }
