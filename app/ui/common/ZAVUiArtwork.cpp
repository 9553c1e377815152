/*
 * Draws the button pictures and the application icon with QPainter, giving shapes as fractions of
 * the side so that they scale to any size. icon() wraps a picture in an engine that redraws it for
 * each requested size and mode, and the engine's pixmaps go through the same paint() as direct
 * drawing. The application icon is painted into an image instead, layer over layer from back to
 * front, so the order of its drawing steps matters.
 */
#include "ZAVUiArtwork.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <initializer_list>

namespace ZAVUiArtwork {
namespace {

// A closed outline through points given in units of the side s.
void fillOutline(QPainter& p, double s, std::initializer_list<QPointF> unitPoints) {
    QPolygonF outline;
    // At a side of 40 the point (0.30, 0.20) lands on (12, 8).
    for (const QPointF& point : unitPoints) outline << point * s;
    p.drawPolygon(outline);
}

// Draws a picture into a square of side `s` at the origin.
void drawPicture(QPainter& p, Picture picture, double s, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (picture) {
    case Picture::Play: fillOutline(p, s, {{0.30, 0.20}, {0.82, 0.50}, {0.30, 0.80}}); break;
    case Picture::Pause:
        p.drawRoundedRect(QRectF(0.24 * s, 0.20 * s, 0.17 * s, 0.60 * s), 0.03 * s, 0.03 * s);
        p.drawRoundedRect(QRectF(0.59 * s, 0.20 * s, 0.17 * s, 0.60 * s), 0.03 * s, 0.03 * s);
        break;
    case Picture::SoundOn:
    case Picture::SoundMuted: {
        fillOutline(p, s, {{0.12, 0.38}, {0.28, 0.38}, {0.50, 0.18}, {0.50, 0.82}, {0.28, 0.62}, {0.12, 0.62}});
        // The stroke scales with the side but never drops below one unit: 3 at a side of 40, and 1
        // instead of 0.75 at 10.
        QPen pen(colour, std::max(1.0, 0.075 * s), Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (picture == Picture::SoundOn) {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Both waves run from -50 to +50 degrees and so open to the right of the speaker.
            p.drawArc(QRectF(0.38 * s, 0.34 * s, 0.32 * s, 0.32 * s), -50 * 16, 100 * 16);
            p.drawArc(QRectF(0.34 * s, 0.22 * s, 0.56 * s, 0.56 * s), -50 * 16, 100 * 16);
        } else {
            p.drawLine(QPointF(0.62 * s, 0.36 * s), QPointF(0.88 * s, 0.64 * s));
            p.drawLine(QPointF(0.88 * s, 0.36 * s), QPointF(0.62 * s, 0.64 * s));
        }
        break;
    }
    case Picture::Export: {
        QPen pen(colour, std::max(1.0, 0.08 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(0.5 * s, 0.62 * s), QPointF(0.5 * s, 0.14 * s));
        p.drawPolyline(
            QPolygonF({QPointF(0.32 * s, 0.32 * s), QPointF(0.5 * s, 0.14 * s), QPointF(0.68 * s, 0.32 * s)}));
        p.drawPolyline(QPolygonF({QPointF(0.22 * s, 0.52 * s), QPointF(0.22 * s, 0.84 * s), QPointF(0.78 * s, 0.84 * s),
                                  QPointF(0.78 * s, 0.52 * s)}));
        break;
    }
    case Picture::Open:
        fillOutline(p, s, {{0.12, 0.26}, {0.40, 0.26}, {0.48, 0.34}, {0.88, 0.34}, {0.88, 0.78}, {0.12, 0.78}});
        break;
    }
}

class PictureEngine : public QIconEngine {
  public:
    PictureEngine(Picture picture, QColor colour) : picture_(picture), colour_(colour) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = colour_;
        // Disabled replaces the colour's own alpha, Active brightens it by 15 percent, and the
        // other modes use it as given.
        if (mode == QIcon::Disabled)
            c.setAlphaF(0.35);
        else if (mode == QIcon::Active)
            c = c.lighter(115);
        const double side = std::min(rect.width(), rect.height());
        // The painter belongs to the caller, and drawPicture() changes its pen, brush and render
        // hints. In a 40 by 24 rectangle the side is 24 and the picture moves 8 to the right.
        painter->save();
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        drawPicture(*painter, picture_, side, c);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before painting.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }
    // QIcon calls this when a shared icon needs its own engine, and the caller owns the result.
    QIconEngine* clone() const override { return new PictureEngine(picture_, colour_); }

  private:
    Picture picture_;
    QColor colour_;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon icon(Picture picture, const QColor& colour) { return QIcon(new PictureEngine(picture, colour)); }

QImage applicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Badge: a deep blue-to-teal rounded square.
    const QRectF badge(0.06 * s, 0.06 * s, 0.88 * s, 0.88 * s);
    QLinearGradient background(badge.topLeft(), badge.bottomRight());
    background.setColorAt(0, QColor(0x1f, 0x3b, 0x73));
    background.setColorAt(1, QColor(0x0f, 0x8b, 0x8d));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(badge, 0.2 * s, 0.2 * s);
    // Lens: rings around a bright centre.
    const QPointF centre(0.5 * s, 0.44 * s);
    p.setBrush(QColor(0x0b, 0x16, 0x2c));
    p.drawEllipse(centre, 0.27 * s, 0.27 * s);
    // The gradient's centre sits up and to the left of the lens, so the glass looks lit from that
    // side.
    QRadialGradient glass(centre - QPointF(0.05 * s, 0.05 * s), 0.22 * s);
    glass.setColorAt(0, QColor(0x9d, 0xe7, 0xff));
    glass.setColorAt(0.55, QColor(0x2a, 0x7f, 0xd4));
    glass.setColorAt(1, QColor(0x14, 0x2a, 0x5c));
    p.setBrush(glass);
    p.drawEllipse(centre, 0.19 * s, 0.19 * s);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(centre - QPointF(0.07 * s, 0.07 * s), 0.045 * s, 0.045 * s);
    // Speed arc around the lens: the slow and fast segments of the timeline.
    if (size >= 24) {
        // Icons below 24 pixels go without the arc. At 24 the width is 1.5 rather than 1.08, and
        // at 64 it is 2.88.
        QPen arc(QColor(0xff, 0xb3, 0x3b), std::max(1.5, 0.045 * s), Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        // The negative span runs clockwise, from 200 degrees, just below the left end, over the
        // top to 70 degrees.
        p.drawArc(QRectF(centre.x() - 0.33 * s, centre.y() - 0.33 * s, 0.66 * s, 0.66 * s), 200 * 16, -130 * 16);
    }
    // Timeline strip at the bottom with a play head.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(0.18 * s, 0.79 * s, 0.64 * s, 0.06 * s), 0.03 * s, 0.03 * s);
    p.setBrush(QColor(0xff, 0xb3, 0x3b));
    p.drawRoundedRect(QRectF(0.40 * s, 0.79 * s, 0.18 * s, 0.06 * s), 0.03 * s, 0.03 * s);
    p.setBrush(Qt::white);
    // The extra half pixel keeps the play head visible on small icons: at 16 pixels it is 0.9 wide
    // instead of 0.4.
    p.drawRoundedRect(QRectF(0.62 * s, 0.75 * s, 0.025 * s + 0.5, 0.14 * s), 0.01 * s, 0.01 * s);
    p.end();
    return image;
}

QIcon applicationIconSet() {
    QIcon set;
    // Each size is drawn afresh rather than scaled down, so the minimum line widths and the
    // missing arc at 16 take effect.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) set.addPixmap(QPixmap::fromImage(applicationIcon(size)));
    return set;
}

}  // namespace ZAVUiArtwork
