/*
 * Builds export frames from the movies' pictures and the overlay pictures, either as a
 * premultiplied ARGB image or directly as planar YUV 4:2:0. Both ways start from black, put each
 * movie at its rectangle, repeat a movie's last picture when no new one comes, and then lay the
 * overlays on top in the order of their kinds. The YUV way turns each overlay into a sprite of
 * premultiplied Y, Cb and Cr with coverage, and keeps it until the picture changes. Rectangles
 * count y from the bottom and are flipped just before drawing. overlayImages() supplies the
 * overlay pictures from the theme and map.
 */
#include "ZAVFrameComposer.h"

#include "app/gps/themes/ZAVGPSOpenGLView.h"
#include "app/gps/themes/ZAVThemeController.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// BT.709 from full-range R, G, B to studio range, as the movie writer converts: 16.16 fixed point.
constexpr int fixed(double c, double range) {
    // Scales a coefficient to integer steps, with 0.5 added away from zero because the cast cuts
    // toward zero. For example 0.2126 × 219 / 255 × 65536 = 11965.95 becomes 11966.
    return static_cast<int>(c * range / 255.0 * 65536.0 + (c < 0 ? -0.5 : 0.5));
}
// Luma spans 219 steps (16 to 235) and chroma 224. The three U factors add up to 0 and the three V
// factors to 1, so a grey pixel gets practically no colour.
constexpr int kYR = fixed(0.2126, 219), kYG = fixed(0.7152, 219), kYB = fixed(0.0722, 219);
constexpr int kUR = fixed(-0.2126 / 1.8556, 224), kUG = fixed(-0.7152 / 1.8556, 224), kUB = fixed(0.5, 224);
constexpr int kVR = fixed(0.5, 224), kVG = fixed(-0.7152 / 1.5748, 224), kVB = fixed(-0.0722 / 1.5748, 224);

