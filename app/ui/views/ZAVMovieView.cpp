#include "ZAVMovieView.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <chrono>

namespace {

std::int64_t processMs() {
    // Milliseconds since the Unix epoch: the benchmark compares it with its own launch time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QImage wrap(const VideoFrame& frame) {
    // The player's BGRA rows are B, G, R, A bytes: on a little-endian machine exactly 0xAARRGGBB words.
    return QImage(frame.pixels.data(), frame.width, frame.height, frame.strideBytes, QImage::Format_RGB32);
}

}  // namespace

ZAVMovieView::ZAVMovieView(int index, QWidget* parent) : QWidget(parent), index_(index) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("movieView%1").arg(index));
    resizeSettle_.setSingleShot(true);
    resizeSettle_.setInterval(kResizeSettleMs);
    connect(&resizeSettle_, &QTimer::timeout, this, [this] {
        const QSize size = conversionSize();
        if (sizeChanged_ && !size.isEmpty()) sizeChanged_(size);
    });
}

QSize ZAVMovieView::conversionSize() const {
    if (width() < 16 || height() < 16) return {};
    const qreal ratio = devicePixelRatioF();
    return {std::max(2, static_cast<int>(width() * ratio) & ~1), std::max(2, static_cast<int>(height() * ratio) & ~1)};
}

void ZAVMovieView::resizeEvent(QResizeEvent*) {
    if (sizeChanged_) resizeSettle_.start();
}

ZAVMovieView::~ZAVMovieView() = default;

void ZAVMovieView::showFrame(const PlayerFrame& frame) {
    if (!frame.picture || frame.picture->isEmpty() || frame.picture->layout != PixelLayout::BGRA) return;
    arrivedCount_.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_) droppedCount_.fetch_add(1);
        pending_ = frame.picture;
        pendingFlipped_ = frame.flipped;
    }
    if (!repaintQueued_.exchange(true)) {
        // Queued on this widget: dropped by Qt if the widget is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                repaintQueued_.store(false);
                update();
            },
            Qt::QueuedConnection);
    }
}

void ZAVMovieView::setMirrored(bool mirrored) {
    if (mirrored_ == mirrored) return;
    mirrored_ = mirrored;
    update();
}

void ZAVMovieView::setBorderWidth(int pixels) {
    if (borderWidth_ == pixels) return;
    borderWidth_ = pixels;
    update();
}

void ZAVMovieView::setOverlay(ZAVOverlayPieces pieces, QPoint originInArea) {
    overlay_ = std::move(pieces);
    originInArea_ = originInArea;
    update();
}

void ZAVMovieView::clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.reset();
    }
    current_.reset();
    update();
}

QImage ZAVMovieView::currentPicture() const { return current_ ? wrap(*current_).copy() : QImage(); }

void ZAVMovieView::paintEvent(QPaintEvent* event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_) {
            current_ = std::move(pending_);
            currentFlipped_ = pendingFlipped_;
            pending_.reset();
            shownCount_.fetch_add(1);
            if (firstPictureMs_.load() == 0) firstPictureMs_.store(processMs());
        }
    }
    QPainter painter(this);
    const QRect all = rect();
    if (!current_) {
        painter.fillRect(event->rect(), Qt::black);
    } else {
        const QImage picture = wrap(*current_);
        // Mirrored when the player says so (the item's mirror flag) or the window asks: either is the
        // same user choice, so they never cancel out.
        const bool flip = mirrored_ || currentFlipped_;
        QRect target = all;
        const bool fitsUnscaled = picture.width() <= all.width() && picture.height() <= all.height() &&
                                  picture.width() + 8 >= all.width() && picture.height() + 8 >= all.height();
        if (fitsUnscaled && picture.size() != all.size()) {
            // Even-sized conversion in an odd-sized cell: centred, unscaled, a pixel of black around.
            target = QRect(QPoint((all.width() - picture.width()) / 2, (all.height() - picture.height()) / 2),
                           picture.size());
            for (const QRect& margin : QRegion(all).subtracted(QRegion(target))) painter.fillRect(margin, Qt::black);
        } else if (picture.size() != all.size()) {
            // Just after a resize, until the player converts to the new size: fit the picture without
            // smoothing (the cheap path) and black out the rest.
            QSize fitted = picture.size().scaled(all.size(), Qt::KeepAspectRatio);
            target = QRect(QPoint((all.width() - fitted.width()) / 2, (all.height() - fitted.height()) / 2), fitted);
            painter.fillRect(all, Qt::black);
        }
        if (flip) {
            painter.save();
            painter.setTransform(QTransform(-1, 0, 0, 1, all.width(), 0));
        }
        if (target.size() == picture.size())
            painter.drawImage(target.topLeft(), picture);
        else
            painter.drawImage(target, picture);
        if (flip) painter.restore();
    }
    if (overlay_) {
        const QRect mine(originInArea_, size());
        for (const ZAVOverlayPiece& piece : *overlay_) {
            const QRect overlap = piece.rect & mine;
            if (overlap.isEmpty() || !overlap.intersects(event->rect().translated(originInArea_))) continue;
            painter.drawImage(overlap.topLeft() - originInArea_, piece.image,
                              QRect(overlap.topLeft() - piece.rect.topLeft(), overlap.size()));
        }
    }
    if (borderWidth_ > 0) {
        painter.setPen(QPen(Qt::black, borderWidth_));
        painter.setBrush(Qt::NoBrush);
        const double half = borderWidth_ / 2.0;
        painter.drawRect(QRectF(half, half, width() - borderWidth_, height() - borderWidth_));
    }
}
