/*
 * Paints button faces and icons in four states and hands them out by name. table() maps each name
 * to a function that takes a device pixel ratio and returns a picture; image() passes requests to
 * one ZAVDrawnImages, which runs that function on the first request and keeps the result. The
 * button functions start from buttonFace() and draw their glyph over it, while the plus icon
 * starts from an empty canvas(). Coordinates are in points throughout, as the image carries the
 * ratio.
 */
#include "ZAVWidgetArtwork.h"
#include "app/ui/settings/ZAVDrawnImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

enum class Face { Normal, Hover, Press, Disable };

// Any other word counts as Normal; table() passes just the four known ones.
Face faceOf(const QString& state) {
    if (state == "hover") return Face::Hover;
    if (state == "press") return Face::Press;
    if (state == "disable") return Face::Disable;
    return Face::Normal;
}

// The pixel size is the point size times the ratio, rounded: 24 x 24 at 1.5 gives 36 x 36 pixels.
// With the ratio set on the image, a painter opened on it afterwards works in points. The fill is
// required because a new QImage holds uninitialised pixels.
QImage canvas(int w, int h, qreal dpr) {
    QImage img(qRound(w * dpr), qRound(h * dpr), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// The shared button face: a soft vertical gradient on the dark panel, lighter when hovered, sunk when
// pressed, flat when disabled. The 1-point border is the button's own.
void paintFace(QPainter& p, const QRectF& r, Face face) {
    // Runs straight down the left edge, so the colour varies with height only.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    switch (face) {
    case Face::Normal:
        g.setColorAt(0, QColor(66, 78, 84));
        g.setColorAt(1, QColor(46, 55, 60));
        break;
    case Face::Hover:
        g.setColorAt(0, QColor(84, 100, 107));
        g.setColorAt(1, QColor(58, 70, 76));
        break;
    case Face::Press:
        g.setColorAt(0, QColor(34, 41, 45));
        g.setColorAt(1, QColor(48, 58, 63));
        break;
    case Face::Disable:
        g.setColorAt(0, QColor(44, 51, 55));
        g.setColorAt(1, QColor(40, 47, 51));
        break;
    }
    p.fillRect(r, g);
    // A faint one-point highlight along the top makes the button look raised; the pressed and
    // disabled faces go without it.
    if (face != Face::Press && face != Face::Disable) {
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(255, 255, 255, 28));
    }
}

QColor glyphColour(Face face) {
    switch (face) {
    case Face::Hover: return QColor(255, 255, 255);
    case Face::Press: return QColor(190, 220, 228);
    case Face::Disable: return QColor(67, 96, 97);
    default: return QColor(226, 234, 236);
    }
}

// Accent of the add buttons' plus: the colour of a slow segment on the timeline.
QColor plusColour(Face face) {
    switch (face) {
    case Face::Hover: return QColor(120, 200, 255);
    case Face::Press: return QColor(70, 150, 220);
    case Face::Disable: return QColor(67, 96, 97);
    default: return QColor(92, 176, 240);
    }
}

// The painter here ends with the function, which lets callers open their own on the result; an
// image takes one painter at a time.
QImage buttonFace(int w, int h, Face face, qreal dpr) {
    QImage img = canvas(w, h, dpr);
    QPainter p(&img);
    paintFace(p, QRectF(0, 0, w, h), face);
    return img;
}

