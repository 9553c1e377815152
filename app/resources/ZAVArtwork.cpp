/*
 * Draws overlay artwork with QPainter: title bands, meter plates, gauge frames and GPS symbols. A
 * table built once maps each picture name to a function that paints it; image() strips an optional
 * suffix, looks in a cache under a lock, and on a miss calls the painting function and keeps the
 * result. The small helpers at the top give the drawing functions a cleared canvas, smooth edges
 * and the colours of the three styles, numbered 0 to 2 for A to C. The frame counts in the table
 * and the segment counts in the gauge functions must agree.
 */
#include "ZAVArtwork.h"

#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Accent colours of the three styles: A warm orange, B cool cyan, C clean white and lime.
QColor accent(int type) {
    // The default branch serves type 2 and also catches any other number, so a colour always comes
    // back.
    switch (type) {
    case 0: return QColor(255, 128, 24);
    case 1: return QColor(40, 200, 255);
    default: return QColor(170, 255, 60);
    }
}

QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill, whatever a drawing leaves
    // untouched would show as noise instead of letting the movie through.
    img.fill(Qt::transparent);
    return img;
}

// Render hints belong to one painter, so every drawing function calls this on its own. The text
// hint matters to gpsIcon() alone, the one picture with letters.
void smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// Colour of a lit gauge segment at fraction f of the scale: calm at the low end, hot at the top.
QColor heat(int type, double f) {
    const QColor lo = type == 1 ? QColor(40, 200, 255) : type == 2 ? QColor(170, 255, 60) : QColor(255, 210, 40);
    const QColor hi = type == 1 ? QColor(255, 60, 160) : type == 2 ? QColor(255, 230, 40) : QColor(255, 50, 20);
    // Linear blend per channel, cut down to an integer. f must stay within 0..1, or a channel can
    // leave QColor's 0..255. For type 0 at f = 0.5, green goes from 210 towards 50 and gives 130.
    auto mix = [f](int a, int b) { return static_cast<int>(a + (b - a) * f); };
    return QColor(mix(lo.red(), hi.red()), mix(lo.green(), hi.green()), mix(lo.blue(), hi.blue()));
}

QImage titleBackground(int type) {
    QImage img = canvas(1200, 200);
    QPainter p(&img);
    smooth(p);
    QLinearGradient fade(0, 0, 1200, 0);
    fade.setColorAt(0.0, QColor(0, 0, 0, 170));
    fade.setColorAt(0.65, QColor(0, 0, 0, 90));
    fade.setColorAt(1.0, QColor(0, 0, 0, 0));
    const QColor a = accent(type);
    if (type == 0) {
        p.fillRect(QRectF(0, 40, 1200, 120), fade);
        p.fillRect(QRectF(0, 40, 10, 120), a);
        QLinearGradient line(0, 0, 900, 0);
        line.setColorAt(0, a);
        line.setColorAt(1, QColor(a.red(), a.green(), a.blue(), 0));
        p.fillRect(QRectF(10, 156, 890, 4), line);
    } else if (type == 1) {
        QPainterPath band;
        // The band starts 60 left of the picture and its corners have a radius of 56, so the left
        // rounding falls outside and the band seems to run in from the edge; only the right end,
        // at x = 1100, looks round.
        band.addRoundedRect(QRectF(-60, 44, 1160, 112), 56, 56);
        p.fillPath(band, fade);
        p.setPen(QPen(QColor(a.red(), a.green(), a.blue(), 200), 4));
        p.drawPath(band);
    } else {
        QLinearGradient vertical(0, 40, 0, 160);
        vertical.setColorAt(0, QColor(0, 0, 0, 0));
        vertical.setColorAt(1, QColor(0, 0, 0, 140));
        p.fillRect(QRectF(0, 40, 1200, 120), vertical);
        p.fillRect(QRectF(20, 154, 700, 3), QColor(255, 255, 255, 220));
        // Painted after the white rule so that it covers the rule's first 120 units.
        p.fillRect(QRectF(20, 154, 120, 3), a);
    }
    return img;
}

