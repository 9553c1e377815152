/*
 * Encodes pictures and 16-bit sound to H.264 and AAC and muxes them into a mov container.
 * createOn() opens the encoders, tracks, buffers and output and writes the header. Pictures then
 * pass ready(), fill one reused frame and go out through send(), while sound waits in a queue
 * until it fills an encoder frame. Both paths end in State::encode(), which hands packets to the
 * muxer. An encoding or writing error closes the writer for good. finish() comes last, because the
 * encoders must be drained before the trailer is written.
 */
#include "MediaMovieWriter.h"

#include "FFmpegCompat.h"
#include "MediaLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

using namespace ffcompat;

namespace {

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Closes the container's output, our own descriptor-backed one or one FFmpeg opened.
[[nodiscard]] int closeOutput(AVFormatContext* ctx) {
    // Null before the output is opened and after it has been closed, so the deleter can call this
    // again once finish() has done so.
    if (!ctx->pb) return 0;
    if (ctx->flags & AVFMT_FLAG_CUSTOM_IO) {
        avio_flush(ctx->pb);
        // Read after the flush and before the context goes: buffered bytes reach the descriptor
        // only now, so a full disk may first show here.
        const int rc = ctx->pb->error;
        // FFmpeg may have replaced the buffer it was given, so the current one is freed through
        // the context; avio_context_free does not free it.
        av_freep(&ctx->pb->buffer);
        avio_context_free(&ctx->pb);
        return rc;
    }
    if (ctx->oformat->flags & AVFMT_NOFILE) return 0;
    return avio_closep(&ctx->pb);
}

struct OutputCloser {
    void operator()(AVFormatContext* ctx) const {
        if (!ctx) return;
        // finish() closed and checked a completed movie already; here the output is an abandoned one's.
        (void)closeOutput(ctx);
        avformat_free_context(ctx);
    }
};

// Output through a descriptor the caller created: the file is never opened again by name, so nothing
// planted under that name in the meantime is written to, and nothing is truncated.
int writeToDescriptor(void* opaque, AvioWriteBuffer buffer, int size) {
    // The opaque pointer is the address of State::fd, so the State must outlive the output
    // context.
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        // write() may take less than it is offered: if 40000 of 65536 bytes go out, the next round
        // offers the other 25536.
        const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return done;
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // A question about the file's size, which must leave the write position where it is.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked off.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

// BT.709 in 16-bit fixed point, full-range R, G, B to studio-range Y (219 steps) and Cb, Cr (224 steps).
constexpr int fixed(double c, double range) {
    // The cast cuts towards zero, so half a unit is added away from zero to round to nearest: kUR
    // is about -6595.8, becomes -6596.3 and is stored as -6596.
    return static_cast<int>(c * range / 255.0 * 65536.0 + (c < 0 ? -0.5 : 0.5));
}
// These add up to 56284, which is 219 / 255 in 16-bit fixed point, so white reaches 235 and no
// more.
constexpr int kYR = fixed(0.2126, 219), kYG = fixed(0.7152, 219), kYB = fixed(0.0722, 219);
// Each chroma row adds up to about zero, so greys land on 128.
constexpr int kUR = fixed(-0.2126 / 1.8556, 224), kUG = fixed(-0.7152 / 1.8556, 224), kUB = fixed(0.5, 224);
constexpr int kVR = fixed(0.5, 224), kVG = fixed(-0.7152 / 1.5748, 224), kVB = fixed(-0.0722 / 1.5748, 224);

// The colour conversion in bands over a few threads: on the writer's path to the encoder, one band would
// hold up every frame, while a handful is all a 1080p picture needs.
constexpr int kConversionBands = 4;

}  // namespace

// Works on two rows and two columns at a time, giving four Y samples and one Cb and Cr pair. Rows
// are counted from the top of the picture in both source and planes, so callers pass the planes'
// start for every band, and bands that do not overlap write to separate rows.
void convertBgraToYuv420(const std::uint8_t* bgra, int strideBytes, int width, int rowBegin, int rowEnd,
                         std::uint8_t* y, int yStride, std::uint8_t* u, int uStride, std::uint8_t* v, int vStride) {
    for (int row = rowBegin; row + 1 < rowEnd; row += 2) {
        const std::uint8_t* p0 = bgra + static_cast<std::ptrdiff_t>(row) * strideBytes;
        const std::uint8_t* p1 = p0 + strideBytes;
        std::uint8_t* y0 = y + static_cast<std::ptrdiff_t>(row) * yStride;
        std::uint8_t* y1 = y0 + yStride;
        std::uint8_t* uRow = u + static_cast<std::ptrdiff_t>(row / 2) * uStride;
        std::uint8_t* vRow = v + static_cast<std::ptrdiff_t>(row / 2) * vStride;
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t* a = p0 + x * 4;
            const std::uint8_t* b = p1 + x * 4;
            auto luma = [](const std::uint8_t* px) {
                // Adds the offset 16 and half a unit before the shift. White: 56284 × 255 +
                // 1048576 + 32768 = 15433764, and shifted by 16 that gives 235.
                return static_cast<std::uint8_t>((kYR * px[2] + kYG * px[1] + kYB * px[0] + (16 << 16) + (1 << 15)) >>
                                                 16);
            };
            y0[x] = luma(a);
            y0[x + 1] = luma(a + 4);
            y1[x] = luma(b);
            y1[x + 1] = luma(b + 4);
            // Sums of four pixels, not means; the division by 4 is left to the shift below, so the
            // result is rounded only once.
            const int sb = a[0] + a[4] + b[0] + b[4];
            const int sg = a[1] + a[5] + b[1] + b[5];
            const int sr = a[2] + a[6] + b[2] + b[6];
            // 18 bits are the 16 of the fixed point plus 2 for the four pixels. Pure blue has sb =
            // 1020: 28784 × 1020 + (128 << 18) + (1 << 17) = 63045184, which shifts to 240. The
            // offset also keeps negative sums from going below zero.
            uRow[x / 2] = static_cast<std::uint8_t>((kUR * sr + kUG * sg + kUB * sb + (128 << 18) + (1 << 17)) >> 18);
            vRow[x / 2] = static_cast<std::uint8_t>((kVR * sr + kVG * sg + kVB * sb + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

struct MediaMovieWriter::State {
    ~State() {
        // The output goes first: closing it may still flush buffered bytes through fd.
        out.reset();
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;  // our own copy of the caller's descriptor, when writing through one
    OutputPtr out;
    CodecPtr video;
    CodecPtr audio;
    // Both streams belong to the container in `out` and are freed with it.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    FramePtr picture;
    FramePtr sound;
    PacketPtr packet;
    std::vector<float> pending;  // interleaved samples not yet making a whole encoder frame
    // Sample frames already passed to the encoder, and so the timestamp of the next audio frame.
    std::int64_t audioSamples = 0;
    // Starts at -1 so that picture 0 is accepted.
    std::int64_t lastVideoIndex = -1;
    bool headerWritten = false;
    // `finished` is set once finish() has been called, `failed` after an error; either one stops
    // further input.
    bool finished = false;
    bool failed = false;

    // Sends one frame (or null to drain) and writes every packet the encoder gives back.
    [[nodiscard]] bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string* error) {
        // Every earlier call took packets until the encoder had none left, so it has room for this
        // frame.
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) {
            setError(error, "cannot encode: " + errorText(rc));
            return false;
        }
        for (;;) {
            rc = avcodec_receive_packet(codec, packet.get());
            // EAGAIN means the encoder wants more input first, which is normal while it looks
            // ahead; EOF comes at the end of a drain. Either way nothing is left to write now.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                setError(error, "cannot encode: " + errorText(rc));
                return false;
            }
            // The muxer may choose another time base than the one asked for when it writes the
            // header. With a codec base of 100/2997 and a stream base of 1/2997, for example,
            // timestamp 3 becomes 300.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank for the next round; the
            // muxer holds packets back to order the two tracks by time.
            rc = av_interleaved_write_frame(out.get(), packet.get());
            if (rc < 0) {
                setError(error, "cannot write the movie: " + errorText(rc));
                return false;
            }
        }
    }

    // Cuts the queue into encoder frames. Without `all` an incomplete rest stays for the next
    // call; with `all` it goes out as a short last frame, which the encoder accepts only at the
    // end of the sound.
    [[nodiscard]] bool flushAudioFrames(bool all, std::string* error) {
        const int channels = audio->ch_layout.nb_channels;
        // The same fallback as in createOn(), where the buffer of `sound` was allocated for this
        // many samples.
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        std::size_t offset = 0;
        // Stereo with 5000 values queued and a frame size of 1024: two frames use 4096 values, and
        // the other 904 wait, or leave as a frame of 452 when `all` is set.
        while (pending.size() - offset >= static_cast<std::size_t>(frameSize * channels) ||
               (all && pending.size() > offset)) {
            const int n = static_cast<int>(
                std::min<std::size_t>(frameSize, (pending.size() - offset) / static_cast<std::size_t>(channels)));
            // The encoder may still hold a reference to the previous frame's buffer; writing into
            // it would change sound already handed over.
            if (av_frame_make_writable(sound.get()) < 0) {
                setError(error, "out of memory");
                return false;
            }
            sound->nb_samples = n;
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<float*>(sound->data[c]);
                // The encoder takes planar floats, so each channel is picked out of the
                // interleaved queue into its own plane.
                for (int i = 0; i < n; ++i) plane[i] = pending[offset + static_cast<std::size_t>(i * channels + c)];
            }
            sound->pts = audioSamples;
            audioSamples += n;
            offset += static_cast<std::size_t>(n * channels);
            if (!encode(audio.get(), audioStream, sound.get(), error)) return false;
        }
        // Removed once after the loop, so the rest is moved to the front a single time.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
};

std::unique_ptr<MediaMovieWriter> MediaMovieWriter::create(const std::string& path, const MovieWriterSettings& settings,
                                                           std::string* error) {
    // A descriptor of -1 makes createOn() open the file by name.
    return createOn(-1, path, settings, error);
}

std::unique_ptr<MediaMovieWriter> MediaMovieWriter::createOnDescriptor(int fd, const std::string& path,
                                                                       const MovieWriterSettings& settings,
                                                                       std::string* error) {
    if (fd < 0) {
        setError(error, "no file to write " + path + " to");
        return nullptr;
    }
    return createOn(fd, path, settings, error);
}

std::unique_ptr<MediaMovieWriter> MediaMovieWriter::createOn(int fd, const std::string& path,
                                                             const MovieWriterSettings& settings, std::string* error) {
    MediaLayer::initialise();
    // Both sides must be even because 4:2:0 has one chroma sample for each 2 × 2 block.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.frameRateNumerator <= 0 || settings.frameRateDenominator <= 0 || settings.videoBitRate <= 0) {
        setError(error, "unusable movie settings");
        return nullptr;
    }
    std::unique_ptr<MediaMovieWriter> w(new MediaMovieWriter);
    w->settings_ = settings;
    w->s_ = std::make_unique<State>();
    State& s = *w->s_;

    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mov", path.c_str());
    if (rc < 0 || !raw) {
        setError(error, "cannot create a movie container: " + errorText(rc));
        return nullptr;
    }
    // From here on the State owns the container, so each early return below frees it.
    s.out.reset(raw);

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        setError(error, "this FFmpeg has no libx264 encoder");
        return nullptr;
    }
    s.video.reset(avcodec_alloc_context3(h264));
    AVCodecContext* v = s.video.get();
    AVRational rate{settings.frameRateNumerator, settings.frameRateDenominator};
    // Lowest terms: 30000/1000 becomes 30/1, while 2997/100 stays as it is.
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
    v->width = settings.width;
    v->height = settings.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one picture, so a picture's number serves directly as its timestamp.
    v->time_base = av_inv_q(rate);
    v->framerate = rate;
    v->bit_rate = settings.videoBitRate;
    // 29.97 gives 30; a rate below half a picture per second would give 0, hence the lower limit
    // of 1.
    v->gop_size = std::max(1, static_cast<int>(av_q2d(rate) + 0.5));  // a key frame each second, for seeking
    v->thread_count = settings.threads;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_range = AVCOL_RANGE_MPEG;
    // Must be set before the encoder is opened: it then puts its parameter sets into extradata,
    // which the container stores once in its header.
    if (s.out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.x264Preset.c_str(), 0);
    rc = avcodec_open2(v, h264, &options);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (rc < 0) {
        setError(error, "cannot open the H.264 encoder: " + errorText(rc));
        return nullptr;
    }
    s.videoStream = avformat_new_stream(s.out.get(), nullptr);
    // Copied after opening, when the encoder has filled in its extradata.
    if (!s.videoStream || avcodec_parameters_from_context(s.videoStream->codecpar, v) < 0) {
        setError(error, "cannot add the video track");
        return nullptr;
    }
    // Only a wish; avformat_write_header may settle on another base.
    s.videoStream->time_base = v->time_base;
    s.videoStream->avg_frame_rate = rate;

    if (settings.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) {
            setError(error, "this FFmpeg has no AAC encoder");
            return nullptr;
        }
        s.audio.reset(avcodec_alloc_context3(aac));
        AVCodecContext* a = s.audio.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = settings.audioSampleRate;
        av_channel_layout_default(&a->ch_layout, settings.audioChannels);
        a->bit_rate = settings.audioBitRate;
        a->time_base = AVRational{1, settings.audioSampleRate};
        if (s.out->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(a, aac, nullptr);
        if (rc < 0) {
            setError(error, "cannot open the AAC encoder: " + errorText(rc));
            return nullptr;
        }
        s.audioStream = avformat_new_stream(s.out.get(), nullptr);
        if (!s.audioStream || avcodec_parameters_from_context(s.audioStream->codecpar, a) < 0) {
            setError(error, "cannot add the audio track");
            return nullptr;
        }
        s.audioStream->time_base = a->time_base;
        s.sound.reset(av_frame_alloc());
        s.sound->format = a->sample_fmt;
        s.sound->sample_rate = a->sample_rate;
        av_channel_layout_copy(&s.sound->ch_layout, &a->ch_layout);
        // Sets the capacity of the buffer allocated next: one full encoder frame.
        s.sound->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
        if (av_frame_get_buffer(s.sound.get(), 0) < 0) {
            setError(error, "out of memory");
            return nullptr;
        }
    }

    s.picture.reset(av_frame_alloc());
    s.picture->format = AV_PIX_FMT_YUV420P;
    s.picture->width = settings.width;
    s.picture->height = settings.height;
    s.packet.reset(av_packet_alloc());
    if (av_frame_get_buffer(s.picture.get(), 0) < 0 || !s.packet) {
        setError(error, "out of memory");
        return nullptr;
    }

    if (fd >= 0) {
        // The copy shares its file offset with the caller's descriptor, so reading, writing or
        // seeking through that one would move the place where the movie is written.
        s.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        constexpr int kBufferBytes = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        // On success the context takes over the buffer. If the copy or the context failed, pb
        // stays null and the buffer is freed below.
        s.out->pb = (s.fd >= 0 && buffer)
                        ? avio_alloc_context(buffer, kBufferBytes, 1, &s.fd, nullptr, writeToDescriptor, seekDescriptor)
                        : nullptr;
        if (!s.out->pb) {
            av_free(buffer);
            setError(error, "cannot write " + path + ": out of memory");
            return nullptr;
        }
        // Tells closeOutput() to take this context apart itself and not to use avio_closep.
        s.out->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
        // Opened only after the encoders and tracks are ready, so unusable settings fail before a
        // file is created or emptied.
        rc = avio_open(&s.out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            setError(error, "cannot create " + path + ": " + errorText(rc));
            return nullptr;
        }
    }
    rc = avformat_write_header(s.out.get(), nullptr);
    if (rc < 0) {
        setError(error, "cannot write the movie: " + errorText(rc));
        return nullptr;  // the caller removes the file it named
    }
    s.headerWritten = true;
    return w;
}

MediaMovieWriter::~MediaMovieWriter() = default;

bool MediaMovieWriter::appendVideoFrame(const std::uint8_t* bgra, int strideBytes, std::int64_t frameIndex,
                                        std::string* error) {
    State& s = *s_;
    if (!ready(frameIndex, error)) return false;
    {
        AVFrame* p = s.picture.get();
        const int h = settings_.height;
        auto band = [&](int i) {
            // Halving first and doubling last keeps both ends even, so no 2 × 2 block is split.
            // Height 1082 gives 0–270, 270–540, 540–810 and 810–1082; the last band takes the
            // remainder.
            const int from = h / 2 * i / kConversionBands * 2, to = h / 2 * (i + 1) / kConversionBands * 2;
            convertBgraToYuv420(bgra, strideBytes, settings_.width, from, to, p->data[0], p->linesize[0], p->data[1],
                                p->linesize[1], p->data[2], p->linesize[2]);
        };
        std::vector<std::future<void>> others;
        for (int i = 1; i < kConversionBands; ++i) others.push_back(std::async(std::launch::async, band, i));
        band(0);
        // Every band must be done before send() passes the picture to the encoder.
        for (auto& f : others) f.get();
    }
    return send(frameIndex, error);
}

bool MediaMovieWriter::appendVideoPlanes(const std::uint8_t* const planes[3], const int strides[3],
                                         std::int64_t frameIndex, std::string* error) {
    if (!ready(frameIndex, error)) return false;
    AVFrame* p = s_->picture.get();
    const int w = settings_.width, h = settings_.height;
    for (int i = 0; i < 3; ++i) {
        const int pw = i ? w / 2 : w, ph = i ? h / 2 : h;
        // Row by row, because the caller's strides and the frame's padded ones may differ.
        for (int y = 0; y < ph; ++y)
            std::memcpy(p->data[i] + static_cast<std::ptrdiff_t>(y) * p->linesize[i],
                        planes[i] + static_cast<std::ptrdiff_t>(y) * strides[i], static_cast<std::size_t>(pw));
    }
    return send(frameIndex, error);
}

// Run before the picture is touched: it checks that the writer is open and the number rises, and
// gives the frame a buffer that may be overwritten.
bool MediaMovieWriter::ready(std::int64_t frameIndex, std::string* error) {
    State& s = *s_;
    if (s.finished || s.failed) {
        setError(error, "the movie is already closed");
        return false;
    }
    // Numbers may skip but not repeat: 0, 1, 5 is accepted, 5 after 5 is not.
    if (frameIndex <= s.lastVideoIndex) {
        setError(error, "picture numbers must rise");
        return false;
    }
    // The encoder can keep references to earlier pictures while it looks ahead. If it does, this
    // swaps in a fresh buffer, so that new pixels do not spoil a picture still waiting.
    if (av_frame_make_writable(s.picture.get()) < 0) {
        setError(error, "out of memory");
        return false;
    }
    return true;
}

bool MediaMovieWriter::send(std::int64_t frameIndex, std::string* error) {
    State& s = *s_;
    s.picture->pts = frameIndex;
    s.lastVideoIndex = frameIndex;
    if (!s.encode(s.video.get(), s.videoStream, s.picture.get(), error)) {
        // Packets may have been lost midway, so the error is final: ready(), appendAudioSamples()
        // and finish() refuse from now on.
        s.failed = true;
        return false;
    }
    return true;
}

bool MediaMovieWriter::appendAudioSamples(const std::int16_t* interleaved, std::size_t frames, std::string* error) {
    State& s = *s_;
    if (!s.audio) {
        setError(error, "this movie has no audio track");
        return false;
    }
    if (s.finished || s.failed) {
        setError(error, "the movie is already closed");
        return false;
    }
    // `frames` counts one sample per channel, so the queue always holds whole sample frames;
    // flushAudioFrames() relies on that to empty it.
    const std::size_t count = frames * static_cast<std::size_t>(settings_.audioChannels);
    s.pending.reserve(s.pending.size() + count);
    // -32768 becomes exactly -1.0 and 32767 just under 1.0.
    for (std::size_t i = 0; i < count; ++i) s.pending.push_back(static_cast<float>(interleaved[i]) / 32768.0f);
    if (!s.flushAudioFrames(false, error)) {
        s.failed = true;
        return false;
    }
    return true;
}

// Counts the queued samples as well as the encoded ones: 2048 encoded and 452 queued at 48000 Hz
// give 2500 / 48000, about 0.052 seconds.
double MediaMovieWriter::audioSecondsWritten() const {
    const auto channels = static_cast<std::size_t>(std::max(1, settings_.audioChannels));
    return static_cast<double>(s_->audioSamples + static_cast<std::int64_t>(s_->pending.size() / channels)) /
           settings_.audioSampleRate;
}

bool MediaMovieWriter::finish(std::string* error) {
    State& s = *s_;
    // A repeated call does no work and returns the first result.
    if (s.finished) return !s.failed;
    s.finished = true;
    // After an earlier error no trailer is written; the destructor closes the output.
    if (s.failed) {
        setError(error, "the movie could not be written");
        return false;
    }
    // A null frame starts the drain, which brings out the pictures the encoder was still holding.
    bool ok = s.encode(s.video.get(), s.videoStream, nullptr, error);
    // The queued rest must go in before the audio encoder is drained, since it takes no input
    // afterwards.
    if (ok && s.audio) ok = s.flushAudioFrames(true, error) && s.encode(s.audio.get(), s.audioStream, nullptr, error);
    if (ok) {
        // Writes out the packets still held for interleaving and then the index, so both encoders
        // must be empty by now.
        const int rc = av_write_trailer(s.out.get());
        if (rc < 0) {
            setError(error, "cannot write the movie: " + errorText(rc));
            ok = false;
        }
    }
    if (ok && s.out->pb) {
        avio_flush(s.out->pb);
        // Write errors stay in the I/O context when the muxer does not report them, so a good
        // return from the trailer is not enough.
        if (s.out->pb->error < 0) {
            setError(error, "cannot write the movie: " + errorText(s.out->pb->error));
            ok = false;
        }
    }
    // Closed even after a failure above; the check on `ok` then keeps the first error's message.
    const int closed = closeOutput(s.out.get());
    if (ok && closed < 0) {
        setError(error, "cannot write the movie: " + errorText(closed));
        ok = false;
    }
    s.failed = !ok;
    return ok;
}
