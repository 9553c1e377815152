/*
 * Places the movie views and shares the GPS overlay among them. New movies, a direction, the GPS
 * choice and a resize all lead to updateLayoutView, which rebuilds the frames, moves the views,
 * announces the layout and then hands out the overlay. views_ and frames_ run in parallel by movie
 * index. Overlay pieces stay in area coordinates: each view gets the same list with its own
 * origin, and the area paints them on its background.
 */
#include "ZAVPreviewArea.h"

#include "app/export/ZAVFrameComposer.h"
#include "app/gps/themes/ZAVThemeController.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

// A bottom-left rectangle of an area `height` high to whole pixels with the top-left origin.
QRect toWidget(const ZAVRect& r, int height) {
    // Edges are rounded, not sizes, so neighbouring cells meet without a gap: in a height of 101,
    // two cells of 50.5 become rows 0 to 50 and 51 to 100.
    const int left = static_cast<int>(std::lround(r.x));
    const int right = static_cast<int>(std::lround(r.x + r.width));
    const int top = static_cast<int>(std::lround(height - (r.y + r.height)));
    const int bottom = static_cast<int>(std::lround(height - r.y));
    // This QRect constructor includes its bottom-right corner, hence the minus one.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace

ZAVPreviewArea::ZAVPreviewArea(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setObjectName(QStringLiteral("previewArea"));
    setMinimumSize(320, 180);
}

ZAVPreviewArea::~ZAVPreviewArea() = default;

const std::vector<ZAVMovieView*>& ZAVPreviewArea::setMovies(const std::vector<ZAVLayoutMovie>& movies) {
    // The previous views are deleted here, so pointers kept from an earlier call become invalid.
    clearMovies();
    movies_ = movies;
    for (int i = 0; i < static_cast<int>(movies.size()); ++i) {
        auto* view = new ZAVMovieView(i, this);
        views_.push_back(view);
    }
    if (movies.size() >= 2) {
        // Directions 0 to 2 suit two movies, 3 and 4 three, 5 and 6 four. Going from two movies
        // with direction 1 to three picks the default for three; a single movie leaves the
        // direction as it was.
        const int d = direction_;
        const bool fits = (movies.size() == 2 && d >= 0 && d <= 2) || (movies.size() == 3 && (d == 3 || d == 4)) ||
                          (movies.size() == 4 && (d == 5 || d == 6));
        if (!fits) direction_ = ZAVLayoutGeometry::defaultDirectionForMovieCount(static_cast<int>(movies.size()));
    }
    updateLayoutView();
    for (ZAVMovieView* view : views_) view->show();
    return views_;
}

ZAVMovieView* ZAVPreviewArea::view(int index) const {
    return index >= 0 && index < static_cast<int>(views_.size()) ? views_[static_cast<std::size_t>(index)] : nullptr;
}

void ZAVPreviewArea::clearMovies() {
    for (ZAVMovieView* view : views_) delete view;
    views_.clear();
    frames_.clear();
    // The overlay and the theme frame keep their values; the next layout computes the frame again.
    movies_.clear();
    update();
}

void ZAVPreviewArea::setLayoutDirection(int direction) {
    direction_ = direction;
    updateLayoutView();
}

void ZAVPreviewArea::setGPSShown(bool shown) {
    gpsShown_ = shown;
    updateLayoutView();
}

QRect ZAVPreviewArea::viewFrame(int index) const {
    return index >= 0 && index < static_cast<int>(frames_.size()) ? frames_[static_cast<std::size_t>(index)] : QRect();
}

void ZAVPreviewArea::updateLayoutView() {
    const ZAVRect area{0, 0, static_cast<double>(width()), static_cast<double>(height())};
    frames_.clear();
    if (movies_.empty()) {
        // With no movies the theme may use the whole area.
        themeFrameBottomLeft_ = area;
    } else {
        const ZAVPreviewLayout layout = ZAVLayoutGeometry::previewLayout(movies_, direction_, area, gpsShown_);
        themeFrameBottomLeft_ = layout.themeFrame;
        for (std::size_t i = 0; i < views_.size(); ++i) {
            ZAVMovieView* view = views_[i];
            if (i >= layout.views.size()) {
                view->hide();
                // An empty frame keeps the later indices in step with views_.
                frames_.push_back({});
                continue;
            }
            const ZAVPreviewView& placed = layout.views[i];
            const QRect frame = toWidget(placed.frame, height());
            frames_.push_back(frame);
            view->setGeometry(frame);
            view->setBorderWidth(static_cast<int>(std::lround(placed.borderWidth)));
            view->show();
            // Raising happens in index order, so of two raised views the later one lies on top.
            if (placed.raised) view->raise();
        }
    }
    themeFrame_ = toWidget(themeFrameBottomLeft_, height());
    // Called once the frames are final and before the overlay is handed out, so pieces replaced by
    // the callback reach the views with the right origins.
    if (layoutChanged_) layoutChanged_();
    for (std::size_t i = 0; i < views_.size(); ++i)
        views_[i]->setOverlay(overlay_, viewFrame(static_cast<int>(i)).topLeft());
    update();
}

void ZAVPreviewArea::setOverlayFromTheme(const ZAVThemeController* theme) {
    if (!theme) {
        setOverlayPieces(nullptr);
        return;
    }
    auto pieces = std::make_shared<std::vector<ZAVOverlayPiece>>();
    for (const auto& layer : theme->layers()) {
        if (!layer || layer->hidden()) continue;
        QImage image = ZAVFrameComposer::imageFromLayer(*layer);
        if (image.isNull()) continue;
        const QRectF f = layer->frame();
        // Layer frames count from the bottom: in an area 400 high, y 20 and height 50 give a top
        // of 330. The size is the image's own, so the piece is painted unscaled.
        const QRect placed(static_cast<int>(std::lround(f.x())),
                           static_cast<int>(std::lround(height() - f.y() - f.height())), image.width(), image.height());
        pieces->push_back({std::move(image), placed});
    }
    // The pieces keep the order of the layers, so later layers are painted over earlier ones.
    setOverlayPieces(std::move(pieces));
}

void ZAVPreviewArea::setOverlayPieces(ZAVOverlayPieces pieces) {
    overlay_ = std::move(pieces);
    for (std::size_t i = 0; i < views_.size(); ++i)
        views_[i]->setOverlay(overlay_, viewFrame(static_cast<int>(i)).topLeft());
    update();
}

void ZAVPreviewArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Child views paint over this widget, so the fill and the pieces drawn here show only where no
    // view lies.
    painter.fillRect(event->rect(), Qt::black);
    if (!overlay_) return;
    for (const ZAVOverlayPiece& piece : *overlay_) {
        if (piece.rect.intersects(event->rect())) painter.drawImage(piece.rect.topLeft(), piece.image);
    }
}

// Existing pieces keep positions computed for the old height until new ones are set.
void ZAVPreviewArea::resizeEvent(QResizeEvent*) { updateLayoutView(); }
