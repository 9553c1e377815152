// Every difference between the FFmpeg versions we build against lives here, and this is the only header
// of the project that includes libav*. Supported: FFmpeg 5.1 (libavformat 59.27, libavcodec 59.37,
// libavutil 57.28) and newer, as the top CMakeLists checks and the test below repeats; 5.1's AVChannelLayout
// is used directly.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/encryption_info.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#if LIBAVFORMAT_VERSION_INT < AV_VERSION_INT(59, 27, 100) || LIBAVCODEC_VERSION_INT < AV_VERSION_INT(59, 37, 100) ||   \
    LIBAVUTIL_VERSION_INT < AV_VERSION_INT(57, 28, 100)
#error "FFmpeg 5.1 or newer is needed (libavformat 59.27, libavcodec 59.37, libavutil 57.28)"
#endif

#include <cstdint>
#include <memory>
#include <string>

#include "app/files/InputFile.h"

namespace ffcompat {

// The stream's 3x3 display matrix (tkhd order, 16.16 / 2.30 fixed point), or null.
// Stream side data moved into AVCodecParameters::coded_side_data in libavcodec 60.29;
// av_stream_get_side_data was removed in libavformat 61.
inline const std::int32_t* displayMatrix(const AVStream* st) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    const AVPacketSideData* sd = av_packet_side_data_get(st->codecpar->coded_side_data,
                                                         st->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (!sd || sd->size < 9 * sizeof(std::int32_t)) return nullptr;
    return reinterpret_cast<const std::int32_t*>(sd->data);
#else
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) return nullptr;
    return reinterpret_cast<const std::int32_t*>(data);
#endif
}

// Encryption set-up attached to the stream itself (a 'pssh'/'tenc' seen by the demuxer).
inline bool streamHasEncryptionInit(const AVStream* st) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    return av_packet_side_data_get(st->codecpar->coded_side_data, st->codecpar->nb_coded_side_data,
                                   AV_PKT_DATA_ENCRYPTION_INIT_INFO) != nullptr;
#else
    return av_stream_get_side_data(st, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) != nullptr;
#endif
}

// AVChannelLayout (libavutil 57.24) is in every supported version; the old channels/channel_layout pair went
// in 7.0, so only the new one is used.
inline int channelCount(const AVCodecParameters* par) { return par->ch_layout.nb_channels; }

inline int channelCount(const AVFrame* frame) { return frame->ch_layout.nb_channels; }

