// A small layer tree for the overlays: plain layers (colour, image contents, hidden flag, clipping)
// and text layers. Frames are in the parent's coordinates with the origin at the bottom left and y
// upwards, as the overlay geometry is written; the renderer turns them into QImage rows.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class ZAVLayer : public std::enable_shared_from_this<ZAVLayer> {
  public:
    using Ptr = std::shared_ptr<ZAVLayer>;

    ZAVLayer() = default;
    virtual ~ZAVLayer() = default;
    ZAVLayer(const ZAVLayer&) = delete;
    ZAVLayer& operator=(const ZAVLayer&) = delete;

    static Ptr layer() { return std::make_shared<ZAVLayer>(); }

    // Frame in the parent's coordinates (origin bottom left). Setting it calls layoutSublayers().
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    QRectF bounds() const { return QRectF(0, 0, frame_.width(), frame_.height()); }

    bool hidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { masksToBounds_ = masks; }

    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color) { background_ = color; }
    // Image contents, scaled to fill the bounds. A null image draws nothing.
    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image) { contents_ = image; }

    void addSublayer(const Ptr& layer);
    void removeFromSuperlayer();
    const std::vector<Ptr>& sublayers() const { return sublayers_; }
    ZAVLayer* superlayer() const { return parent_; }

    // Draws this layer's own contents (not its sublayers) into `rect`, the layer's bounds in
    // painter coordinates (top left origin). The base draws background colour and image.
    virtual void drawSelf(class QPainter& painter, const QRectF& rect) const;

  protected:
    virtual void layoutSublayers() {}

  private:
    QRectF frame_;
    bool hidden_ = false;
    float opacity_ = 1.0f;
    bool masksToBounds_ = false;
    QColor background_ = Qt::transparent;
    QImage contents_;
    std::vector<Ptr> sublayers_;
    ZAVLayer* parent_ = nullptr;
};

class ZAVTextLayer : public ZAVLayer {
  public:
    using Ptr = std::shared_ptr<ZAVTextLayer>;
    enum class Alignment { Natural, Left, Right, Center };

    static Ptr textLayer() { return std::make_shared<ZAVTextLayer>(); }

    QString string() const { return string_; }
    void setString(const QString& text) { string_ = text; }
    // A family name; names we do not ship fall back to the bundled sans-serif face.
    QString fontName() const { return fontName_; }
    void setFontName(const QString& name) { fontName_ = name; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment a) { alignment_ = a; }
    QColor foregroundColor() const { return foreground_; }
    void setForegroundColor(const QColor& c) { foreground_ = c; }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o) { shadowOpacity_ = o; }

    // The font the text is drawn in (pixel size = fontSize).
    QFont font() const;
    // The size the text needs in its font.
    QSizeF measuredSize() const;
    // Bounds become the measured size of the text; the frame keeps its origin.
    void adjustBoundsToFit();

    void drawSelf(QPainter& painter, const QRectF& rect) const override;

  private:
    QString string_;
    QString fontName_;
    double fontSize_ = 36.0;
    Alignment alignment_ = Alignment::Natural;
    QColor foreground_ = Qt::white;
    float shadowOpacity_ = 0.0f;
};

// Draws `root` and its visible sublayers into `image`; the root's frame origin is taken as the
// image's bottom-left corner offset (so a root at (0, 0, w, h) fills a w × h image).
void renderLayerTree(const ZAVLayer& root, QImage& image);
void renderLayerTree(const ZAVLayer& root, QPainter& painter, double targetHeight);
