/*
 * Carries Qt's mouse, tooltip and paint events to the timeline's interaction logic and paints the
 * state it leaves. Points go in through toMeter and rectangles come back through toWidget, so the
 * vertical flip lives in these two functions. The geometry used for painting comes from the
 * interaction, which is told each new size, so blocks are drawn from the layout it holds. Mouse
 * handlers call the interaction first, then schedule a repaint and report the edit; changes from
 * the model arrive through modelDidChange.
 */
#include "ZAVVideoMeterView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "ZAVLocalization.h"
#include "ZAVTimelineArtwork.h"

namespace {

// The words become parts of artwork names in drawSegment, so they must keep the spelling of the
// images. Whatever is neither fast nor normal counts as slow.
QString kindOf(const ZAVSlowObject& s) {
    if (s.isFast()) return "fast";
    if (s.isNormal()) return "normal";
    return "slow";
}

}  // namespace

ZAVVideoMeterView::ZAVVideoMeterView(ZAVVideoMeterModel& model, QWidget* parent, bool takeRedrawHandler)
    : QWidget(parent), model_(model), interaction_(model), ownsRedrawHandler_(takeRedrawHandler) {
    setObjectName("timeSlider");
    setAccessibleName(ZAVLocalization::localizedString("EDITDIALOG_TIMELINE"));
    // Hover (tooltips, cursors, highlighted blocks) needs moves without a held button.
    setMouseTracking(true);
    // Qt no longer erases the background, so paintEvent has to cover the whole widget; its first
    // fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    interaction_.setViewSize(width(), height());
    // The handler captures this, so it must not stay in the model longer than the view lives.
    if (ownsRedrawHandler_) model_.setNeedsDisplayHandler([this] { modelDidChange(); });
}

ZAVVideoMeterView::~ZAVVideoMeterView() {
    // Only a handler installed by this view is removed; one owned by somebody else stays in place.
    if (ownsRedrawHandler_) model_.setNeedsDisplayHandler({});
}

// update() only schedules the painting, so listeners of modelChanged() run before the new picture
// is drawn.
void ZAVVideoMeterView::modelDidChange() {
    update();
    emit modelChanged();
}

// At height 42, a band 23 high at the bottom is drawn from row 19 down: row 19 gives 22.5, inside
// the band, and row 18 gives 23.5, outside it.
ZAVPoint ZAVVideoMeterView::toMeter(const QPointF& p) const {
    // Pixel rows are taken at their centre so a press lands in the band it is drawn in.
    return {p.x(), height() - p.y() - 0.5};
}

// The upper edge is y + height when y points up, and it becomes the top: at height 42, y 5 and
// height 23 give a top of 14.
QRectF ZAVVideoMeterView::toWidget(const ZAVRect& r) const {
    return QRectF(r.x, height() - (r.y + r.height), r.width, r.height);
}

void ZAVVideoMeterView::resizeEvent(QResizeEvent* e) {
    interaction_.setViewSize(width(), height());
    QWidget::resizeEvent(e);
}

void ZAVVideoMeterView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    interaction_.mouseDown(toMeter(e->position()));
    update();
    emit userEdited();
}

void ZAVVideoMeterView::mouseMoveEvent(QMouseEvent* e) {
    // A held button is not enough: the interaction must have taken the press too, otherwise the
    // move counts as hover.
    if ((e->buttons() & Qt::LeftButton) && interaction_.isMouseDown()) {
        interaction_.mouseDragged(toMeter(e->position()));
        emit userEdited();
    } else {
        hoverAt(e->position());
    }
    update();
}

void ZAVVideoMeterView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // Read before mouseUp, since afterwards the press may already be over.
    const bool wasPressed = interaction_.isMouseDown();
    interaction_.mouseUp(toMeter(e->position()));
    // Drags skip hoverAt, so the hover state and the cursor catch up with the pointer here.
    hoverAt(e->position());
    update();
    if (wasPressed) emit userEdited();
}

void ZAVVideoMeterView::leaveEvent(QEvent* e) {
    // Far outside every area: the hover state goes back to nothing.
    interaction_.mouseMoved({-1e6, -1e6});
    update();
    QWidget::leaveEvent(e);
}