// The band behind the meter row (1920 wide) or column (500 wide), with a plate for the gauge.
QImage meterBase(int type, bool column) {
    // The plates of all three styles end at x = 460 or less, so the same plate coordinates serve
    // the 500 wide column and the 1920 wide row. Widening a plate past 500 would cut it off in the
    // column only.
    const int w = column ? 500 : 1920, h = 317;
    QImage img = canvas(w, h);
    QPainter p(&img);
    smooth(p);
    QLinearGradient band(0, 0, 0, h);
    band.setColorAt(0.0, QColor(0, 0, 0, 0));
    band.setColorAt(0.45, QColor(0, 0, 0, 60));
    band.setColorAt(1.0, QColor(0, 0, 0, 165));
    p.fillRect(QRectF(0, 0, w, h), band);
    const QColor a = accent(type);
    // Layout numbers below are the gauge frames of the velocimeter, in design units with y down.
    if (type == 0) {
        const QPointF c(31 + 200, h - 54);
        QRadialGradient plate(c, 215);
        plate.setColorAt(0.0, QColor(10, 10, 14, 200));
        plate.setColorAt(0.85, QColor(10, 10, 14, 150));
        plate.setColorAt(1.0, QColor(10, 10, 14, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        // Qt counts these angles in sixteenths of a degree, anticlockwise from three o'clock, so 0
        // to 180 * 16 is the upper half. The pen is switched off beforehand so the faded rim gets
        // no outline.
        p.drawPie(QRectF(c.x() - 215, c.y() - 215, 430, 430), 0, 180 * 16);
        p.setPen(QPen(QColor(255, 255, 255, 60), 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - 200, c.y() - 200, 400, 400), 0, 180 * 16);
        p.setPen(QPen(a, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - 205, c.y()), QPointF(c.x() + 205, c.y()));
    } else if (type == 1) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(40, h - 280, 420, 270), 40, 40);
        p.fillPath(plate, QColor(8, 16, 28, 170));
        p.setPen(QPen(QColor(a.red(), a.green(), a.blue(), 150), 3));
        p.drawPath(plate);
    } else {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(30, h - 170, 420, 160), 12, 12);
        p.fillPath(plate, QColor(0, 0, 0, 150));
        p.fillRect(QRectF(30, h - 14, 420, 4), a);
    }
    // The rule spans x = 466 to 1746, starting to the right of the gauge plates; the column, 500
    // wide, has no room for it.
    if (!column) {
        // A hairline over the statistic boxes ties the row together.
        QLinearGradient rule(466, 0, 1746, 0);
        rule.setColorAt(0, QColor(255, 255, 255, 0));
        rule.setColorAt(0.5, QColor(255, 255, 255, 90));
        rule.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(466, h - 166, 1280, 2), rule);
    }
    return img;
}

// Type A: a half ring of 60 segments, lit from the left.
QImage gaugeA(int index) {
    QImage img = canvas(400, 200);
    QPainter p(&img);
    smooth(p);
    const QPointF c(200, 198);
    const double outer = 192, inner = 150;
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        // Angles fall from pi (left) to 0 (right), and sine is subtracted because y points down,
        // so the ring fills clockwise over the top. Each segment takes 3 degrees, about 0.052 rad,
        // and gives up 0.012 at both ends as a gap. Changing n without changing that trim alters
        // the ratio of bar to gap.
        const double a0 = kPi - kPi * i / n - 0.012, a1 = kPi - kPi * (i + 1) / n + 0.012;
        QPainterPath seg;
        seg.moveTo(c.x() + inner * std::cos(a0), c.y() - inner * std::sin(a0));
        seg.lineTo(c.x() + outer * std::cos(a0), c.y() - outer * std::sin(a0));
        seg.lineTo(c.x() + outer * std::cos(a1), c.y() - outer * std::sin(a1));
        seg.lineTo(c.x() + inner * std::cos(a1), c.y() - inner * std::sin(a1));
        seg.closeSubpath();
        const bool lit = i < index;
        // Index counts lit segments: 0 lights none, 60 lights all, 30 lights the left half.
        // Dividing by n - 1 lets the last segment reach the full hot colour.
        p.fillPath(seg, lit ? heat(0, double(i) / (n - 1)) : QColor(255, 255, 255, 38));
    }
    // Major ticks every tenth of the scale, inside the ring.
    p.setPen(QPen(QColor(255, 255, 255, 170), 3, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k <= 10; ++k) {
        // Ticks stand 18 degrees apart, one for every six segments, between radius 128 and 140 and
        // so clear of the ring that starts at 150.
        const double a = kPi - kPi * k / 10;
        p.drawLine(QPointF(c.x() + 140 * std::cos(a), c.y() - 140 * std::sin(a)),
                   QPointF(c.x() + 128 * std::cos(a), c.y() - 128 * std::sin(a)));
    }
    return img;
}

