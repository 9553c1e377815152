/*
 * Re-encodes the first moving-picture track of a movie into an all-intra H.264 MP4 of a given
 * size. Packets are read, decoded, scaled into one reused picture, encoded and written; the
 * decoder is emptied after each packet and the encoder after each picture, so few pictures wait in
 * memory. The source must be opened before the proxy, since the encoder takes its time base, frame
 * rate and pixel shape from the source stream. A step that cannot go on returns false and leaves
 * the reason, or the cancelled flag, in the caller's result.
 */
#include "MediaProxyTranscoder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "FFmpegCompat.h"
#include "MediaLayer.h"

namespace {

// avformat_free_context does not close the file, so that comes first. After a complete run pb is
// already null and only the context is freed.
struct OutputCloser {
    void operator()(AVFormatContext* ctx) const {
        if (!ctx) return;
        if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};

// Serves one job. It keeps references to its arguments, so they must outlive it; transcode() holds
// it on the stack for that reason.
class Transcode {
  public:
    Transcode(const std::string& source, const std::string& destination, const ProxyTranscodeSettings& settings,
              const std::function<bool(double)>& progress, ProxyTranscodeResult& result)
        : source_(source), destination_(destination), settings_(settings), progress_(progress), result_(result) {}

    // At the end of the input the stages are emptied in the order of the data: decoder, encoder,
    // container, file. Another order would lose the pictures still held by an earlier stage.
    [[nodiscard]] bool run() {
        if (!openSource() || !openProxy()) return false;
        ffcompat::PacketPtr pkt(av_packet_alloc());
        if (!pkt) return fail("out of memory");
        while (true) {
            const int rc = av_read_frame(in_.get(), pkt.get());
            if (rc == AVERROR_EOF) break;
            if (rc < 0) {
                // A file cut short ends here; what was read stays a faithful proxy of what a player can show.
                break;
            }
            if (pkt->stream_index == stream_->index) {
                avcodec_send_packet(dec_.get(), pkt.get());  // a damaged packet is skipped by the decoder
                if (!drainDecoder()) return false;
            }
            av_packet_unref(pkt.get());
        }
        // A null packet starts draining: frame threads and picture reordering hold back the last
        // pictures, which would otherwise be missing from the proxy.
        avcodec_send_packet(dec_.get(), nullptr);
        if (!drainDecoder()) return false;
        avcodec_send_frame(enc_.get(), nullptr);
        if (!drainEncoder()) return false;
        // The trailer holds the MP4 index, without which the samples cannot be found.
        int rc = av_write_trailer(out_.get());
        if (rc < 0) return fail("cannot finish the proxy: " + ffcompat::errorText(rc));
        // Closing here and not in OutputCloser flushes the last buffered bytes while an error,
        // such as a full disk, can still be reported. avio_closep clears the pointer, so the file
        // is not closed twice.
        if (out_->pb) {
            rc = avio_closep(&out_->pb);
            if (rc < 0) return fail("cannot write the proxy: " + ffcompat::errorText(rc));
        }
        if (result_.frames == 0) return fail("no picture could be decoded from " + source_);
        std::error_code ec;
        // A size that cannot be read does not fail the job: file_size then returns the largest
        // unsigned value, which becomes -1 here.
        result_.bytes = static_cast<std::int64_t>(std::filesystem::file_size(destination_, ec));
        result_.durationSeconds = totalSeconds_;
        // The answer is ignored, because a finished proxy can no longer be cancelled.
        if (progress_) progress_(1.0);
        return true;
    }

  private:
    // The first reason wins, so a later failure cannot hide the cause, and a cancelled job keeps
    // its error empty. Returning false lets callers write `return fail(...)`.
    [[nodiscard]] bool fail(const std::string& why) {
        if (result_.error.empty() && !result_.cancelled) result_.error = why;
        return false;
    }

    [[nodiscard]] bool openSource() {
        std::string err;
        in_ = ffcompat::openInput(source_, &err);
        if (!in_) return fail("cannot open " + source_ + ": " + err);
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            AVStream* st = in_->streams[i];
            // Cover art is also a video stream, marked as an attached picture; without this test a
            // song's cover could be taken for the movie.
            if (!stream_ && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                stream_ = st;
            } else {
                st->discard = AVDISCARD_ALL;
            }
        }
        if (!stream_) return fail("no picture in " + source_);
        dec_ = ffcompat::openDecoder(stream_, settings_.decoderThreads, &err);
        if (!dec_) return fail("cannot decode the picture of " + source_ + ": " + err);
        // The stream's length counts in its own ticks, the container's in microseconds: 900000
        // ticks of 1/90000 s and 10000000 µs both give 10 s. With neither known the total is 0,
        // and progress stays silent until the final 1.0.
        const std::int64_t d = stream_->duration != AV_NOPTS_VALUE ? stream_->duration : 0;
        totalSeconds_ = d > 0 ? static_cast<double>(d) * av_q2d(stream_->time_base)
                              : (in_->duration > 0 ? static_cast<double>(in_->duration) / AV_TIME_BASE : 0);
        startSeconds_ = stream_->start_time != AV_NOPTS_VALUE
                            ? static_cast<double>(stream_->start_time) * av_q2d(stream_->time_base)
                            : 0;
        return true;
    }

