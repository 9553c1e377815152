/*
 * Reads a movie's pictures one after another as BGRA or planar 4:2:0 at a chosen size, and turns,
 * mirrors or converts single pictures in memory. The reader's open() finds the track and sets up
 * demuxer, decoder and output size; readFrame() then feeds packets to the decoder until a picture
 * comes out, and scales it into the caller's frame. The seeks share state with it: they flush the
 * decoder, clear the end flags and set the time before which readFrame() skips pictures.
 * imageAtTime() runs the whole chain for one still: open, seek, read, turn, mirror.
 */
#include "MediaVideoReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FFmpegCompat.h"
#include "MediaLayer.h"

namespace {

// Planar 4:2:0 offsets of a picture of w × h: the Y plane, then Cb and Cr at half size rounded up.
struct Planes {
    int w, h, cw, ch;
    std::size_t ySize, cSize;
    // Rows are packed without padding, so a plane's width is also its stride. A 5 × 3 picture has
    // 15 bytes of Y and two chroma planes of 3 × 2 = 6 bytes, at offsets 0, 15 and 21, 27 bytes in
    // all.
    Planes(int width, int height)
        : w(width), h(height), cw((width + 1) / 2), ch((height + 1) / 2),
          ySize(static_cast<std::size_t>(width) * height), cSize(static_cast<std::size_t>(cw) * ch) {}
    std::size_t offset(int plane) const { return plane == 0 ? 0 : ySize + (plane == 2 ? cSize : 0); }
    int width(int plane) const { return plane ? cw : w; }
    int height(int plane) const { return plane ? ch : h; }
};

// BT.601 studio-range Y'CbCr as the BGRA path reads it (to full-range R'G'B'), then to BT.709 studio range
// as the writer converts R'G'B': one linear map of Cb, Cr, plus a luma term from the chroma. 16.16 fixed point.
constexpr int fx(double v) { return static_cast<int>(v * 65536 + (v < 0 ? -0.5 : 0.5)); }
// Grey (Cb = Cr = 128) passes unchanged, since each term is a multiple of the distance from 128.
// For Cb 168 and Cr 128 the luma drops by 5, Cb becomes 169 and Cr 131.
struct Rec601To709 {
    static constexpr double kC = 255.0 / 224;
    static constexpr double rv = 2 * (1 - 0.299) * kC, bu = 2 * (1 - 0.114) * kC;
    static constexpr double gu = -2 * 0.114 * (1 - 0.114) / 0.587 * kC, gv = -2 * 0.299 * (1 - 0.299) / 0.587 * kC;
    // Y709 = Y + yu·Cb' + yv·Cr'
    static constexpr int yu = fx(219.0 / 255 * (0.7152 * gu + 0.0722 * bu));
    static constexpr int yv = fx(219.0 / 255 * (0.2126 * rv + 0.7152 * gv));
    static constexpr int uu = fx(224.0 / 255 * (-0.7152 / 1.8556 * gu + 0.5 * bu));
    static constexpr int uv = fx(224.0 / 255 * (-0.2126 / 1.8556 * rv - 0.7152 / 1.8556 * gv));
    static constexpr int vu = fx(224.0 / 255 * (-0.7152 / 1.5748 * gu - 0.0722 / 1.5748 * bu));
    static constexpr int vv = fx(224.0 / 255 * (0.5 * rv - 0.7152 / 1.5748 * gv));
};

inline std::uint8_t clampTo(int v, int lo, int hi) { return static_cast<std::uint8_t>(std::clamp(v, lo, hi)); }

// Works in place on a YUV420P frame with packed planes; timing and size stay as they are.
void convert601To709(VideoFrame& f) {
    const Planes p(f.width, f.height);
    std::uint8_t* Y = f.pixels.data();
    std::uint8_t* U = Y + p.offset(1);
    std::uint8_t* V = Y + p.offset(2);
    // One luma correction per chroma column, kept for the rows of Y that share this chroma row.
    std::vector<int> dy(static_cast<std::size_t>(p.cw));
    for (int cy = 0; cy < p.ch; ++cy) {
        std::uint8_t* u = U + static_cast<std::size_t>(cy) * p.cw;
        std::uint8_t* v = V + static_cast<std::size_t>(cy) * p.cw;
        for (int x = 0; x < p.cw; ++x) {
            // Both values are read before either is written, because each new chroma value depends
            // on the old Cb and the old Cr.
            const int cb = u[x] - 128, cr = v[x] - 128;
            // Adding half of 65536 before the shift rounds to the nearest step instead of always
            // downwards.
            dy[static_cast<std::size_t>(x)] = (Rec601To709::yu * cb + Rec601To709::yv * cr + (1 << 15)) >> 16;
            u[x] = clampTo(128 + ((Rec601To709::uu * cb + Rec601To709::uv * cr + (1 << 15)) >> 16), 16, 240);
            v[x] = clampTo(128 + ((Rec601To709::vu * cb + Rec601To709::vv * cr + (1 << 15)) >> 16), 16, 240);
        }
        // A chroma row covers two luma rows, but the last one covers a single row when the height
        // is odd: with h = 5, chroma row 2 covers only row 4.
        for (int y = cy * 2; y < std::min(p.h, cy * 2 + 2); ++y) {
            std::uint8_t* row = Y + static_cast<std::size_t>(y) * p.w;
            // Two neighbouring pixels share a chroma sample, hence x >> 1; for an odd width the
            // last pixel uses the last sample alone.
            for (int x = 0; x < p.w; ++x) row[x] = clampTo(row[x] + dy[static_cast<std::size_t>(x >> 1)], 16, 235);
        }
    }
}

}  // namespace

