#include "ZAVRightPanelView.h"

#include <QGraphicsOpacityEffect>

ZAVRightPanelView::ZAVRightPanelView(QWidget* parent)
    : QScrollArea(parent), opacity_(new QGraphicsOpacityEffect(this)) {
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ZAVRightPanelView::setDisabled(bool disabled) {
    disabled_ = disabled;
    // Disabling the widget itself keeps clicks, wheel and keys out of every child at once.
    setEnabled(!disabled);
    opacity_->setOpacity(disabled ? 0.4 : 1.0);
}

double ZAVRightPanelView::drawnOpacity() const { return opacity_->opacity(); }
