/*
 * Maps each picture name to a function that paints it at a given device pixel ratio, and serves
 * the pictures through one ZAVDrawnImages built from that map. The painters work in points on a
 * transparent canvas, which carries the ratio. Block and handle colours start from one base colour
 * per kind and are blended towards white, black or the panel, so a change in kindColour reaches
 * every picture of that kind.
 */
#include "ZAVTimelineArtwork.h"
#include "app/ui/settings/ZAVDrawnImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

#include "app/ui/common/ZAVUiStyle.h"

namespace {

// An unselected block has no press state, so the table offers no such name either.
enum class State { Unselected, UnselectedHover, Selected, SelectedHover, SelectedPress };

// Blends from a at f = 0 to b at f = 1, alpha included; f must stay within 0 to 1. The slow blue
// (64, 150, 230) mixed with black at 0.22 keeps 78% of each channel, about (50, 117, 179).
QColor mix(const QColor& a, const QColor& b, double f) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

// Read once at start-up: unselected blocks keep blending with this value even if panelColour()
// were to return another one later.
const QColor kPanel = ZAVTimelineArtwork::panelColour();

// The colour a block of this kind shows in a state: unselected blocks sit back into the panel, the
// selection is at full strength, hover lifts either, press sinks the selection.
QColor stateColour(const QString& kind, State s) {
    const QColor base = ZAVTimelineArtwork::kindColour(kind);
    switch (s) {
    case State::Unselected: return mix(base, kPanel, 0.42);
    case State::UnselectedHover: return mix(base, kPanel, 0.22);
    case State::Selected: return base;
    case State::SelectedHover: return mix(base, Qt::white, 0.18);
    case State::SelectedPress: return mix(base, Qt::black, 0.22);
    }
    return base;
}

QImage canvas(int w, int h, qreal dpr) {
    // Width and height are points and the pixel size is rounded: 9 x 17 at a ratio of 1.5 gives 14
    // x 26 pixels. With the ratio set on the image, painters go on using points. The fill is
    // needed because a new QImage holds undefined pixels.
    QImage img(qRound(w * dpr), qRound(h * dpr), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

bool isSelected(State s) { return s == State::Selected || s == State::SelectedHover || s == State::SelectedPress; }

// A tile one point wide that the block is filled with: a gentle vertical gradient, and bright top and
// bottom edges for the selection.
QImage blockTile(const QString& kind, State s, int height, qreal dpr) {
    // One point is wide enough because the colour changes only from top to bottom.
    QImage img = canvas(1, height, dpr);
    QPainter p(&img);
    const QColor c = stateColour(kind, s);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, mix(c, Qt::white, 0.12));
    g.setColorAt(1, mix(c, Qt::black, 0.12));
    p.fillRect(QRectF(0, 0, 1, height), g);
    if (isSelected(s)) {
        const QColor edge = mix(c, Qt::white, 0.55);
        p.fillRect(QRectF(0, 0, 1, 1), edge);
        p.fillRect(QRectF(0, height - 1, 1, 1), edge);
    }
    return img;
}

// The backward pass of a reverse figure: the same colour, hatched against the direction of play.
QImage backTile(const QString& kind, State s, qreal dpr) {
    // The height equals the 7 that table() passes to blockTile for forward rows, so both passes of
    // a reverse figure are equally high.
    const int w = 6, h = 7;
    QImage img = canvas(w, h, dpr);
    QPainter p(&img);
    const QColor c = mix(stateColour(kind, s), Qt::black, 0.18);
    p.fillRect(QRectF(0, 0, w, h), c);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(mix(c, Qt::white, 0.22), 1.2));
    // The lines are 3 apart and the tile is 6 wide, so the hatch joins without a seam when tiles
    // are laid side by side. Starting at -7 brings in the slanted lines that begin left of the
    // tile and cross into it.
    for (int x = -h; x < w + h; x += 3) p.drawLine(QPointF(x, 0), QPointF(x + h, h));
    if (isSelected(s)) {
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(0, 0, w, 1), mix(c, Qt::white, 0.5));
    }
    return img;
}