// A resampler from the decoder's frames to an interleaved client format. `inLayoutFrame` gives the input
// layout (a decoded frame); unknown layouts fall back to the default order for the channel count.
inline SwrContext* makeResampler(const AVFrame* inLayoutFrame, AVSampleFormat inFormat, int inRate, int outChannels,
                                 AVSampleFormat outFormat, int outRate) {
    SwrContext* swr = nullptr;
    // Zeroed: av_channel_layout_copy() first frees what the destination holds, and a layout left to the stack's
    // garbage would have it free a stray pointer (another object's memory) for every native layout.
    AVChannelLayout inLayout{};
    if (inLayoutFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || inLayoutFrame->ch_layout.nb_channels == 0) {
        av_channel_layout_default(&inLayout,
                                  inLayoutFrame->ch_layout.nb_channels > 0 ? inLayoutFrame->ch_layout.nb_channels : 1);
    } else if (av_channel_layout_copy(&inLayout, &inLayoutFrame->ch_layout) < 0) {
        return nullptr;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    if (swr_alloc_set_opts2(&swr, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0, nullptr) < 0) {
        swr = nullptr;
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // Mono shown on two speakers: the same signal at full level on both sides, as a player would do,
    // instead of libswresample's centre-mix level of -3 dB.
    if (swr && outChannels == 2 && channelCount(inLayoutFrame) == 1) {
        const double both[2] = {1.0, 1.0};
        swr_set_matrix(swr, both, 1);
    }
    if (swr && swr_init(swr) < 0) swr_free(&swr);
    return swr;
}

// Whether a decoded video frame is a key frame (AV_FRAME_FLAG_KEY replaced key_frame in libavutil 58.29).
inline bool isKeyFrame(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 29, 100)
    return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame->key_frame != 0;
#endif
}

// How long a decoded frame is shown, in its stream's time base; 0 when unknown (AVFrame::duration replaced
// pkt_duration in libavutil 57.30).
inline std::int64_t frameDuration(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

inline std::string errorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Owning handles, so that every early return frees what was opened.
struct FormatCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

// A picture converter whose work is spread over the machine's cores. Slice threads arrived in libswscale 6
// (FFmpeg 5.0), and only sws_scale_frame uses them: sws_scale converts on the calling thread.
inline SwsPtr openThreadedScaler(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                                 AVPixelFormat dstFormat, int flags) {
    SwsPtr sws(sws_alloc_context());
    if (!sws) return nullptr;
    av_opt_set_int(sws.get(), "srcw", srcWidth, 0);
    av_opt_set_int(sws.get(), "srch", srcHeight, 0);
    av_opt_set_int(sws.get(), "src_format", srcFormat, 0);
    av_opt_set_int(sws.get(), "dstw", dstWidth, 0);
    av_opt_set_int(sws.get(), "dsth", dstHeight, 0);
    av_opt_set_int(sws.get(), "dst_format", dstFormat, 0);
    av_opt_set_int(sws.get(), "sws_flags", flags, 0);
    av_opt_set_int(sws.get(), "threads", 0, 0);  // 0: one slice thread per core
    if (sws_init_context(sws.get(), nullptr, nullptr) < 0) return nullptr;
    return sws;
}

// Converts one packed picture (a single plane the caller owns, of the scaler's source size and format) into
// `dst`, which has its buffers. False when the scaler refused.
[[nodiscard]] inline bool scalePackedPicture(SwsContext* sws, const std::uint8_t* pixels, int strideBytes, int width,
                                             int height, AVPixelFormat format, AVFrame* dst) {
    // The source is wrapped, not copied: a buffer that frees nothing, so the frame reference the scaler takes
    // costs no copy of the picture.
    FramePtr src(av_frame_alloc());
    if (!src) return false;
    src->width = width;
    src->height = height;
    src->format = format;
    src->data[0] = const_cast<std::uint8_t*>(pixels);
    src->linesize[0] = strideBytes;
    src->buf[0] = av_buffer_create(
        src->data[0], static_cast<std::size_t>(strideBytes) * static_cast<std::size_t>(height),
        [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!src->buf[0]) return false;
    return sws_scale_frame(sws, dst, src.get()) >= 0;
}

// Opens a file for demuxing and reads its stream information. Null on failure (*error says why).
inline FormatPtr openInput(const std::string& path, std::string* error) {
    // Only regular files: a pipe or a device named like a movie would block the open, or read forever.
    std::string why;
    if (!InputFile::isRegular(path, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    AVFormatContext* raw = nullptr;
    // The path is a file name, never a protocol ("http:", "concat:") nor a reference to another file.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        if (error) *error = errorText(rc);
        return nullptr;
    }
    FormatPtr ctx(raw);
    rc = avformat_find_stream_info(ctx.get(), nullptr);
    if (rc < 0) {
        if (error) *error = errorText(rc);
        return nullptr;
    }
    return ctx;
}

// A decoder opened for the stream's parameters, single-threaded unless `threads` says otherwise.
inline CodecPtr openDecoder(const AVStream* st, int threads, std::string* error) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        if (error) *error = "no decoder for this stream";
        return nullptr;
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    int rc = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (rc >= 0) {
        ctx->pkt_timebase = st->time_base;
        ctx->thread_count = threads;
        rc = avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (rc < 0) {
        if (error) *error = errorText(rc);
        return nullptr;
    }
    return ctx;
}

// The buffer a custom AVIOContext's write callback receives became const in libavformat 61.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using AvioWriteBuffer = const std::uint8_t*;
#else
using AvioWriteBuffer = std::uint8_t*;
#endif

}  // namespace ffcompat