    [[nodiscard]] bool openProxy() {
        if (settings_.width <= 0 || settings_.height <= 0) return fail("the proxy has no size");
        AVFormatContext* raw = nullptr;
        // The format is named outright, so the destination may have any file extension.
        int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", destination_.c_str());
        if (rc < 0 || !raw) return fail("cannot create a movie container: " + ffcompat::errorText(rc));
        out_.reset(raw);
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264) return fail("this FFmpeg has no libx264 encoder");
        enc_.reset(avcodec_alloc_context3(h264));
        if (!enc_) return fail("out of memory");
        AVCodecContext* e = enc_.get();
        e->width = settings_.width;
        e->height = settings_.height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->time_base = stream_->time_base;  // the source's own ticks: every time stays exactly as it was
        e->framerate = stream_->avg_frame_rate.num > 0 ? stream_->avg_frame_rate : stream_->r_frame_rate;
        e->sample_aspect_ratio = stream_->codecpar->sample_aspect_ratio;
        // Besides making each picture a key frame, this keeps packets in the order the pictures
        // went in, on which drainEncoder() relies when it clears old durations.
        e->gop_size = 1;
        e->max_b_frames = 0;
        e->thread_count = settings_.threads;
        e->color_range = AVCOL_RANGE_MPEG;
        // MP4 stores the H.264 parameter sets once in its header. The flag must be set before the
        // encoder opens, so that they land in its extradata, which is copied to the track below.
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "tune", "fastdecode", 0);
        av_dict_set(&options, "crf", std::to_string(settings_.crf).c_str(), 0);
        av_dict_set(&options, "x264-params", "keyint=1:min-keyint=1:scenecut=0", 0);
        rc = avcodec_open2(e, h264, &options);
        // avcodec_open2 leaves the options it did not know in the dictionary, so it is freed on
        // success and on failure alike.
        av_dict_free(&options);
        if (rc < 0) return fail("cannot open the H.264 encoder: " + ffcompat::errorText(rc));
        ost_ = avformat_new_stream(out_.get(), nullptr);
        if (!ost_ || avcodec_parameters_from_context(ost_->codecpar, e) < 0) return fail("cannot add the video track");
        // Only a wish: writing the header may pick another time base, which is why drainEncoder()
        // rescales each packet.
        ost_->time_base = e->time_base;
        ost_->avg_frame_rate = e->framerate;
        ost_->sample_aspect_ratio = e->sample_aspect_ratio;
        rc = avio_open(&out_->pb, destination_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return fail("cannot create " + destination_ + ": " + ffcompat::errorText(rc));
        rc = avformat_write_header(out_.get(), nullptr);
        if (rc < 0) return fail("cannot write the proxy: " + ffcompat::errorText(rc));
        picture_.reset(av_frame_alloc());
        encoded_.reset(av_packet_alloc());
        if (!picture_ || !encoded_) return fail("out of memory");
        picture_->format = AV_PIX_FMT_YUV420P;
        picture_->width = settings_.width;
        picture_->height = settings_.height;
        if (av_frame_get_buffer(picture_.get(), 0) < 0) return fail("out of memory");
        return true;
    }

