/*
 * Shows one picture scaled into the widget and lets it be dragged onto another such widget. A left
 * press packs dragIdentity as decimal text under a private format; the target checks format and
 * copy action at enter, move and drop, and hands the text to its delegate. The view moves no
 * pictures itself: what a drop means is left to the delegate. highlight_ ties the drag events to
 * painting, being set by an accepted enter and cleared by leave or drop.
 */
#include "DragDropImageView.h"

#include "app/layout/ZAVLayoutGeometry.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

const char* const DragDropImageView::kPrivateDragUTI = "com.vesk.draganddroplayout";

DragDropImageView::DragDropImageView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setCursor(Qt::OpenHandCursor);
}

void DragDropImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

QRectF DragDropImageView::pictureRect() const {
    if (image_.isNull()) return rect();
    const ZAVRect r = ZAVLayoutGeometry::fitRect({0, 0, double(image_.width()), double(image_.height())},
                                                 {0, 0, double(width()), double(height())});
    // The fitted rectangle is measured from the bottom, so y is turned over for Qt's top-left
    // origin.
    return QRectF(r.x, height() - r.y - r.height, r.width, r.height);
}

bool DragDropImageView::acceptsDrag(const QMimeData* data, Qt::DropActions actions) {
    return data && data->hasFormat(QString::fromLatin1(kPrivateDragUTI)) && (actions & Qt::CopyAction);
}

void DragDropImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), QColor(12, 12, 14));
    if (!image_.isNull()) p.drawImage(pictureRect(), image_);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (highlight_) {
        p.setPen(QPen(QColor(38, 132, 255), 5));
        // The pen is centred on the rectangle's edge, so an inset of 2.5 puts the whole 5-wide
        // stroke inside the widget. highlightWidth() reports the same 5 and must change with it.
        p.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
}

// The drag begins on the press itself, without waiting for the mouse to move a minimum distance.
void DragDropImageView::mousePressEvent(QMouseEvent* event) {
    if (!allowDrag || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kPrivateDragUTI), QByteArray::number(static_cast<qlonglong>(dragIdentity)));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (!image_.isNull()) {
        // The picture at half opacity, as big as the view shows it.
        const QSize size = pictureRect().size().toSize().expandedTo(QSize(1, 1));
        // The minimum size of 1 by 1 keeps this a valid image to paint on even when the view is
        // tiny.
        QImage ghost(size, QImage::Format_ARGB32_Premultiplied);
        ghost.fill(Qt::transparent);
        QPainter gp(&ghost);
        gp.setOpacity(0.5);
        gp.drawImage(QRect(QPoint(0, 0), size), image_);
        gp.end();
        drag->setPixmap(QPixmap::fromImage(ghost));
        // Keeps the ghost under the cursor where the picture was grabbed: a press at (60, 50) with
        // the picture starting at (0, 44) gives (60, 6).
        drag->setHotSpot(event->position().toPoint() - pictureRect().topLeft().toPoint());
    }
    // Blocks until the drag ends, so a drop on another view of this program is handled before this
    // returns.
    drag->exec(Qt::CopyAction);
}

void DragDropImageView::dragEnterEvent(QDragEnterEvent* event) {
    if (!allowDrop || !acceptsDrag(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    // The proposed action may be another one, such as a move, so copy is set explicitly before
    // accepting.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    highlight_ = true;
    update();
}

void DragDropImageView::dragMoveEvent(QDragMoveEvent* event) {
    if (!allowDrop || !acceptsDrag(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropImageView::dragLeaveEvent(QDragLeaveEvent*) {
    highlight_ = false;
    update();
}

void DragDropImageView::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight is cleared here, before the drop can be
    // refused.
    highlight_ = false;
    update();
    if (!allowDrop || !acceptsDrag(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const QString text = QString::fromLatin1(event->mimeData()->data(QString::fromLatin1(kPrivateDragUTI)));
    // Dropped onto itself: nothing to exchange.
    if (event->source() == this || text == QString::number(dragIdentity)) return;
    if (delegate) delegate->dropComplete(this, text);
}