// d × (255 − a) ÷ 255, rounded: what source-over leaves of the picture under a premultiplied pixel.
inline std::uint8_t under(std::uint8_t d, std::uint8_t a) {
    // Divides by 255 without a division: d = 200 and a = 128 give t = 25528, and (25528 + 99) >> 8
    // = 100, where the exact value is 99.6. Coverage 0 returns d itself and 255 returns 0.
    const unsigned t = static_cast<unsigned>(d) * (255u - a) + 128u;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

// The lists of previous pictures get one slot per movie. They take their size from rects_, because
// movieRects has been moved from by then, so rects_ must be declared before them.
ZAVFrameComposer::ZAVFrameComposer(QSize renderSize, int layout, std::vector<ZAVRect> movieRects)
    : size_(renderSize), layout_(layout), rects_(std::move(movieRects)), previous_(rects_.size()),
      previousYuv_(rects_.size()) {}

// In a frame 1080 high, a rectangle with y = 840 and height 200 starts 1080 - 840 - 200 = 40 rows
// below the top.
QRectF ZAVFrameComposer::topLeft(const QRectF& r) const {
    return QRectF(r.x(), size_.height() - r.y() - r.height(), r.width(), r.height());
}

// The tables are laid out for 1920 × 1080 with y from the bottom and are indexed by the kind's
// value, so their order must follow the enum. An all-zero entry means that the layout does not
// show that kind. At 1280 × 720 the entry {1520, 405, 400, 135} becomes about {1013.3, 270, 266.7,
// 90}.
QRectF ZAVFrameComposer::overlayRect(ZAVOverlayImages::Kind kind) const {
    struct R {
        double x, y, w, h;
    };
    static const R column[] = {{0, 0, 500, 317},      {0, 467, 400, 135},    {0, 602, 400, 135},
                               {1520, 405, 400, 135}, {1520, 270, 400, 135}, {0, 840, 1200, 200},
                               {1520, 135, 400, 135}, {1520, 0, 400, 135},   {0, 0, 0, 0},
                               {1520, 640, 400, 440}, {1520, 640, 400, 440}};
    static const R row[] = {{0, 0, 1920, 317},    {1106, 0, 320, 120},   {1426, 0, 320, 120},  {786, 0, 320, 120},
                            {466, 0, 320, 120},   {0, 840, 1200, 200},   {0, 0, 0, 0},         {0, 0, 0, 0},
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
    // A buffer of the right size and format is reused, so the black fill must follow each time to
    // remove the previous frame.
    if (frame.size() != size_ || frame.format() != QImage::Format_ARGB32_Premultiplied)
        frame = QImage(size_, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double H = size_.height();
    auto topLeft = [H](const QRectF& r) { return QRectF(r.x(), H - r.y() - r.height(), r.width(), r.height()); };
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        // A missing or null picture keeps the movie's last one on screen. Until a movie has
        // delivered its first, its rectangle stays black.
        if (i < movieImages.size() && !movieImages[i].isNull()) previous_[i] = movieImages[i];
        const QImage& image = previous_[i];
        if (image.isNull()) continue;
        const ZAVRect& r = rects_[i];
        painter.drawImage(topLeft(QRectF(r.x, r.y, r.width, r.height)), image);
    }
    if (overlays) {
        // Ascending order decides what lies on top where overlays share a rectangle, as the last
        // two table entries do.
        for (int k = 0; k < ZAVOverlayImages::KindCount; ++k) {
            const QImage& image = overlays->images[static_cast<std::size_t>(k)];
            const QRectF r = overlayRect(static_cast<ZAVOverlayImages::Kind>(k));
            if (image.isNull() || r.isEmpty()) continue;
            painter.drawImage(topLeft(r), image);
        }
    }
    painter.end();
}

void ZAVFrameComposer::composeYuv(VideoFrame& frame, const std::vector<std::shared_ptr<const VideoFrame>>& movies,
                                  const ZAVOverlayImages* overlays) {
    // Chroma has half the width and height, so the render size has to be even. 1920 × 1080 needs
    // 2073600 bytes for Y and 518400 each for U and V, stored one after the other without padding.
    const int W = size_.width(), H = size_.height(), CW = W / 2, CH = H / 2;
    const std::size_t ySize = static_cast<std::size_t>(W) * H, cSize = static_cast<std::size_t>(CW) * CH;
    frame.width = W;
    frame.height = H;
    frame.strideBytes = W;
    frame.layout = PixelLayout::YUV420P;
    frame.pixels.resize(ySize + 2 * cSize);
    std::uint8_t* Y = frame.pixels.data();
    std::uint8_t* U = Y + ySize;
    std::uint8_t* V = U + cSize;

    // Where each movie's picture goes, in whole pixels of the top-left origin (chroma at half of it).
    struct Place {
        // A plain pointer is enough, because previousYuv_ holds the picture for the whole call.
        // Pictures are copied unscaled, so each must already have the size of its rectangle.
        const VideoFrame* picture;
        int x, y;
    };
    std::vector<Place> places;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        if (i < movies.size() && movies[i]) previousYuv_[i] = movies[i];
        const VideoFrame* p = previousYuv_[i].get();
        // A picture in another pixel layout is skipped and its area stays black; nothing is
        // converted here.
        if (!p || p->isEmpty() || p->layout != PixelLayout::YUV420P) continue;
        const QRectF r = topLeft(QRectF(rects_[i].x, rects_[i].y, rects_[i].width, rects_[i].height));
        places.push_back({p, static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y()))});
    }

    // Each chroma row pair: the movies crossing it copied in, the rest of the row black, written once.
    std::vector<std::pair<int, int>> covered;
    // A reused buffer still holds an old frame, so each row must be written over its full width,
    // either from a movie or with the neutral value 128. Where movies overlap, the later one
    // overwrites the earlier.
    for (int cy = 0; cy < CH; ++cy) {
        covered.clear();
        for (const Place& p : places) {
            // Rounds up, since a picture with an odd size has one more chroma column or row than
            // half its size.
            const int pcw = (p.picture->width + 1) / 2, pch = (p.picture->height + 1) / 2;
            const int cx0 = p.x >> 1, cy0 = p.y >> 1;
            if (cy < cy0 || cy >= cy0 + pch) continue;
            // Clips to the frame. With cx0 = -10 the copy starts at column 0 and takes the source
            // from its sample 10.
            const int from = std::max(0, cx0), to = std::min(CW, cx0 + pcw);
            if (from >= to) continue;
            // In the source, U follows the width × height bytes of Y directly, and V follows U
            // after chromaSize bytes.
            const std::size_t planeOffset = static_cast<std::size_t>(p.picture->width) * p.picture->height;
            const std::size_t chromaSize = static_cast<std::size_t>(pcw) * pch;
            const std::uint8_t* su = p.picture->pixels.data() + planeOffset + static_cast<std::size_t>(cy - cy0) * pcw;
            std::memcpy(U + static_cast<std::size_t>(cy) * CW + from, su + (from - cx0),
                        static_cast<std::size_t>(to - from));
            std::memcpy(V + static_cast<std::size_t>(cy) * CW + from, su + chromaSize + (from - cx0),
                        static_cast<std::size_t>(to - from));
            covered.emplace_back(from, to);
        }
        // Sorted by start, the gaps can be found in one walk: with only 240 to 720 covered in a
        // row of 960, the parts 0 to 240 and 720 to 960 are filled. The max() keeps a range lying
        // inside an earlier one from moving the position back.
        std::sort(covered.begin(), covered.end());
        int at = 0;
        for (const auto& [from, to] : covered) {
            if (from > at) {
                std::memset(U + static_cast<std::size_t>(cy) * CW + at, 128, static_cast<std::size_t>(from - at));
                std::memset(V + static_cast<std::size_t>(cy) * CW + at, 128, static_cast<std::size_t>(from - at));
            }
            at = std::max(at, to);
        }
        if (at < CW) {
            std::memset(U + static_cast<std::size_t>(cy) * CW + at, 128, static_cast<std::size_t>(CW - at));
            std::memset(V + static_cast<std::size_t>(cy) * CW + at, 128, static_cast<std::size_t>(CW - at));
        }
    }
    // The same walk for luma, at full resolution and with 16, the black of studio range, in the
    // gaps.
    for (int y = 0; y < H; ++y) {
        covered.clear();
        std::uint8_t* row = Y + static_cast<std::size_t>(y) * W;
        for (const Place& p : places) {
            if (y < p.y || y >= p.y + p.picture->height) continue;
            const int from = std::max(0, p.x), to = std::min(W, p.x + p.picture->width);
            if (from >= to) continue;
            std::memcpy(row + from, p.picture->row(y - p.y) + (from - p.x), static_cast<std::size_t>(to - from));
            covered.emplace_back(from, to);
        }
        std::sort(covered.begin(), covered.end());
        int at = 0;
        for (const auto& [from, to] : covered) {
            if (from > at) std::memset(row + at, 16, static_cast<std::size_t>(from - at));
            at = std::max(at, to);
        }
        if (at < W) std::memset(row + at, 16, static_cast<std::size_t>(W - at));
    }

    if (!overlays) return;
    for (int k = 0; k < ZAVOverlayImages::KindCount; ++k) {
        const QImage& image = overlays->images[static_cast<std::size_t>(k)];
        const QRectF r = overlayRect(static_cast<ZAVOverlayImages::Kind>(k));
        if (image.isNull() || r.isEmpty()) continue;
        Sprite& sprite = sprites_[static_cast<std::size_t>(k)];
        // The cache key changes with the picture's content, so drawing and converting are repeated
        // only for a new picture; an unchanged one costs just the blend.
        if (sprite.key != image.cacheKey()) makeSprite(sprite, image, topLeft(r));
        blend(frame, sprite);
    }
}