    // Passes on all pictures the decoder has ready. True means it wants more input or has ended;
    // false ends the whole job.
    [[nodiscard]] bool drainDecoder() {
        ffcompat::FramePtr f(av_frame_alloc());
        if (!f) return fail("out of memory");
        while (true) {
            const int rc = avcodec_receive_frame(dec_.get(), f.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return true;  // a damaged picture: the next one may decode
            // The times sent to the encoder must rise strictly: of 0, 512, 512, 1024 the second
            // 512 is dropped.
            const std::int64_t pts = f->best_effort_timestamp;
            // A picture without a time, or one that does not come after the last, cannot be placed on the
            // proxy's time line; the player would not show it either.
            if (pts == AV_NOPTS_VALUE || (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_)) {
                av_frame_unref(f.get());
                continue;
            }
            lastPts_ = pts;
            if (!scaleInto(f.get())) return false;
            picture_->pts = pts;
            // The encoder may return this picture's packet only after later pictures went in, so
            // the duration waits here under its time.
            durations_[pts] = ffcompat::frameDuration(f.get());
            // Measured from the track's start: with a start of 1.4 s and a length of 10 s, a
            // picture at 6.4 s reports 0.5.
            const double at = static_cast<double>(pts) * av_q2d(stream_->time_base) - startSeconds_;
            av_frame_unref(f.get());
            // The encoder was emptied after the previous picture, so it does not refuse this one
            // merely for having unread output.
            if (avcodec_send_frame(enc_.get(), picture_.get()) < 0) return fail("the H.264 encoder refused a picture");
            if (!drainEncoder()) return false;
            if (progress_ && totalSeconds_ > 0 && !progress_(std::min(0.999, std::max(0.0, at / totalSeconds_)))) {
                result_.cancelled = true;
                return false;
            }
        }
    }

    [[nodiscard]] bool scaleInto(AVFrame* f) {
        // A stream may change its size or pixel format midway. The scaler is then rebuilt, while
        // the proxy keeps its one size.
        if (!sws_ || swsWidth_ != f->width || swsHeight_ != f->height || swsFormat_ != f->format) {
            sws_.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), settings_.width,
                                      settings_.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
            swsWidth_ = f->width;
            swsHeight_ = f->height;
            swsFormat_ = f->format;
            if (!sws_) return fail("cannot scale the pictures of " + source_);
        }
        // The encoder may still hold a reference to the last picture's buffer; this gives picture_
        // a buffer of its own before it is overwritten.
        if (av_frame_make_writable(picture_.get()) < 0) return fail("out of memory");
        sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, picture_->data, picture_->linesize);
        return true;
    }

    [[nodiscard]] bool drainEncoder() {
        while (true) {
            const int rc = avcodec_receive_packet(enc_.get(), encoded_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return fail("the H.264 encoder failed: " + ffcompat::errorText(rc));
            auto d = durations_.find(encoded_->pts);
            if (d != durations_.end()) {
                if (d->second > 0) encoded_->duration = d->second;
                // Packets come in rising time order, so older entries are finished too: the packet
                // at 512 removes both 0 and 512, and the map stays small.
                durations_.erase(durations_.begin(), std::next(d));
            }
            encoded_->stream_index = ost_->index;
            // With an encoder base of 1/25 and a track base of 1/12800, time 3 becomes 1536; the
            // duration is scaled alike.
            av_packet_rescale_ts(encoded_.get(), enc_->time_base, ost_->time_base);
            // Takes over the packet's data and leaves encoded_ blank, ready for the next receive.
            const int w = av_interleaved_write_frame(out_.get(), encoded_.get());
            if (w < 0) return fail("cannot write the proxy: " + ffcompat::errorText(w));
            ++result_.frames;
        }
    }

    const std::string& source_;
    const std::string& destination_;
    const ProxyTranscodeSettings& settings_;
    const std::function<bool(double)>& progress_;
    ProxyTranscodeResult& result_;

    ffcompat::FormatPtr in_;
    // Owned by in_, as ost_ is by out_; neither is freed on its own.
    AVStream* stream_ = nullptr;
    ffcompat::CodecPtr dec_;
    std::unique_ptr<AVFormatContext, OutputCloser> out_;
    ffcompat::CodecPtr enc_;
    AVStream* ost_ = nullptr;
    ffcompat::SwsPtr sws_;
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1;
    ffcompat::FramePtr picture_;
    ffcompat::PacketPtr encoded_;
    std::map<std::int64_t, std::int64_t> durations_;  // pts -> duration of the pictures in the encoder
    std::int64_t lastPts_ = AV_NOPTS_VALUE;
    double totalSeconds_ = 0;
    double startSeconds_ = 0;
};

}  // namespace

bool MediaProxyTranscoder::transcode(const std::string& source, const std::string& destination,
                                     const ProxyTranscodeSettings& settings,
                                     const std::function<bool(double)>& progress, ProxyTranscodeResult* result) {
    MediaLayer::initialise();
    ProxyTranscodeResult local;
    ProxyTranscodeResult& r = result ? *result : local;
    // Clears what an earlier job left in a reused result; fail() would otherwise keep the old
    // error.
    r = ProxyTranscodeResult{};
    Transcode t(source, destination, settings, progress, r);
    return t.run();
}