// Type B: a left-hand arc of 30 bars rising from the bottom.
QImage gaugeB(int index) {
    QImage img = canvas(210, 260);
    QPainter p(&img);
    smooth(p);
    const QPointF c(200, 130);
    const double outer = 188, inner = 158;
    const int n = 30;
    const double start = kPi * 1.30, end = kPi * 0.70;  // bottom left up to top left
    for (int i = 0; i < n; ++i) {
        // The sweep runs from 234 down to 126 degrees, 3.6 degrees a bar. A bar fills 0.72 of its
        // step and the rest is the gap. Bar 15 begins at exactly 180 degrees, the leftmost point.
        const double a0 = start + (end - start) * i / n, a1 = start + (end - start) * (i + 0.72) / n;
        QPainterPath seg;
        seg.moveTo(c.x() + inner * std::cos(a0), c.y() - inner * std::sin(a0));
        seg.lineTo(c.x() + outer * std::cos(a0), c.y() - outer * std::sin(a0));
        seg.lineTo(c.x() + outer * std::cos(a1), c.y() - outer * std::sin(a1));
        seg.lineTo(c.x() + inner * std::cos(a1), c.y() - inner * std::sin(a1));
        seg.closeSubpath();
        p.fillPath(seg, i < index ? heat(1, double(i) / (n - 1)) : QColor(255, 255, 255, 40));
    }
    return img;
}

// Type C: a column of six blocks lit from the bottom.
QImage gaugeC(int index) {
    QImage img = canvas(24, 132);
    QPainter p(&img);
    smooth(p);
    const int n = 6;
    // The gaps come off first and the blocks share what is left: (132 - 20) / 6, about 18.67 each.
    // Block 0 then ends at y = 132 and block 5 begins at y = 0, filling the height exactly.
    const double gap = 4, h = (132 - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        const QRectF r(0, 132 - (i + 1) * h - i * gap, 24, h);
        QPainterPath block;
        block.addRoundedRect(r, 3, 3);
        p.fillPath(block, i < index ? heat(2, double(i) / (n - 1)) : QColor(255, 255, 255, 45));
    }
    return img;
}

QImage gpsIcon() {
    QImage img = canvas(120, 60);
    QPainter p(&img);
    smooth(p);
    QPainterPath badge;
    badge.addRoundedRect(QRectF(4, 10, 112, 40), 20, 20);
    p.fillPath(badge, QColor(0, 0, 0, 150));
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    p.drawPath(badge);
    // A location pin beside the letters.
    QPainterPath pin;
    pin.addEllipse(QPointF(30, 26), 9, 9);
    pin.moveTo(22, 30);
    pin.lineTo(30, 43);
    pin.lineTo(38, 30);
    p.fillPath(pin, QColor(255, 115, 0));
    p.setBrush(QColor(255, 255, 255));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(30, 26), 3.5, 3.5);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // A size in pixels, not points, keeps the letters in proportion to the badge whatever the
    // screen's resolution. QFont needs a QGuiApplication to exist before this is drawn.
    f.setPixelSize(22);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(46, 10, 66, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("GPS"));
    return img;
}

