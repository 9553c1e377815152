#include "VideoFrameConverter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FFmpegCompat.h"

namespace {
// Output pictures kept for reuse: one on show, one being handed over, one spare.
constexpr std::size_t kPoolSize = 3;
// Side of the square blocks a quarter turn walks: 64 rows of 64 pixels (16 KiB) of the source stay in the
// first-level cache while the output's rows are written.
constexpr int kTurnBlock = 64;
}  // namespace

struct VideoFrameConverter::State {
    ffcompat::SwsPtr sws;
    int inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    PixelLayout inLayout = PixelLayout::YUV420P;
    std::vector<std::shared_ptr<VideoFrame>> pool;
    std::vector<std::uint8_t> unturned;  // the converted picture before its turn
};

VideoFrameConverter::VideoFrameConverter() : s_(std::make_unique<State>()) {}
VideoFrameConverter::~VideoFrameConverter() = default;

void VideoFrameConverter::turnBGRA(const std::uint8_t* in, int w, int h, int inStride, std::uint8_t* out, int outStride,
                                   const AffineTransform& turn) {
    const int ia = static_cast<int>(turn.a), ib = static_cast<int>(turn.b), ic = static_cast<int>(turn.c),
              id = static_cast<int>(turn.d);
    // As applyTransform: the pixel (x, y) goes to (a·x + c·y, b·x + d·y) shifted into the first quadrant.
    const int offX = (ia < 0 ? w - 1 : 0) * (ia != 0) + (ic < 0 ? h - 1 : 0) * (ic != 0);
    const int offY = (ib < 0 ? w - 1 : 0) * (ib != 0) + (id < 0 ? h - 1 : 0) * (id != 0);
    auto source = [&](int x, int y) {
        return in + static_cast<std::size_t>(y) * inStride + static_cast<std::size_t>(x) * 4;
    };
    auto target = [&](int x, int y) {
        return out + static_cast<std::size_t>(y) * outStride + static_cast<std::size_t>(x) * 4;
    };
    auto one = [&](int x, int y) {
        std::memcpy(target(ia * x + ic * y + offX, ib * x + id * y + offY), source(x, y), 4);
    };
    if (ia == 0) {
        // A quarter turn: the source's column x becomes the output's row b·x + offY, its row y the output's
        // column c·y + offX. Walked in blocks whose source and output rows stay in the first-level cache.
        int x4 = 0, y4 = 0;
#if defined(__SSE2__)
        // Measured on 960 x 540 pictures: 0.22 ms of processor time a picture, against 0.3 ms one pixel at a
        // time and 0.35-0.5 ms for QPainter to paint the picture turned.
        x4 = w & ~3;
        y4 = h & ~3;
        for (int ty = 0; ty < y4; ty += kTurnBlock) {
            for (int tx = 0; tx < x4; tx += kTurnBlock) {
                for (int x0 = tx; x0 < std::min(x4, tx + kTurnBlock); x0 += 4) {
                    for (int y0 = ty; y0 < std::min(y4, ty + kTurnBlock); y0 += 4) {
                        // Four rows of four pixels, transposed into four columns.
                        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source(x0, y0)));
                        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source(x0, y0 + 1)));
                        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source(x0, y0 + 2)));
                        const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source(x0, y0 + 3)));
                        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
                        const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
                        const __m128i columns[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                                    _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                        const int ox = ic > 0 ? y0 + offX : offX - y0 - 3;
                        for (int k = 0; k < 4; ++k) {
                            const __m128i v = ic > 0 ? columns[k] : _mm_shuffle_epi32(columns[k], 0x1B);
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(target(ox, ib * (x0 + k) + offY)), v);
                        }
                    }
                }
            }
        }
#endif
        // What the blocks of four left: the last columns and rows (all of it without SSE2).
        for (int y = 0; y < h; ++y)
            for (int x = y < y4 ? x4 : 0; x < w; ++x) one(x, y);
        return;
    }
    // Rows stay rows: each goes to row d·y + offY, reversed when a is −1.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = source(0, y);
        std::uint8_t* dst = target(0, id * y + offY);
        if (ia > 0) {
            std::memcpy(dst, src, static_cast<std::size_t>(w) * 4);
            continue;
        }
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= w; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<std::size_t>(x) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(w - 4 - x) * 4),
                             _mm_shuffle_epi32(v, 0x1B));
        }
