/*
 * Keeps a tree of layers and paints it with QPainter. A parent holds its sublayers by shared
 * pointer and each sublayer points back with a raw one, so adding and removing update both sides.
 * renderLayerTree sets the render hints and starts drawLayer at the root, which walks down the
 * tree: a layer paints itself through the virtual drawSelf, then its sublayers on top in the order
 * they were added.
 */
#include "ZAVLayer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

void ZAVLayer::setFrame(const QRectF& frame) {
    frame_ = frame;
    layoutSublayers();
}

void ZAVLayer::addSublayer(const Ptr& layer) {
    if (!layer || layer.get() == this) return;
    // Detaching first keeps a layer under one parent at most; adding it again to the same parent
    // moves it to the end, in front of its siblings.
    layer->removeFromSuperlayer();
    layer->parent_ = this;
    sublayers_.push_back(layer);
}

void ZAVLayer::removeFromSuperlayer() {
    if (!parent_) return;
    auto& siblings = parent_->sublayers_;
    auto keep = shared_from_this();  // the parent may hold the last reference
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_ = nullptr;
}

void ZAVLayer::drawSelf(QPainter& painter, const QRectF& rect) const {
    // Colour before image, so it shows through the transparent parts of the image.
    if (background_.alpha() > 0) painter.fillRect(rect, background_);
    if (!contents_.isNull()) painter.drawImage(rect, contents_);
}

QFont ZAVTextLayer::font() const {
    // DejaVu Sans is what the package list installs; it stands in for the system and named faces.
    QFont f(fontName_.isEmpty() || fontName_ == QLatin1String("HelveticaNeue") ? QStringLiteral("DejaVu Sans")
                                                                               : fontName_);
    // Rounds half up (17.5 gives 18) and stays at 1 or more, as Qt accepts no pixel size of 0.
    f.setPixelSize(std::max(1, static_cast<int>(fontSize_ + 0.5)));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QSizeF ZAVTextLayer::measuredSize() const {
    QFontMetricsF metrics(font());
    return QSizeF(metrics.horizontalAdvance(string_), metrics.height());
}

void ZAVTextLayer::adjustBoundsToFit() {
    const QSizeF size = measuredSize();
    const QRectF f = frame();
    setFrame(QRectF(f.x(), f.y(), size.width(), size.height()));
}

void ZAVTextLayer::drawSelf(QPainter& painter, const QRectF& rect) const {
    ZAVLayer::drawSelf(painter, rect);
    if (string_.isEmpty()) return;
    painter.setFont(font());
    int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;  // text layers do not clip
    switch (alignment_) {
    case Alignment::Right: flags |= Qt::AlignRight; break;
    case Alignment::Center: flags |= Qt::AlignHCenter; break;
    default: flags |= Qt::AlignLeft; break;
    }
    if (shadowOpacity_ > 0) {
        // A soft drop shadow below the glyphs keeps white text legible over bright footage.
        const double r = std::max(1.0, fontSize_ / 18.0);
        QColor shadow(0, 0, 0, static_cast<int>(110 * std::min(1.0f, shadowOpacity_)));
        painter.setPen(shadow);
        // Nine translucent copies overlap into a soft edge: at font size 36, r is 2, so they shift
        // by -2, 0 and 2 sideways and by 2, 4 and 6 down.
        for (double dx : {-r, 0.0, r})
            for (double dy : {0.0, r, 2 * r}) painter.drawText(rect.translated(dx, dy + r), flags, string_);
    }
    painter.setPen(foreground_);
    painter.drawText(rect, flags, string_);
}

namespace {

// Flips y against the parent's height: in a parent 100 high, a frame at y 10 with height 20 has
// its top at 100 - 10 - 20 = 70.
void drawLayer(const ZAVLayer& layer, QPainter& painter, double parentHeight) {
    if (layer.hidden() || layer.opacity() <= 0) return;
    const QRectF f = layer.frame();
    painter.save();
    // Bottom-left frames into top-left painter coordinates.
    painter.translate(f.x(), parentHeight - f.y() - f.height());
    // Opacities multiply down the tree: 0.5 inside 0.5 paints at 0.25.
    if (layer.opacity() < 1) painter.setOpacity(painter.opacity() * layer.opacity());
    const QRectF local(0, 0, f.width(), f.height());
    // Intersecting keeps the clip of an outer layer in force.
    if (layer.masksToBounds()) painter.setClipRect(local, Qt::IntersectClip);
    layer.drawSelf(painter, local);
    for (const auto& sub : layer.sublayers()) drawLayer(*sub, painter, f.height());
    painter.restore();
}

}  // namespace

void renderLayerTree(const ZAVLayer& root, QPainter& painter, double targetHeight) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawLayer(root, painter, targetHeight);
}

void renderLayerTree(const ZAVLayer& root, QImage& image) {
    QPainter painter(&image);
    renderLayerTree(root, painter, image.height());
}
