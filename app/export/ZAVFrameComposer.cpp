#include "ZAVFrameComposer.h"

#include "app/gps/themes/ZAVGPSOpenGLView.h"
#include "app/gps/themes/ZAVThemeController.h"

#include <QPainter>
#include <QTransform>

ZAVFrameComposer::ZAVFrameComposer(QSize renderSize, int layout, std::vector<ZAVRect> movieRects)
    : size_(renderSize), layout_(layout), rects_(std::move(movieRects)), previous_(rects_.size()) {}

QRectF ZAVFrameComposer::overlayRect(ZAVOverlayImages::Kind kind) const {
    struct R { double x, y, w, h; };
    static const R column[] = {
        {0, 0, 500, 317},      {0, 467, 400, 135},    {0, 602, 400, 135},    {1520, 405, 400, 135},
        {1520, 270, 400, 135}, {0, 840, 1200, 200},   {1520, 135, 400, 135}, {1520, 0, 400, 135},
        {0, 0, 0, 0},          {1520, 640, 400, 440}, {1520, 640, 400, 440}};
    static const R row[] = {
        {0, 0, 1920, 317},  {1106, 0, 320, 120},  {1426, 0, 320, 120}, {786, 0, 320, 120},
        {466, 0, 320, 120}, {0, 840, 1200, 200},  {0, 0, 0, 0},        {0, 0, 0, 0},
        {466, 120, 1280, 45}, {1420, 120, 500, 400}, {1420, 120, 500, 400}};
    const R& r = (layout_ == 1 ? column : row)[kind];
    const double sx = size_.width() / 1920.0, sy = size_.height() / 1080.0;
    return QRectF(r.x * sx, r.y * sy, r.w * sx, r.h * sy);
}

QImage ZAVFrameComposer::compose(const std::vector<QImage>& movieImages, const ZAVOverlayImages* overlays) {
    // One buffer for every frame while the caller lets go of each in time: a fresh 8 MB image each time costs
    // its page faults again. A frame still held elsewhere is left as it is and the next one gets a new buffer.
    if (!frame_.isDetached()) frame_ = QImage();
    composeInto(frame_, movieImages, overlays);
    return frame_;
}

void ZAVFrameComposer::composeInto(QImage& frame, const std::vector<QImage>& movieImages,
                                   const ZAVOverlayImages* overlays) {
    if (frame.size() != size_ || frame.format() != QImage::Format_ARGB32_Premultiplied)
        frame = QImage(size_, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double H = size_.height();
    auto topLeft = [H](const QRectF& r) { return QRectF(r.x(), H - r.y() - r.height(), r.width(), r.height()); };
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        if (i < movieImages.size() && !movieImages[i].isNull()) previous_[i] = movieImages[i];
        const QImage& image = previous_[i];
        if (image.isNull()) continue;
        const ZAVRect& r = rects_[i];
        painter.drawImage(topLeft(QRectF(r.x, r.y, r.width, r.height)), image);
    }
    if (overlays) {
        for (int k = 0; k < ZAVOverlayImages::KindCount; ++k) {
            const QImage& image = overlays->images[static_cast<std::size_t>(k)];
            const QRectF r = overlayRect(static_cast<ZAVOverlayImages::Kind>(k));
            if (image.isNull() || r.isEmpty()) continue;
            painter.drawImage(topLeft(r), image);
        }
    }
    painter.end();
}

QImage ZAVFrameComposer::rotateImage(const QImage& image, QSize size) {
    QImage out(size.height(), size.width(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(90);
    p.drawImage(QRectF(-size.width() / 2.0, -size.height() / 2.0, size.width(), size.height()), image);
    return out;
}

QImage ZAVFrameComposer::flipImage(const QImage& image) { return image.mirrored(true, false); }

QImage ZAVFrameComposer::imageFromLayer(const ZAVLayer& layer) {
    const QRectF f = layer.frame();
    const int w = static_cast<int>(f.width() + 0.5), h = static_cast<int>(f.height() + 0.5);
    if (w <= 0 || h <= 0 || layer.hidden()) return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Draw the layer at the origin of its own picture.
    painter.translate(-f.x(), f.y() + f.height() - h);
    renderLayerTree(layer, painter, h);
    return image;
}

ZAVOverlayImages ZAVFrameComposer::overlayImages(const ZAVThemeController& theme, ZAVGPSOpenGLView* map, int layout) {
    ZAVOverlayImages out;
    auto put = [&out](ZAVOverlayImages::Kind kind, const std::shared_ptr<ZAVThemeLayer>& layer) {
        out.images[kind] = imageFromLayer(*layer->copyLayerToExport());
    };
    put(ZAVOverlayImages::Velocimeter, theme.velocimeterLayer);
    put(ZAVOverlayImages::AverageSpeed, theme.averageSpeedLayer);
    put(ZAVOverlayImages::Distance, theme.distanceLayer);
    put(ZAVOverlayImages::DurationTime, theme.durationTimeLayer);
    put(ZAVOverlayImages::TotalTime, theme.totalTimeLayer);
    put(ZAVOverlayImages::Title, theme.titleLayer);
    if (layout == 1) {
        put(ZAVOverlayImages::Date, theme.dateTimeLayer);
        put(ZAVOverlayImages::Time, theme.timeLayer);
    } else {
        put(ZAVOverlayImages::DateAndTime, theme.dateTimeDateTakenLayer);
    }
    if (map) {
        out.images[ZAVOverlayImages::MapImage] = map->exportedImage();
        out.images[ZAVOverlayImages::MapLayer] = imageFromLayer(*map->exportLayer());
    }
    return out;
}
