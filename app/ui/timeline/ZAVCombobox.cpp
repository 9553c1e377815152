/*
 * Paints a button with two lines of text, a small title over a bold value, and keeps the hover
 * state that its face depends on. The setters store a text and request a repaint only when it
 * really changes, so the owner can call them on every refresh at little cost. Clicks and the
 * pressed state come from QAbstractButton.
 */
#include "ZAVCombobox.h"

#include <QPainter>

#include "ZAVButton.h"
#include "ZAVWidgetArtwork.h"

ZAVCombobox::ZAVCombobox(QWidget* parent) : QAbstractButton(parent), title_("Speed") {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ZAVCombobox::setTitleText(const QString& title) {
    if (title == title_) return;
    title_ = title;
    update();
}

void ZAVCombobox::updateValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    // The value exists only as painted text, so it is also given as the accessible description for
    // screen readers.
    setAccessibleDescription(value);
    update();
}

void ZAVCombobox::enterEvent(QEnterEvent* e) {
    highlighted_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ZAVCombobox::leaveEvent(QEvent* e) {
    highlighted_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void ZAVCombobox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The order matters: disabled wins over pressed, and pressed over hover.
    const QString state = !isEnabled() ? "disable" : isDown() ? "press" : highlighted_ ? "hover" : "normal";
    const QImage face = ZAVWidgetArtwork::image("btn_pulldown_" + state, devicePixelRatioF());
    p.drawImage(QRectF(rect()), face);
    const QColor text = isEnabled() ? QColor(Qt::white) : ZAVButton::disabledTitleColour();
    p.setPen(text);
    QFont small = font();
    small.setPointSizeF(7);
    p.setFont(small);
    // Leaves 22 pixels free at the right; a button 96 wide has a text area from 4 to 74.
    const QRectF labels(4, 2, width() - 26, height() - 4);
    p.drawText(QRectF(labels.left(), labels.top(), labels.width(), 11), Qt::AlignCenter, title_);
    QFont big = font();
    big.setPointSizeF(10);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRectF(labels.left(), labels.top() + 10, labels.width(), labels.height() - 10), Qt::AlignCenter,
               value_.isEmpty() ? QStringLiteral("–") : value_);
    // The face has no variant for keyboard focus, so the border colour shows it.
    p.setPen(hasFocus() ? QColor(120, 200, 255) : ZAVButton::borderColour());
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