struct MediaVideoReader::State {
    ffcompat::FormatPtr fmt;
    ffcompat::CodecPtr dec;
    ffcompat::FramePtr frame;
    ffcompat::PacketPtr pkt;
    ffcompat::SwsPtr sws;
    AVStream* stream = nullptr;
    // Stands in for the duration of pictures that carry none; open() replaces it when the track's
    // frame rate is known.
    double framePeriod = 1.0 / 30;
    // The two ends differ: after the last packet the decoder still holds pictures, so readFrame()
    // goes on until decoderEnded is set as well.
    bool inputEnded = false;
    bool decoderEnded = false;
    double dropBefore = -1;  // after a seek: pictures that end at or before this time are skipped
    // What the scaler was built for; readFrame() rebuilds it when a decoded picture differs.
    int swsInWidth = 0, swsInHeight = 0, swsInFormat = -1;
    PixelLayout layout = PixelLayout::BGRA;
    bool bt709 = false;
};

// The file is opened twice: MediaAsset describes the tracks, then a separate demuxer is opened for
// decoding. A negative streamIndex takes the first video track.
std::unique_ptr<MediaVideoReader> MediaVideoReader::open(const std::string& path, VideoOutputOptions options,
                                                         std::string* error, int streamIndex) {
    MediaLayer::initialise();
    auto asset = MediaAsset::open(path);
    if (!asset->isReadable()) {
        if (error) *error = "cannot open " + path + ": " + asset->errorText();
        return nullptr;
    }
    const MediaTrack* track = nullptr;
    for (const auto& t : asset->tracks()) {
        if (t.type == MediaType::Video && (streamIndex < 0 || t.streamIndex == streamIndex)) {
            track = &t;
            break;
        }
    }
    if (!track) {
        if (error) *error = "no picture in " + path;
        return nullptr;
    }
    std::string err;
    auto s = std::make_unique<State>();
    s->fmt = ffcompat::openInput(path, &err);
    // The index comes from the other opening of the file, so it is checked against this one's
    // streams before it is used.
    if (!s->fmt || track->streamIndex >= static_cast<int>(s->fmt->nb_streams)) {
        if (error) *error = "cannot open " + path + ": " + err;
        return nullptr;
    }
    s->stream = s->fmt->streams[track->streamIndex];
    for (unsigned i = 0; i < s->fmt->nb_streams; ++i) {
        // The demuxer can then pass over the packets of sound and other tracks.
        if (static_cast<int>(i) != track->streamIndex) s->fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    s->dec = ffcompat::openDecoder(s->stream, options.threads, &err);
    if (!s->dec) {
        if (error) *error = "cannot decode the picture of " + path + ": " + err;
        return nullptr;
    }
    s->frame.reset(av_frame_alloc());
    s->pkt.reset(av_packet_alloc());
    if (!s->frame || !s->pkt) return nullptr;
    if (track->nominalFrameRate > 0) s->framePeriod = 1.0 / track->nominalFrameRate;
    s->layout = options.layout;
    // The colour conversion works on Y'CbCr planes, so the wish is dropped for BGRA output.
    s->bt709 = options.bt709 && options.layout == PixelLayout::YUV420P;

    std::unique_ptr<MediaVideoReader> r(new MediaVideoReader());
    r->track_ = *track;
    if (track->naturalWidth <= 0 || track->naturalHeight <= 0) {
        if (error) *error = "the picture of " + path + " has no size";
        return nullptr;
    }
    r->s_ = std::move(s);
    // Needs track_ for the natural size, which is used where width and height are both 0.
    r->setOutputSize(options.width, options.height);
    return r;
}

// One given side keeps the proportions: for a 1920 × 1080 track a width of 640 gives 640 × 360,
// and a height of 100 gives 178 × 100. Two given sides are taken as they are, even if that
// stretches the picture.
void MediaVideoReader::setOutputSize(int width, int height) {
    int w = track_.naturalWidth, h = track_.naturalHeight;
    if (w <= 0 || h <= 0) return;
    if (width > 0 && height > 0) {
        w = width;
        h = height;
    } else if (width > 0) {
        // At least 1, because a very wide track asked for at a small width would round to a height
        // of 0.
        h = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * h / w)));
        w = width;
    } else if (height > 0) {
        w = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * w / h)));
        h = height;
    }
    // An unchanged size keeps the scaler, so repeated calls cost nothing.
    if (w == outWidth_ && h == outHeight_) return;
    outWidth_ = w;
    outHeight_ = h;
    if (s_) s_->sws.reset();  // made again for the new size at the next picture
}

