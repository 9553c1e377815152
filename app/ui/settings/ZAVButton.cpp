/*
 * Draws a button in layers: face image, optional icon, optional title, then a border that also
 * shows keyboard focus. The setters only store names and text and request a repaint; images are
 * looked up by name while painting. One state name, worked out from the enabled, pressed and hover
 * flags, selects both the face and the icon.
 */
#include "ZAVButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "ZAVWidgetArtwork.h"

ZAVButton::ZAVButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

ZAVButton::ZAVButton(const QString& normalImage, QWidget* parent) : ZAVButton(parent) { setImage(normalImage); }

void ZAVButton::setImage(const QString& normalImage) {
    normal_ = normalImage;
    update();
}

void ZAVButton::setImageForButtonEvent(const QString& pressImage, const QString& hoverImage,
                                       const QString& disableImage) {
    press_ = pressImage;
    hover_ = hoverImage;
    disable_ = disableImage;
    update();
}

void ZAVButton::setIconImageBaseName(const QString& baseName) {
    iconBase_ = baseName;
    update();
}

void ZAVButton::setTitle(const QString& title) {
    title_ = title;
    setText(title);  // what accessibility reads when no other name was given
    updateGeometry();
    update();
}

void ZAVButton::setAbnormalLanguage() {
    abnormal_ = true;
    update();
}

QString ZAVButton::currentFace() const {
    // The order sets the priority: disabled beats pressed, and pressed beats hover.
    if (!isEnabled()) return "disable";
    if (isDown()) return "press";
    if (highlighted_) return "hover";
    return "normal";
}

QSize ZAVButton::sizeHint() const {
    const QImage face = ZAVWidgetArtwork::image(normal_);
    // Image pixels are divided by their ratio to get logical size, so a 192 by 64 image at ratio 2
    // asks for 96 by 32.
    if (!face.isNull()) return face.size() / face.devicePixelRatio();
    return {96, 32};
}

void ZAVButton::enterEvent(QEnterEvent* e) {
    highlighted_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ZAVButton::leaveEvent(QEvent* e) {
    highlighted_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void ZAVButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(e);
}

void ZAVButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QString face = currentFace();
    // A state without its own image name keeps the normal face.
    QString name = normal_;
    if (face == "disable" && !disable_.isEmpty())
        name = disable_;
    else if (face == "press" && !press_.isEmpty())
        name = press_;
    else if (face == "hover" && !hover_.isEmpty())
        name = hover_;
    const QRectF r = rect();
    const QImage img = ZAVWidgetArtwork::image(name, devicePixelRatioF());
    if (!img.isNull()) {
        // Scaled proportionally and centred, as the thumbnail view does.
        QSizeF s = img.size() / img.devicePixelRatio();
        // Expanding covers the whole button and lets the excess fall outside it: a 100 by 50 face
        // on a 96 by 32 button becomes 96 by 48, losing 8 at top and bottom.
        s.scale(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                    img);
    }
    if (!iconBase_.isEmpty()) {
        // Unlike the face, the icon has no fallback: if the image for this state is null, none is
        // drawn.
        const QImage icon = ZAVWidgetArtwork::image(iconBase_ + "_" + face, devicePixelRatioF());
        if (!icon.isNull()) {
            const QSizeF s = icon.size() / icon.devicePixelRatio();
            // Beside a title the icon starts at x = 9; alone it is centred, so 16 wide in 96 gives
            // 5 + 35 = 40.
            p.drawImage(
                QPointF(5 + (title_.isEmpty() ? (width() - 10 - s.width()) / 2 : 4), (height() - s.height()) / 2),
                icon);
        }
    }
    if (!title_.isEmpty()) {
        QFont f = font();
        f.setPointSizeF(abnormal_ ? 8.5 : 9.0);
        p.setFont(f);
        p.setPen(isEnabled() ? QColor(Qt::white) : disabledTitleColour());
        const int iconRoom = iconBase_.isEmpty() ? 0 : 16;
        // The icon's 16 comes off the left only, so the title centres in what remains: 96 wide
        // with an icon gives 21 to 91.
        const QRectF text = abnormal_ ? QRectF(10 + iconRoom, 0, width() - 14 - iconRoom, height())
                                      : QRectF(5 + iconRoom, 0, width() - 10 - iconRoom, height());
        p.drawText(text, Qt::AlignCenter | (abnormal_ ? Qt::TextWordWrap : 0), title_);
    }
    p.setPen(hasFocus() ? QColor(120, 200, 255) : borderColour());
    p.setBrush(Qt::NoBrush);
    // Drawn last so the face cannot cover it.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}