void ZAVVideoMeterView::hoverAt(const QPointF& p) {
    interaction_.mouseMoved(toMeter(p));
    applyCursor();
}

// Unchanged keeps the cursor that an earlier call set.
void ZAVVideoMeterView::applyCursor() {
    switch (interaction_.cursor()) {
    case ZAVCursor::ResizeLeftRight: setCursor(Qt::SizeHorCursor); break;
    case ZAVCursor::Arrow: setCursor(Qt::ArrowCursor); break;
    case ZAVCursor::Unchanged: break;
    }
}

bool ZAVVideoMeterView::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The hover state is brought to the tip's position first, because the tooltip text and its
        // area are read from it.
        hoverAt(help->pos());
        const auto area = interaction_.toolTipRect();
        if (area && area->contains(toMeter(help->pos())) && !interaction_.toolTip().empty()) {
            // The rectangle passed last makes Qt hide the tip once the pointer leaves that area.
            QToolTip::showText(help->globalPos(), QString::fromStdString(interaction_.toolTip()), this,
                               toWidget(*area).toAlignedRect());
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

void ZAVVideoMeterView::fillWithTile(QPainter& p, const QRectF& r, const QString& imageName) {
    const QImage tile = ZAVTimelineArtwork::image(imageName, devicePixelRatioF());
    // Without a tile, or with an empty rectangle, whatever was painted before stays visible.
    if (tile.isNull() || r.isEmpty()) return;
    // The tile pattern starts at the rectangle's own top so its edges line up with the block.
    QBrush brush(tile);
    QTransform t;
    // Translating before scaling keeps the offset in widget units; the scale only undoes the
    // image's pixel ratio, so at ratio 2 a tile 46 pixels high covers 23 units.
    t.translate(r.left(), r.top());
    t.scale(1.0 / tile.devicePixelRatio(), 1.0 / tile.devicePixelRatio());
    brush.setTransform(t);
    p.fillRect(r, brush);
}

void ZAVVideoMeterView::drawCentredText(QPainter& p, const QRectF& r, const QString& text, int pixelSize) {
    if (text.isEmpty()) return;
    QFont f = font();
    f.setPixelSize(pixelSize);
    // Bold reads well in a block; in a 7-point pass row it clogs.
    f.setBold(pixelSize > 8);
    const QFontMetricsF fm(f);
    // Text that does not fit is left out rather than clipped: an advance of 22 needs a block at
    // least 26 wide.
    if (fm.horizontalAdvance(text) + 4 > r.width()) return;  // only when it fits the block
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

void ZAVVideoMeterView::drawSegment(QPainter& p, const ZAVVideoMeterGeometry& g, int index, bool selected) {
    const ZAVSlowObject& s = *model_.slowRegions()[static_cast<size_t>(index)];
    const double base = g.drawingBase();
    const ZAVRect body = g.body(s, base);
    const QRectF bodyRect = toWidget(body);
    const bool hovered = interaction_.indexSlowHover() == index;
    const std::int64_t hoverStatus = interaction_.mouseHoverStatus();
    const std::int64_t status = model_.mouseStatus();
    // The mouse status carries no block index, so only the selected block may take the pressed
    // look.
    const bool pressing = selected && interaction_.isMouseDown();
    const QString kind = kindOf(s);

    if (!s.isPlayBack()) {
        QString name;
        if (selected) {
            // The slow images have no underscore before the state: "slow_area_selectedpress", but
            // "fast_area_selected_press".
            const QString sep = kind == "slow" ? "" : "_";
            const bool press = pressing && status == kZAVMouseBody;
            const QString state = press ? "press" : (hovered && hoverStatus == kZAVHoverBody) ? "hover" : "normal";
            name = kind + "_area_selected" + sep + state;
        } else if (s.isFast()) {
            name = hovered ? "fast_area_unselected_hover" : "fast_area_unselected_normal";
        } else {
            // An unselected block at normal speed shares the slow artwork.
            name = hovered ? "slow_area_unselectedhover" : "slow_area_unselectednormal";
        }
        fillWithTile(p, bodyRect, name);
        drawCentredText(p, bodyRect, QString::fromStdString(s.rateStr()), 11);
    } else {
        const auto& passes = s.slowAndReverseList();
        // Three rows are painted even when the list holds fewer passes; a row without one takes
        // the segment's own kind and gets no label.
        for (int row = 0; row < 3; ++row) {
            const QRectF r = toWidget(g.passRow(body, row, base, 7));
            const ZAVSlowObject* pass =
                static_cast<size_t>(row) < passes.size() ? passes[static_cast<size_t>(row)].get() : nullptr;
            const QString passKind = pass ? kindOf(*pass) : kind;
            // Adding the row relies on the pass constants being consecutive. Hovering the body
            // lights all three rows.
            const bool rowHovered =
                hovered && (hoverStatus == kZAVHoverFirstPass + row || hoverStatus == kZAVHoverBody);
            QString state;
            if (selected) {
                const bool press = pressing && status == kZAVMouseFirstPass + row;
                state = press ? "selected_press" : rowHovered ? "selected_hover" : "selected_normal";
            } else {
                state = rowHovered ? "unselected_hover" : "unselected_normal";
            }
            // The middle row runs backwards and the outer two forwards, as in
            // "reverse_slow_back_area_selected_normal".
            fillWithTile(p, r, "reverse_" + passKind + (row == 1 ? "_back_" : "_forward_") + "area_" + state);
            if (pass) drawCentredText(p, r, QString::fromStdString(pass->rateStr()), 7);
            // The pass the rate button edits is outlined.
            if (selected && model_.mouseStatusReverse() == kZAVMouseFirstPass + row) {
                p.setPen(QPen(QColor(255, 255, 255, 230), 1));
                p.setBrush(Qt::NoBrush);
                // Half a pixel inwards keeps the one-pixel outline inside its row.
                p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    }

    // Handles belong to the selected block alone and come after its body, so they lie on top of
    // it.
    if (!selected) return;
    const QString handleKind = s.isPlayBack() ? "normal" : kind;
    auto handleState = [&](std::int64_t pressStatus, std::int64_t hover) -> QString {
        // A press wins over hover when both apply to the same handle.
        if (pressing && status == pressStatus) return "press";
        if (hoverStatus == hover && interaction_.indexSlowHover() == index) return "hover";
        return "normal";
    };
    const QRectF start = toWidget(g.startHandle(s, base));
    const QRectF end = toWidget(g.endHandle(s, base));
    p.drawImage(start, ZAVTimelineArtwork::image(handleKind + "_area_dragbar_l_" +
                                                     handleState(kZAVMouseStartHandle, kZAVHoverStartHandle),
                                                 devicePixelRatioF()));
    p.drawImage(end, ZAVTimelineArtwork::image(handleKind + "_area_dragbar_r_" +
                                                   handleState(kZAVMouseEndHandle, kZAVHoverEndHandle),
                                               devicePixelRatioF()));
}

void ZAVVideoMeterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ZAVTimelineArtwork::panelColour());
    const ZAVVideoMeterGeometry g = interaction_.geometry();
    const double head = model_.currentTime();

    // The groove the segments sit in.
    p.fillRect(toWidget({8, g.drawingBase(), g.scale(), 23}), ZAVTimelineArtwork::grooveColour());
    // The track: the played part and the rest, then the marker.
    p.fillRect(toWidget(g.playedTrack(head)), QColor(105, 105, 105));
    p.fillRect(toWidget(g.restOfTrack(head)), QColor(205, 205, 205));

    const auto& list = model_.slowRegions();
    // Selection is matched by object identity; when there is no current object, selectedIndex
    // stays -1 and every block is drawn unselected.
    const ZAVSlowObject* selected = model_.currentSlowObject().get();
    int selectedIndex = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == selected) {
            selectedIndex = static_cast<int>(i);
            continue;
        }
        drawSegment(p, g, static_cast<int>(i), false);
    }
    // Drawn after the others so that its handles are not covered by a neighbouring block.
    if (selectedIndex >= 0) drawSegment(p, g, selectedIndex, true);

    // The marker comes last and stays visible over anything it overlaps.
    p.drawImage(toWidget(g.markerImage(head)), ZAVTimelineArtwork::image("NowMarker", devicePixelRatioF()));
}