#endif
        for (; x < w; ++x)
            std::memcpy(dst + static_cast<std::size_t>(w - 1 - x) * 4, src + static_cast<std::size_t>(x) * 4, 4);
    }
}

std::shared_ptr<const VideoFrame> VideoFrameConverter::toBGRA(const std::shared_ptr<const VideoFrame>& in, int width,
                                                              int height, const AffineTransform& turn) {
    if (!in || in->isEmpty()) return in;
    const bool turns = MediaImageGenerator::turns(turn);
    const bool quarter = turns && turn.a == 0;
    if (width <= 0 || height <= 0) {
        width = quarter ? in->height : in->width;
        height = quarter ? in->width : in->height;
    }
    // The size swscale converts to: the shown size before the turn.
    const int cw = quarter ? height : width, ch = quarter ? width : height;
    if (in->layout == PixelLayout::BGRA && !turns && cw == in->width && ch == in->height) return in;
    State& s = *s_;
    if (!s.sws || s.inWidth != in->width || s.inHeight != in->height || s.inLayout != in->layout || s.outWidth != cw ||
        s.outHeight != ch) {
        // Same size: a conversion only, point-sampled as it always was; another size (a picture cached
        // before the view was resized): bilinear, until the decoder delivers at the new size.
        const int flags = cw == in->width && ch == in->height ? SWS_POINT : SWS_BILINEAR;
        const AVPixelFormat from = in->layout == PixelLayout::YUV420P ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
        s.sws.reset(
            sws_getContext(in->width, in->height, from, cw, ch, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
        s.inWidth = in->width;
        s.inHeight = in->height;
        s.inLayout = in->layout;
        s.outWidth = cw;
        s.outHeight = ch;
        if (!s.sws) return nullptr;
    }
    // A buffer nobody holds any more (the sink let it go), else a new one.
    std::shared_ptr<VideoFrame> out;
    for (auto& p : s.pool) {
        if (p.use_count() == 1) {
            out = p;
            break;
        }
    }
    if (!out) {
        out = std::make_shared<VideoFrame>();
        if (s.pool.size() < kPoolSize) s.pool.push_back(out);
    }
    out->timeSeconds = in->timeSeconds;
    out->durationSeconds = in->durationSeconds;
    out->keyFrame = in->keyFrame;
    out->width = width;
    out->height = height;
    out->layout = PixelLayout::BGRA;
    out->strideBytes = width * 4;
    // swscale's vector code writes whole blocks past the end: measured with FFmpeg 5.1 over widths of 2-2000,
    // up to 56 bytes past a BGRA picture converted from 4:2:0 at its own size (a width of 8 mod 16) and 12
    // past a scaled-down 4:2:0 one; without room behind the picture that overwrote the heap.
    const std::size_t bytes = static_cast<std::size_t>(out->strideBytes) * height;
    out->pixels.reserve(bytes + kSwscaleSlackBytes);
    out->pixels.resize(bytes);

    const std::uint8_t* src[3] = {in->pixels.data(), nullptr, nullptr};
    int srcStride[3] = {in->strideBytes, 0, 0};
    if (in->layout == PixelLayout::YUV420P) {
        const int chromaWidth = (in->width + 1) / 2, chromaHeight = (in->height + 1) / 2;
        const std::size_t ySize = static_cast<std::size_t>(in->width) * in->height;
        const std::size_t cSize = static_cast<std::size_t>(chromaWidth) * chromaHeight;
        src[1] = in->pixels.data() + ySize;
        src[2] = in->pixels.data() + ySize + cSize;
        srcStride[0] = in->width;
        srcStride[1] = srcStride[2] = chromaWidth;
    }
    std::uint8_t* converted = out->pixels.data();
    if (turns) {
        s.unturned.reserve(static_cast<std::size_t>(cw) * ch * 4 + kSwscaleSlackBytes);
        s.unturned.resize(static_cast<std::size_t>(cw) * ch * 4);
        converted = s.unturned.data();
    }
    std::uint8_t* dst[1] = {converted};
    int dstStride[1] = {cw * 4};
    sws_scale(s.sws.get(), src, srcStride, 0, in->height, dst, dstStride);
    if (turns) turnBGRA(converted, cw, ch, cw * 4, out->pixels.data(), out->strideBytes, turn);
    return out;
}