QImage arrowButton(bool left, Face face, qreal dpr) {
    const int w = 24, h = 24;
    QImage img = buttonFace(w, h, face, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    // The two triangles mirror each other across the 24-point width: x of 15 and 8 on the left
    // become 24 - 15 = 9 and 24 - 8 = 16 on the right.
    if (left) {
        tri.moveTo(15, 7);
        tri.lineTo(8, 12);
        tri.lineTo(15, 17);
    } else {
        tri.moveTo(9, 7);
        tri.lineTo(16, 12);
        tri.lineTo(9, 17);
    }
    tri.closeSubpath();
    p.fillPath(tri, glyphColour(face));
    return img;
}

QImage deleteButton(Face face, qreal dpr) {
    const int w = 32, h = 32;
    QImage img = buttonFace(w, h, face, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The bin has reds of its own for three states and shares the common glyph colour only when
    // disabled.
    const QColor c = face == Face::Disable ? glyphColour(face)
                     : face == Face::Hover ? QColor(255, 120, 110)
                     : face == Face::Press ? QColor(210, 80, 70)
                                           : QColor(236, 104, 92);
    QPen pen(c, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // A small bin: lid, handle and a body with three ribs.
    p.drawLine(QPointF(9.5, 10.5), QPointF(22.5, 10.5));
    p.drawLine(QPointF(13.5, 10.5), QPointF(14.5, 8));
    p.drawLine(QPointF(14.5, 8), QPointF(17.5, 8));
    p.drawLine(QPointF(17.5, 8), QPointF(18.5, 10.5));
    // The path is left open at the top and no brush is set, so just the sides and the bottom are
    // stroked, with a gap below the lid.
    QPainterPath body;
    body.moveTo(11, 12.5);
    body.lineTo(12, 24);
    body.lineTo(20, 24);
    body.lineTo(21, 12.5);
    p.drawPath(body);
    p.drawLine(QPointF(14, 14.5), QPointF(14.4, 22));
    p.drawLine(QPointF(16, 14.5), QPointF(16, 22));
    p.drawLine(QPointF(18, 14.5), QPointF(17.6, 22));
    return img;
}

QImage pulldownButton(Face face, qreal dpr) {
    const int w = 96, h = 32;
    QImage img = buttonFace(w, h, face, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    // Placed from the right edge: with w = 96 the arrow spans x 81 to 89 with its tip at 85, and
    // the dividing line below stands at x 75.
    tri.moveTo(w - 15, 14);
    tri.lineTo(w - 7, 14);
    tri.lineTo(w - 11, 19);
    tri.closeSubpath();
    p.fillPath(tri, glyphColour(face));
    p.fillRect(QRectF(w - 21, 6, 1, h - 12), QColor(0, 0, 0, 60));
    return img;
}

// Has no face behind it, so the icon can be laid over a button in any state.
QImage plusIcon(Face face, qreal dpr) {
    QImage img = canvas(12, 12, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(plusColour(face));
    // Both bars are centred on (6, 6), the middle of the canvas: 4.75 + 2.5 / 2 and 0.5 + 11 / 2
    // both make 6.
    p.drawRoundedRect(QRectF(4.75, 0.5, 2.5, 11), 1, 1);
    p.drawRoundedRect(QRectF(0.5, 4.75, 11, 2.5), 1, 1);
    return img;
}

using Maker = std::function<QImage(qreal)>;

const QHash<QString, Maker>& table() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const QHash<QString, Maker> makers = [] {
        QHash<QString, Maker> m;
        for (const QString state : {"normal", "hover", "press", "disable"}) {
            // The functions below capture this by value because they run long after the loop is
            // over. Seven name stems in four states make 28 entries.
            const Face f = faceOf(state);
            m.insert("btn_add_" + state, [f](qreal dpr) { return buttonFace(128, 32, f, dpr); });
            m.insert("btn_delete_" + state, [f](qreal dpr) { return deleteButton(f, dpr); });
            m.insert("btn_left_" + state, [f](qreal dpr) { return arrowButton(true, f, dpr); });
            m.insert("btn_right_" + state, [f](qreal dpr) { return arrowButton(false, f, dpr); });
            m.insert("btn_pulldown_" + state, [f](qreal dpr) { return pulldownButton(f, dpr); });
            m.insert("btn_icon_plus_" + state, [f](qreal dpr) { return plusIcon(f, dpr); });
            m.insert("btn_normal_" + state, [f](qreal dpr) { return buttonFace(96, 32, f, dpr); });
        }
        return m;
    }();
    return makers;
}

}  // namespace

namespace ZAVWidgetArtwork {

QImage image(const QString& name, qreal devicePixelRatio) {
    // One instance serves all calls; a separate one per call would start with an empty cache and
    // draw again.
    static ZAVDrawnImages drawn(table());
    return drawn.image(name, devicePixelRatio);
}

// A temporary is enough here, since listing the names draws nothing.
QStringList names() { return ZAVDrawnImages(table()).names(); }

}  // namespace ZAVWidgetArtwork