// The drawn point of a marker is 20 right of and 5 above its lower-left corner; the text of the
// marker sits above the point, so the picture keeps its upper part clear.
QImage marker(bool goal) {
    QImage img = canvas(90, 40);
    QPainter p(&img);
    smooth(p);
    const QPointF point(20, 35);
    const QColor fill = goal ? QColor(230, 40, 40) : QColor(40, 200, 90);
    p.setPen(QPen(QColor(0, 0, 0, 160), 2));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(point, 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(point, 4.5, 4.5);
    p.setPen(QPen(QColor(255, 255, 255, 220), 2));
    // Starts at the top of the ring, 35 - 7 = 28, and rises 6 towards the text.
    p.drawLine(QPointF(20, 28), QPointF(20, 22));
    return img;
}

using Maker = std::function<QImage()>;

// Built on the first call, which C++ makes safe between threads, and constant afterwards, so
// readers need no lock. The lambdas capture type and i by value because they run long after the
// loops have ended.
const QHash<QString, Maker>& makers() {
    static const QHash<QString, Maker> table = [] {
        QHash<QString, Maker> t;
        const char* letters[] = {"A", "B", "C"};
        for (int type = 0; type < 3; ++type) {
            const QString L = QString::fromLatin1(letters[type]);
            t.insert(QStringLiteral("qor_ostrel_title_000_%1").arg(L), [type] { return titleBackground(type); });
            t.insert(QStringLiteral("qor_qz_meter_base_%1").arg(L), [type] { return meterBase(type, false); });
            t.insert(QStringLiteral("qor_qz_meter_base_%1_2st_vertical").arg(L),
                     [type] { return meterBase(type, true); });
            // The highest frame number equals the gauge's segment count. The loop includes it, as
            // frame 0 is the unlit gauge: A has 61 pictures, B 31 and C 7.
            const int frames = type == 0 ? 60 : type == 1 ? 30 : 6;
            for (int i = 0; i <= frames; ++i) {
                // The number is padded to three digits, so frame 7 of style A is
                // qor_qz_meter_anime_A_small_007. Code asking for a frame has to pad the same way.
                const QString name = QStringLiteral("qor_qz_meter_anime_%1_small_%2").arg(L).arg(i, 3, 10, QChar('0'));
                if (type == 0) t.insert(name, [i] { return gaugeA(i); });
                if (type == 1) t.insert(name, [i] { return gaugeB(i); });
                if (type == 2) t.insert(name, [i] { return gaugeC(i); });
            }
        }
        t.insert(QStringLiteral("qor_qz_gps"), [] { return gpsIcon(); });
        t.insert(QStringLiteral("qor_qz_gps_start"), [] { return marker(false); });
        t.insert(QStringLiteral("qor_qz_gps_goal"), [] { return marker(true); });
        return t;
    }();
    return table;
}

}  // namespace

namespace ZAVArtwork {

QImage image(const QString& name) {
    QString key = name;
    if (key.endsWith(QLatin1String(".png"))) key.chop(4);
    static QMutex mutex;
    static QHash<QString, QImage> cache;
    // Held through the drawing too, so two threads asking for one new picture draw it once. The
    // mutex is not recursive: a drawing function that called image() would deadlock.
    QMutexLocker lock(&mutex);
    auto hit = cache.constFind(key);
    if (hit != cache.constEnd()) return hit.value();
    auto maker = makers().constFind(key);
    // An unknown name is not cached, so wrong names cannot make the cache grow.
    if (maker == makers().constEnd()) return {};
    QImage img = maker.value()();
    // Nothing is ever removed. A meter base for the row takes 1920 * 317 * 4 bytes, about 2.4 MB,
    // for the rest of the process. Callers get a QImage sharing these pixels, which detaches if
    // they paint on it.
    cache.insert(key, img);
    return img;
}

QStringList names() {
    QStringList list = makers().keys();
    // QHash returns its keys in no fixed order; sorting makes the list the same on every run.
    list.sort();
    return list;
}

}  // namespace ZAVArtwork