void ZAVFrameComposer::makeSprite(Sprite& sprite, const QImage& image, const QRectF& target) const {
    // The key is stored before the early return below, so a picture lying outside the frame leaves
    // an empty sprite and is not tried again for each frame.
    sprite = Sprite();
    sprite.key = image.cacheKey();
    // The even-aligned pixels the picture touches, inside the frame.
    const int x0 = std::max(0, static_cast<int>(std::floor(target.left())) & ~1);
    // Even borders keep the sprite on whole 2 × 2 chroma blocks. A left edge of 1013.3 is lowered
    // to 1012, and a right edge of 1280 stays 1280.
    const int y0 = std::max(0, static_cast<int>(std::floor(target.top())) & ~1);
    const int x1 = std::min(size_.width(), (static_cast<int>(std::ceil(target.right())) + 1) & ~1);
    const int y1 = std::min(size_.height(), (static_cast<int>(std::ceil(target.bottom())) + 1) & ~1);
    if (x1 <= x0 || y1 <= y0) return;
    // Drawn as the BGRA frame draws it, onto transparency: the premultiplied pixels source-over would add.
    QImage canvas(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target.translated(-x0, -y0), image);
    }
    const int w = canvas.width(), h = canvas.height(), cw = w / 2, ch = h / 2;
    sprite.x = x0;
    sprite.y = y0;
    sprite.width = w;
    sprite.height = h;
    sprite.luma.resize(static_cast<std::size_t>(w) * h);
    sprite.lumaAlpha.resize(sprite.luma.size());
    sprite.cb.resize(static_cast<std::size_t>(cw) * ch);
    sprite.cr.resize(sprite.cb.size());
    sprite.chromaAlpha.resize(sprite.cb.size());
    // Each chroma row gets a half-open range of columns with any coverage; {0, 0} marks a row that
    // blend() skips.
    sprite.spans.assign(static_cast<std::size_t>(ch), {0, 0});
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = px[x];
            // Colours are already multiplied by this coverage, so only the offset of 16 needs
            // scaling by it. Opaque white gives 235, and white at coverage 128 gives 118; over
            // black the blend adds 8 and reaches 126, the rounded mix of 235 and 16.
            const int a = qAlpha(p);
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            // Studio-range luma of a premultiplied pixel: its black level scales with its coverage.
            sprite.luma[i] = static_cast<std::uint8_t>(
                (kYR * qRed(p) + kYG * qGreen(p) + kYB * qBlue(p) + ((16 * a * 65536 + 127) / 255) + (1 << 15)) >> 16);
            sprite.lumaAlpha[i] = static_cast<std::uint8_t>(a);
        }
    }
    // One chroma sample comes from four pixels, summed and not yet averaged: the shift by 18
    // removes the 16 fraction bits and divides by 4, with 1 << 17 for rounding.
    for (int cy = 0; cy < ch; ++cy) {
        const auto* p0 = reinterpret_cast<const QRgb*>(canvas.constScanLine(2 * cy));
        const auto* p1 = reinterpret_cast<const QRgb*>(canvas.constScanLine(2 * cy + 1));
        int first = cw, last = 0;
        for (int cx = 0; cx < cw; ++cx) {
            const QRgb q[4] = {p0[2 * cx], p0[2 * cx + 1], p1[2 * cx], p1[2 * cx + 1]};
            int sr = 0, sg = 0, sb = 0, sa = 0;
            for (QRgb c : q) sr += qRed(c), sg += qGreen(c), sb += qBlue(c), sa += qAlpha(c);
            const std::size_t i = static_cast<std::size_t>(cy) * cw + cx;
            // 64 bits are needed because four opaque pixels make 128 × 1020 × 65536, far beyond an
            // int; after the division by 255 the value fits again.
            const int offset = static_cast<int>((std::int64_t{128} * sa * 65536 + 127) /
                                                255);  // the neutral level, scaled by the coverage
            sprite.cb[i] = static_cast<std::uint8_t>(
                std::clamp((kUR * sr + kUG * sg + kUB * sb + offset + (1 << 17)) >> 18, 0, 255));
            sprite.cr[i] = static_cast<std::uint8_t>(
                std::clamp((kVR * sr + kVG * sg + kVB * sb + offset + (1 << 17)) >> 18, 0, 255));
            sprite.chromaAlpha[i] = static_cast<std::uint8_t>((sa + 2) / 4);
            // One covered pixel of the four is enough to include the column. Starting from first =
            // cw and last = 0, an empty row never satisfies the test below.
            if (sa) first = std::min(first, cx), last = cx + 1;
        }
        if (first < last) sprite.spans[static_cast<std::size_t>(cy)] = {first, last};
    }
}