QImage handle(const QString& kind, bool left, const QString& state, qreal dpr) {
    const int w = 8, h = 23;
    QImage img = canvas(w, h, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A state other than "hover" or "press" keeps this colour, which is how "normal" is drawn.
    QColor c = mix(ZAVTimelineArtwork::kindColour(kind), Qt::white, 0.35);
    if (state == "hover") c = mix(c, Qt::white, 0.4);
    if (state == "press") c = mix(c, Qt::black, 0.2);
    QPainterPath shape;
    // Rounded on the outer side, square where it meets the block.
    if (left) {
        // The shape is 3 points wider than the canvas, as much as the corner radius, so the
        // rounded corners on the block's side fall outside and are cut off. The right handle does
        // the same by starting at -3.
        shape.addRoundedRect(QRectF(0, 0, w + 3, h), 3, 3);
    } else {
        shape.addRoundedRect(QRectF(-3, 0, w + 3, h), 3, 3);
    }
    p.fillPath(shape, c);
    p.setPen(QPen(QColor(40, 48, 52, 200), 1));
    p.drawLine(QPointF(3.5, 7), QPointF(3.5, 16));
    p.drawLine(QPointF(5.5, 7), QPointF(5.5, 16));
    return img;
}

// The play-head marker, 9 x 17; its top two rows stay clear because the view clips them.
QImage marker(qreal dpr) {
    QImage img = canvas(9, 17, dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pin;
    // The outline drawn below is one point wide and reaches half a point beyond the shape. A top
    // edge at 2.5 therefore starts the ink at 2 and leaves rows 0 and 1 clear.
    pin.addRoundedRect(QRectF(0.5, 2.5, 8, 9), 2, 2);
    pin.moveTo(0.5, 10);
    pin.lineTo(4.5, 16.5);
    pin.lineTo(8.5, 10);
    pin.closeSubpath();
    pin.setFillRule(Qt::WindingFill);
    p.fillPath(pin, QColor(255, 176, 46));
    p.setPen(QPen(QColor(255, 236, 190), 1));
    p.drawPath(pin.simplified());
    p.setPen(QPen(QColor(120, 70, 10), 1));
    p.drawLine(QPointF(4.5, 5), QPointF(4.5, 9.5));
    return img;
}

using Maker = std::function<QImage(qreal)>;

// Built on the first call and then shared. The makers capture kind, state and direction by value
// because they run long after the loops have ended. A kind added to the list gets handles,
// selected blocks and reverse rows, but its unselected blocks need their own lines below and its
// colour a case in kindColour.
const QHash<QString, Maker>& table() {
    static const QHash<QString, Maker> makers = [] {
        QHash<QString, Maker> m;
        m.insert("NowMarker", [](qreal dpr) { return marker(dpr); });
        const QStringList kinds{"slow", "fast", "normal"};
        for (const QString& kind : kinds) {
            for (const QString state : {"normal", "hover", "press"}) {
                m.insert(kind + "_area_dragbar_l_" + state,
                         [kind, state](qreal d) { return handle(kind, true, state, d); });
                m.insert(kind + "_area_dragbar_r_" + state,
                         [kind, state](qreal d) { return handle(kind, false, state, d); });
            }
            // Selected blocks; the slow ones keep their names without the separator.
            const QString sep = kind == "slow" ? "" : "_";
            // Gives "slow_area_selectednormal" but "fast_area_selected_normal"; the lookup needs
            // the exact spelling.
            m.insert(kind + "_area_selected" + sep + "normal",
                     [kind](qreal d) { return blockTile(kind, State::Selected, 23, d); });
            m.insert(kind + "_area_selected" + sep + "hover",
                     [kind](qreal d) { return blockTile(kind, State::SelectedHover, 23, d); });
            m.insert(kind + "_area_selected" + sep + "press",
                     [kind](qreal d) { return blockTile(kind, State::SelectedPress, 23, d); });
            // Reverse pass rows.
            for (const QString dir : {"forward", "back"}) {
                // For example "reverse_fast_back_area_", completed below to
                // "reverse_fast_back_area_selected_press".
                const QString stem = "reverse_" + kind + "_" + dir + "_area_";
                const bool back = dir == "back";
                auto row = [kind, back](State s) {
                    return [kind, back, s](qreal d) { return back ? backTile(kind, s, d) : blockTile(kind, s, 7, d); };
                };
                m.insert(stem + "unselected_normal", row(State::Unselected));
                m.insert(stem + "unselected_hover", row(State::UnselectedHover));
                m.insert(stem + "selected_normal", row(State::Selected));
                m.insert(stem + "selected_hover", row(State::SelectedHover));
                m.insert(stem + "selected_press", row(State::SelectedPress));
            }
        }
        // Unselected full-height blocks exist for fast and slow only, and slow again goes without
        // the separator.
        m.insert("fast_area_unselected_normal", [](qreal d) { return blockTile("fast", State::Unselected, 23, d); });
        m.insert("fast_area_unselected_hover",
                 [](qreal d) { return blockTile("fast", State::UnselectedHover, 23, d); });
        m.insert("slow_area_unselectednormal", [](qreal d) { return blockTile("slow", State::Unselected, 23, d); });
        m.insert("slow_area_unselectedhover", [](qreal d) { return blockTile("slow", State::UnselectedHover, 23, d); });
        return m;
    }();
    return makers;
}

}  // namespace

namespace ZAVTimelineArtwork {

QColor panelColour() { return ZAVUiStyle::panelBackground(); }
QColor grooveColour() { return QColor(0x1a, 0x1b, 0x1f); }

QColor kindColour(const QString& kind) {
    if (kind == "fast") return QColor(240, 142, 48);
    if (kind == "normal") return QColor(92, 184, 118);
    // Slow, and also any unknown kind: a misspelt name shows up as blue, not as an error.
    return QColor(64, 150, 230);
}

QImage image(const QString& name, qreal devicePixelRatio) {
    static ZAVDrawnImages drawn(table());
    return drawn.image(name, devicePixelRatio);
}

// Uses a temporary of its own, so listing the names doesn't create the shared set in image().
QStringList names() { return ZAVDrawnImages(table()).names(); }

}  // namespace ZAVTimelineArtwork