MediaVideoReader::~MediaVideoReader() = default;

// Reads no packets: it lists what the demuxer's index holds at this moment, so the list can be
// empty or partial for a format without a full index.
std::vector<double> MediaVideoReader::keyFrameTimes() const {
    std::vector<double> out;
    if (!s_) return out;
    AVStream* st = s_->stream;
    const int n = avformat_index_get_entries_count(st);
    const double tb = av_q2d(st->time_base);
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && (e->flags & AVINDEX_KEYFRAME) && e->timestamp != AV_NOPTS_VALUE) {
            out.push_back(static_cast<double>(e->timestamp) * tb);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each turn of the loop either takes a picture from the decoder or feeds it one packet. False
// means the end or a scaler that could not be made; `out` is filled only once a picture has been
// accepted.
bool MediaVideoReader::readFrame(VideoFrame& out) {
    if (!s_) return false;
    State& s = *s_;
    while (!s.decoderEnded) {
        int rc = avcodec_receive_frame(s.dec.get(), s.frame.get());
        if (rc == AVERROR_EOF) {
            s.decoderEnded = true;
            break;
        }
        if (rc == AVERROR(EAGAIN)) {
            // The decoder wants input and there is none left, so it has nothing more to give.
            if (s.inputEnded) {
                s.decoderEnded = true;
                break;
            }
            rc = av_read_frame(s.fmt.get(), s.pkt.get());
            if (rc < 0) {
                s.inputEnded = true;
                // A read error is treated like the end of the file: the null packet makes the
                // decoder release the pictures it still holds.
                avcodec_send_packet(s.dec.get(), nullptr);
                continue;
            }
            if (s.pkt->stream_index == s.stream->index) avcodec_send_packet(s.dec.get(), s.pkt.get());
            av_packet_unref(s.pkt.get());
            continue;
        }
        if (rc < 0) continue;  // a damaged picture

        AVFrame* f = s.frame.get();
        const std::int64_t pts = f->best_effort_timestamp;
        const double tb = av_q2d(s.stream->time_base);
        double t = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts) * tb;
        const std::int64_t dur = ffcompat::frameDuration(f);
        double d = dur > 0 ? static_cast<double>(dur) * tb : s.framePeriod;
        // Compares the picture's end, so the one on show at the wanted time is kept. Seeking to
        // 2.0 s at 25 pictures a second, the picture from 1.96 to 2.00 is dropped and the one at
        // 2.00 returned; the small margin absorbs rounding.
        if (s.dropBefore >= 0 && t + d <= s.dropBefore + 1e-9) {
            av_frame_unref(f);
            continue;
        }
        // The first picture kept ends the skipping, and later ones are returned without a test.
        s.dropBefore = -1;

        if (!s.sws || s.swsInWidth != f->width || s.swsInHeight != f->height || s.swsInFormat != f->format) {
            const AVPixelFormat dstFormat = s.layout == PixelLayout::YUV420P ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
            s.sws.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), outWidth_,
                                       outHeight_, dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr));
            s.swsInWidth = f->width;
            s.swsInHeight = f->height;
            s.swsInFormat = f->format;
            if (!s.sws) {
                av_frame_unref(f);
                return false;
            }
        }
        out.width = outWidth_;
        out.height = outHeight_;
        out.layout = s.layout;
        if (s.layout == PixelLayout::YUV420P) {
            const int cw = (outWidth_ + 1) / 2, ch = (outHeight_ + 1) / 2;
            out.strideBytes = outWidth_;
            const std::size_t ySize = static_cast<std::size_t>(outWidth_) * outHeight_;
            const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
            out.pixels.reserve(ySize + 2 * cSize + kSwscaleSlackBytes);  // its vector code overruns rows
            // The size stays that of the picture alone while the slack lives in the capacity. The
            // plane pointers are taken afterwards, because either call may move the buffer.
            out.pixels.resize(ySize + 2 * cSize);
            std::uint8_t* dst[3] = {out.pixels.data(), out.pixels.data() + ySize, out.pixels.data() + ySize + cSize};
            int dstStride[3] = {outWidth_, cw, cw};
            sws_scale(s.sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
            // Comes after scaling, so it touches only the pixels of the output size.
            if (s.bt709) convert601To709(out);
        } else {
            out.strideBytes = outWidth_ * 4;
            out.pixels.reserve(static_cast<std::size_t>(out.strideBytes) * outHeight_ + kSwscaleSlackBytes);
            out.pixels.resize(static_cast<std::size_t>(out.strideBytes) * outHeight_);
            std::uint8_t* dst[1] = {out.pixels.data()};
            int dstStride[1] = {out.strideBytes};
            sws_scale(s.sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
        }
        out.timeSeconds = t;
        out.durationSeconds = d;
        out.keyFrame = ffcompat::isKeyFrame(f);
        av_frame_unref(f);
        return true;
    }
    return false;
}

