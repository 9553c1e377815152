// Composes one output frame: the movies' pictures stretched into their layout rectangles over black,
// then the overlay images at their fixed places of the 1920 × 1080 reference frame, scaled to the
// render size. The export and `ostrel render` share it, so a rendered still is an exported frame.
//
// Two forms of the same frame: in BGRA (for a still, and as the reference the other is checked against),
// and in the encoder's own 4:2:0, where the export composes: each movie's picture arrives already scaled
// to its rectangle in 4:2:0 and is copied in, the background is filled once where no movie lies, and each
// overlay picture is kept as a premultiplied 4:2:0 sprite, made again only when its picture changes, and
// blended only over the rows and columns it covers.
#pragma once

#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaVideoReader.h"
#include "app/platform/layers/ZAVLayer.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZAVGPSOpenGLView;
class ZAVThemeController;

// The overlay pictures of one frame; a null image is not drawn.
struct ZAVOverlayImages {
    enum Kind {
        Velocimeter,
        AverageSpeed,
        Distance,
        DurationTime,
        TotalTime,
        Title,
        Date,
        Time,
        DateAndTime,
        MapLayer,
        MapImage,
        KindCount
    };
    std::array<QImage, KindCount> images;
};

class ZAVFrameComposer {
  public:
    ZAVFrameComposer(QSize renderSize, int layout, std::vector<ZAVRect> movieRects);

    QSize renderSize() const { return size_; }
    int layout() const { return layout_; }
    const std::vector<ZAVRect>& movieRects() const { return rects_; }

    // Where an overlay picture goes, in render pixels with the origin at the bottom left.
    QRectF overlayRect(ZAVOverlayImages::Kind kind) const;

    // One output frame. A null movie image reuses that movie's picture of the previous frame. The buffer is
    // reused for the next frame once the returned image (and every copy of it) is gone.
    QImage compose(const std::vector<QImage>& movieImages, const ZAVOverlayImages* overlays);
    // The same, painted into `frame` (made anew when it is not a frame of the render size). For a caller that
    // hands frames to another thread and gets them back through its own lock: `frame` must be held nowhere else.
    void composeInto(QImage& frame, const std::vector<QImage>& movieImages, const ZAVOverlayImages* overlays);

    // The 4:2:0 form: `frame` becomes a YUV420P frame of the render size (its buffer reused). Each movie picture
    // is YUV420P at its rectangle's size (studio-range BT.709); a null one reuses that movie's previous picture.
    void composeYuv(VideoFrame& frame, const std::vector<std::shared_ptr<const VideoFrame>>& movies,
                    const ZAVOverlayImages* overlays);

    // A quarter turn clockwise into a picture of `size` with width and height exchanged.
    static QImage rotateImage(const QImage& image, QSize size);
    // Mirrored left to right.
    static QImage flipImage(const QImage& image);
    // A layer drawn into a transparent picture of its bounds.
    static QImage imageFromLayer(const ZAVLayer& layer);

    // Renders the export copies of the theme's layers (laid out at the render size by the caller)
    // and the map into the overlay pictures of one frame.
    static ZAVOverlayImages overlayImages(const ZAVThemeController& theme, ZAVGPSOpenGLView* map, int layout);

  private:
    // One overlay picture as drawn on the frame, in 4:2:0 with premultiplied planes: luma and its alpha per
    // pixel, chroma and its alpha per 2 × 2 block; x, y, width and height even, inside the frame.
    struct Sprite {
        qint64 key = 0;
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<std::uint8_t> luma, lumaAlpha, cb, cr, chromaAlpha;
        std::vector<std::pair<int, int>> spans;  // per chroma row: the columns [first, last) with any alpha
        [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
    };
    void makeSprite(Sprite& sprite, const QImage& image, const QRectF& target) const;
    void blend(VideoFrame& frame, const Sprite& sprite) const;
    QRectF topLeft(const QRectF& r) const;

    QSize size_;
    int layout_;
    std::vector<ZAVRect> rects_;
    std::vector<QImage> previous_;
    std::vector<std::shared_ptr<const VideoFrame>> previousYuv_;
    std::array<Sprite, ZAVOverlayImages::KindCount> sprites_;
    QImage frame_;
};