// Expects a frame just laid out by composeYuv(), as it finds the planes by the same sizes. Only
// covered spans are touched, so the empty parts of a large overlay cost little.
void ZAVFrameComposer::blend(VideoFrame& frame, const Sprite& sprite) const {
    if (sprite.empty()) return;
    const int W = size_.width(), CW = W / 2, CH = size_.height() / 2;
    std::uint8_t* Y = frame.pixels.data();
    std::uint8_t* U = Y + static_cast<std::size_t>(W) * size_.height();
    std::uint8_t* V = U + static_cast<std::size_t>(CW) * CH;
    const int cw = sprite.width / 2, ch = sprite.height / 2;
    for (int cy = 0; cy < ch; ++cy) {
        const auto [first, last] = sprite.spans[static_cast<std::size_t>(cy)];
        if (first >= last) continue;
        for (int dy = 0; dy < 2; ++dy) {
            const int sy = 2 * cy + dy;
            std::uint8_t* d = Y + static_cast<std::size_t>(sprite.y + sy) * W + sprite.x;
            const std::uint8_t* s = sprite.luma.data() + static_cast<std::size_t>(sy) * sprite.width;
            const std::uint8_t* a = sprite.lumaAlpha.data() + static_cast<std::size_t>(sy) * sprite.width;
            // The sprite's value is already weighted, so it is simply added to what the coverage
            // leaves: 118 at coverage 128 over 200 gives 118 + 100 = 218. The limit of 255 keeps a
            // sum from wrapping round in the byte.
            for (int x = 2 * first; x < 2 * last; ++x)
                d[x] = static_cast<std::uint8_t>(std::min(255, s[x] + under(d[x], a[x])));
        }
        // Halving is exact because the sprite's corner was placed on even pixels.
        const std::size_t at = static_cast<std::size_t>(sprite.y / 2 + cy) * CW + sprite.x / 2;
        std::uint8_t* du = U + at;
        std::uint8_t* dv = V + at;
        const std::uint8_t* su = sprite.cb.data() + static_cast<std::size_t>(cy) * cw;
        const std::uint8_t* sv = sprite.cr.data() + static_cast<std::size_t>(cy) * cw;
        const std::uint8_t* a = sprite.chromaAlpha.data() + static_cast<std::size_t>(cy) * cw;
        for (int x = first; x < last; ++x) {
            du[x] = static_cast<std::uint8_t>(std::min(255, su[x] + under(du[x], a[x])));
            dv[x] = static_cast<std::uint8_t>(std::min(255, sv[x] + under(dv[x], a[x])));
        }
    }
}

// Scales the picture to size and turns it 90 degrees clockwise, so width and height change places:
// 1920 × 1080 comes out as 1080 × 1920. The origin is moved to the centre first, so that the
// turned picture fills the output.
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

// Swaps left and right; the rows keep their order.
QImage ZAVFrameComposer::flipImage(const QImage& image) { return image.mirrored(true, false); }

QImage ZAVFrameComposer::imageFromLayer(const ZAVLayer& layer) {
    const QRectF f = layer.frame();
    // Rounds to the nearest whole pixel, so 399.6 becomes 400. A hidden or empty layer gives a
    // null image, which both compose paths skip.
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

// Layers are drawn from their export copies, not directly. The layer pointers used must not be
// null, while map may be. Kinds that are not filled stay null images. The layout should be the one
// the composer was built with, because overlayRect() has no place for kinds of the other layout.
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
    // Layout 1 shows date and time as two pictures, and any other layout shows one combined
    // picture.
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