// Decodes a single packet of the track, which makes it quicker than a seek followed by decoding up
// to the exact time. The reader is at its end afterwards and needs a new seek before it gives more
// pictures.
bool MediaVideoReader::readKeyFrameAt(double seconds, VideoFrame& out) {
    if (!seekToTime(seconds)) return false;
    State& s = *s_;
    s.dropBefore = -1;  // the key frame itself, wherever it lies before `seconds`
    while (av_read_frame(s.fmt.get(), s.pkt.get()) >= 0) {
        const bool ours = s.pkt->stream_index == s.stream->index;
        if (ours) avcodec_send_packet(s.dec.get(), s.pkt.get());
        av_packet_unref(s.pkt.get());
        // One packet of the track is enough, since a key frame needs no other picture.
        if (ours) break;
    }
    // Ends the stream for the decoder, which would otherwise wait for further packets before it
    // lets the picture out.
    avcodec_send_packet(s.dec.get(), nullptr);
    // Keeps readFrame() from reading on in the file while it collects this picture.
    s.inputEnded = true;
    const bool got = readFrame(out);
    s.decoderEnded = true;
    return got;
}

bool MediaVideoReader::seekToTime(double seconds) {
    if (!s_) return false;
    State& s = *s_;
    // A negative dropBefore means that nothing is skipped, so a time before zero must not reach
    // it.
    if (seconds < 0) seconds = 0;
    // A time taken from a picture's own timestamp (pts × time base) comes back a hair below its tick, and the
    // floor of it would seek to the key frame before: the picture before it in an all-intra proxy, a whole
    // GOP early in a movie.
    std::int64_t ts = static_cast<std::int64_t>(std::floor(seconds / av_q2d(s.stream->time_base) + 1e-6));
    // A track may start later than zero; a target before its first picture is moved up to that
    // start.
    if (s.stream->start_time != AV_NOPTS_VALUE) ts = std::max(ts, s.stream->start_time);
    // Lands on a key frame at or before the target, from which decoding can begin; readFrame()
    // then skips forward to the wanted time.
    if (av_seek_frame(s.fmt.get(), s.stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Discards pictures from the old position and also takes the decoder out of draining, so
    // reading can go on after the end was reached.
    avcodec_flush_buffers(s.dec.get());
    s.inputEnded = s.decoderEnded = false;
    s.dropBefore = seconds;
    return true;
}

bool MediaImageGenerator::turns(const AffineTransform& t) {
    auto unit = [](double v) { return v == 1 || v == -1; };
    // Rows stay rows (b = c = 0) or become columns (a = d = 0); a shear such as (1, 1, 0, 1), which a damaged or
    // crafted display matrix may hold, would place pixels outside the turned picture, so it is not a turn.
    const bool rows = unit(t.a) && unit(t.d) && t.b == 0 && t.c == 0;
    // A quarter turn such as (0, 1, -1, 0) has its whole weight in b and c.
    const bool columns = unit(t.b) && unit(t.c) && t.a == 0 && t.d == 0;
    // The identity does not count as a turn, so applyTransform() hands such a picture back as it
    // is. Plain mirrorings such as (-1, 0, 0, 1) do count.
    return (rows || columns) && (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1);
}

namespace {

// One plane of `bytes`-sized pixels of w × h turned by the integer transform (a, b, c, d) into `out`.
void turnPlane(const std::uint8_t* in, int w, int h, int inStride, std::uint8_t* out, int outStride, int bytes, int ia,
               int ib, int ic, int id) {
    // The pixel centre (x + ½, y + ½) goes to (a·x + c·y, b·x + d·y) shifted into the output's first quadrant.
    const int offX = (ia < 0 ? w - 1 : 0) * (ia != 0) + (ic < 0 ? h - 1 : 0) * (ic != 0);
    // The offsets move negative coordinates back to zero. For (0, 1, -1, 0) on a 4 × 2 plane offX
    // is 1 and offY is 0: pixel (0, 0) goes to (1, 0) and pixel (3, 1) to (0, 3), inside a 2 × 4
    // output.
    const int offY = (ib < 0 ? w - 1 : 0) * (ib != 0) + (id < 0 ? h - 1 : 0) * (id != 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = in + static_cast<std::size_t>(y) * inStride;
        for (int x = 0; x < w; ++x) {
            const int ox = ia * x + ic * y + offX;
            const int oy = ib * x + id * y + offY;
            std::memcpy(out + static_cast<std::size_t>(oy) * outStride + static_cast<std::size_t>(ox) * bytes,
                        src + static_cast<std::size_t>(x) * bytes, static_cast<std::size_t>(bytes));
        }
    }
}

}  // namespace

// Unlike readKeyFrameAt(), this leaves the decoder running, so readFrame() returns the key frame
// and then the pictures after it.
bool MediaVideoReader::seekToKeyFrameBefore(double seconds) {
    if (!seekToTime(seconds)) return false;
    s_->dropBefore = -1;
    return true;
}

// Only a, b, c and d are used. A matrix that is no turn gives an unchanged copy, so the integer
// casts below see nothing but -1, 0 and 1.
VideoFrame MediaImageGenerator::applyTransform(const VideoFrame& in, const AffineTransform& t) {
    if (in.isEmpty() || !turns(t)) return in;
    const bool swap = t.a == 0;  // quarter turns exchange width and height
    VideoFrame out;
    out.timeSeconds = in.timeSeconds;
    out.durationSeconds = in.durationSeconds;
    out.keyFrame = in.keyFrame;
    out.layout = in.layout;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    const int ia = static_cast<int>(t.a), ib = static_cast<int>(t.b), ic = static_cast<int>(t.c),
              id = static_cast<int>(t.d);
    if (in.layout == PixelLayout::YUV420P) {
        // Each plane turns on its own with its own size. Odd sizes still fit: 5 × 3 becomes 3 × 5,
        // and its chroma goes from 3 × 2 to 2 × 3.
        const Planes pi(in.width, in.height), po(out.width, out.height);
        out.strideBytes = out.width;
        out.pixels.resize(po.ySize + 2 * po.cSize);
        for (int plane = 0; plane < 3; ++plane)
            turnPlane(in.pixels.data() + pi.offset(plane), pi.width(plane), pi.height(plane), pi.width(plane),
                      out.pixels.data() + po.offset(plane), po.width(plane), 1, ia, ib, ic, id);
        return out;
    }
    out.strideBytes = out.width * 4;
    out.pixels.resize(static_cast<std::size_t>(out.strideBytes) * out.height);
    turnPlane(in.pixels.data(), in.width, in.height, in.strideBytes, out.pixels.data(), out.strideBytes, 4, ia, ib, ic,
              id);
    return out;
}

VideoFrame MediaImageGenerator::toBGRA(const VideoFrame& in) {
    if (in.layout == PixelLayout::BGRA || in.isEmpty()) return in;
    VideoFrame out;
    out.timeSeconds = in.timeSeconds;
    out.durationSeconds = in.durationSeconds;
    out.keyFrame = in.keyFrame;
    out.width = in.width;
    out.height = in.height;
    out.strideBytes = in.width * 4;
    // swscale writes up to 56 bytes past a picture converted at its own size (a width of 8 mod 16).
    out.pixels.reserve(static_cast<std::size_t>(out.strideBytes) * out.height + kSwscaleSlackBytes);
    out.pixels.resize(static_cast<std::size_t>(out.strideBytes) * out.height);
    // One context per call keeps this free of shared state; at display sizes it costs well under a millisecond.
    ffcompat::SwsPtr sws(sws_getContext(in.width, in.height, AV_PIX_FMT_YUV420P, in.width, in.height, AV_PIX_FMT_BGRA,
                                        SWS_POINT, nullptr, nullptr, nullptr));
    // An empty frame tells the caller that the conversion failed.
    if (!sws) return VideoFrame{};
    const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
    const std::size_t ySize = static_cast<std::size_t>(in.width) * in.height;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
    // The planes are taken as packed one after another, the layout readFrame() writes.
    const std::uint8_t* src[3] = {in.pixels.data(), in.pixels.data() + ySize, in.pixels.data() + ySize + cSize};
    int srcStride[3] = {in.width, cw, cw};
    std::uint8_t* dst[1] = {out.pixels.data()};
    int dstStride[1] = {out.strideBytes};
    sws_scale(sws.get(), src, srcStride, 0, in.height, dst, dstStride);
    return out;
}

void MediaImageGenerator::mirrorHorizontally(VideoFrame& frame) {
    if (frame.layout == PixelLayout::YUV420P) {
        const Planes p(frame.width, frame.height);
        for (int plane = 0; plane < 3; ++plane) {
            std::uint8_t* base = frame.pixels.data() + p.offset(plane);
            const int w = p.width(plane);
            for (int y = 0; y < p.height(plane); ++y)
                std::reverse(base + static_cast<std::size_t>(y) * w, base + static_cast<std::size_t>(y + 1) * w);
        }
        return;
    }
    for (int y = 0; y < frame.height; ++y) {
        // Whole 32-bit pixels are swapped, so the byte order within a pixel stays. Only the
        // frame's width is reversed, which leaves padding at the end of a row in place.
        auto* px = reinterpret_cast<std::uint32_t*>(frame.row(y));
        std::reverse(px, px + frame.width);
    }
}

VideoFrame MediaImageGenerator::imageAtTime(const std::string& path, double seconds, bool appliesPreferredTransform,
                                            bool mirrored, std::string* error) {
    VideoFrame frame;
    auto reader = MediaVideoReader::open(path, {}, error);
    if (!reader) return frame;
    // A new reader already stands at the start, so a time of zero or less needs no seek.
    if (seconds > 0 && !reader->seekToTime(seconds)) {
        if (error) *error = "cannot seek in " + path;
        return frame;
    }
    if (!reader->readFrame(frame)) {
        if (error) *error = "no picture could be decoded from " + path;
        return VideoFrame{};
    }
    // The turn comes before the mirroring, so left and right are swapped as the viewer sees them;
    // after a quarter turn the other order would swap top and bottom.
    if (appliesPreferredTransform) frame = applyTransform(frame, reader->track().preferredTransform);
    if (mirrored) mirrorHorizontally(frame);
    return frame;
}
