#include "VideoFrameConverter.h"

#include "FFmpegCompat.h"

namespace {
// Output pictures kept for reuse: one on show, one being handed over, one spare.
constexpr std::size_t kPoolSize = 3;
}  // namespace

struct VideoFrameConverter::State {
    ffcompat::SwsPtr sws;
    int width = 0, height = 0;
    std::vector<std::shared_ptr<VideoFrame>> pool;
};

VideoFrameConverter::VideoFrameConverter() : s_(std::make_unique<State>()) {}
VideoFrameConverter::~VideoFrameConverter() = default;

std::shared_ptr<const VideoFrame> VideoFrameConverter::toBGRA(const std::shared_ptr<const VideoFrame>& in) {
    if (!in || in->layout == PixelLayout::BGRA || in->isEmpty()) return in;
    State& s = *s_;
    if (!s.sws || s.width != in->width || s.height != in->height) {
        s.sws.reset(sws_getContext(in->width, in->height, AV_PIX_FMT_YUV420P, in->width, in->height, AV_PIX_FMT_BGRA,
                                   SWS_POINT, nullptr, nullptr, nullptr));
        s.width = in->width;
        s.height = in->height;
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
    out->width = in->width;
    out->height = in->height;
    out->layout = PixelLayout::BGRA;
    out->strideBytes = in->width * 4;
    // swscale's vector code reads and writes whole vectors past the last pixel of a row: room for that
    // beyond the picture (a 1036 x 584 conversion wrote 16 bytes past the end and broke the heap).
    const std::size_t bytes = static_cast<std::size_t>(out->strideBytes) * out->height;
    out->pixels.reserve(bytes + kSwscaleSlackBytes);
    out->pixels.resize(bytes);
    const int cw = (in->width + 1) / 2, ch = (in->height + 1) / 2;
    const std::size_t ySize = static_cast<std::size_t>(in->width) * in->height;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
    const std::uint8_t* src[3] = {in->pixels.data(), in->pixels.data() + ySize, in->pixels.data() + ySize + cSize};
    int srcStride[3] = {in->width, cw, cw};
    std::uint8_t* dst[1] = {out->pixels.data()};
    int dstStride[1] = {out->strideBytes};
    sws_scale(s.sws.get(), src, srcStride, 0, in->height, dst, dstStride);
    return out;
}
