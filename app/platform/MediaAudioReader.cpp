#include "MediaAudioReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FFmpegCompat.h"
#include "MediaLayer.h"

struct MediaAudioReader::State {
    ffcompat::FormatPtr fmt;
    ffcompat::CodecPtr dec;
    ffcompat::SwrPtr swr;
    ffcompat::FramePtr frame;
    ffcompat::PacketPtr pkt;
    AVStream* stream = nullptr;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_FLT;

    // The input format the resampler was built for; a change mid-stream rebuilds it.
    int swrInRate = 0;
    int swrInChannels = 0;
    int swrInFormat = -1;

    // Converted client frames not yet handed out.
    std::vector<std::uint8_t> pending;
    std::size_t pendingOffset = 0;  // bytes already handed out

    bool inputEnded = false;    // the demuxer has nothing more; the decoder was sent its flush packet
    bool decoderEnded = false;  // the decoder is drained and the resampler flushed
    bool failed = false;        // a read error: the reader stays at the end

    // After a seek (and at the start): client frames before this index are dropped; -1 when not seeking.
    std::int64_t seekTarget = -1;
    bool needTimestamp = false;  // the next decoded frame gives the position after a seek
    // Silence still to hand out before the pending frames: the sound starts later than the frame asked for.
    std::int64_t silenceFrames = 0;

    // The movie's time 0 in the sound stream's time base: the picture's first timestamp when there is a picture,
    // else the sound's own start. A sound track that starts later (an edit list, a later first timestamp) gets
    // leading silence; one that starts earlier is cut, so the sound lies on the movie's time line.
    std::int64_t zeroTimestamp = 0;

    // Where the next decoded frame should start (stream time base): the last frame's timestamp and length. A
    // frame that starts later (a camera dropped packets, a cut inside the file) is preceded by silence, one
    // that starts earlier has its overlap dropped, so the sound stays on the movie's time line after it.
    std::int64_t expectedTimestamp = AV_NOPTS_VALUE;
    std::int64_t gapFrames = 0;   // client frames of silence due before the held frame
    bool holding = false;         // `frame` holds a decoded frame that comes after that silence
    std::int64_t dropFrames = 0;  // client frames still to drop from what the next frames convert to
};

namespace {
// Timestamp steps within this much of the sound's own length are the container's rounding, not a gap.
constexpr double kGapToleranceSeconds = 0.01;
// A step back further than this is a reset of the timestamps (a broadcast stream's discontinuity), not an
// overlap: the sound goes on without a cut. A step forward of more than a day is a broken timestamp.
constexpr double kLongestOverlapSeconds = 1.0;
constexpr double kLongestGapSeconds = 24 * 3600.0;
// Silence of a gap is handed out in pieces, so a long gap costs no memory.
constexpr std::int64_t kSilencePieceFrames = 8192;
// Above the 768 kHz of the finest studio formats, a rate can only come from a damaged header.
constexpr int kHighestSampleRate = 768000;
// Below the 8 kHz of a telephone there are a few old game and voice formats, never under 1 kHz; a damaged
// header claiming 1 Hz would have the resampler make 48 000 samples of each one (gigabytes for one frame).
constexpr int kLowestSampleRate = 1000;

AVSampleFormat avFormatOf(SampleFormat f) { return f == SampleFormat::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT; }

bool isLinearPCMCodec(AVCodecID id) { return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT; }

// Client frames from timestamp `from` to `to`; nothing when they lie further apart than any real movie's
// length, as a damaged file's timestamps may (judged in seconds first, so nothing overflows).
std::optional<std::int64_t> framesFromTo(std::int64_t from, std::int64_t to, AVRational timeBase, int rate) {
    const double seconds = (static_cast<double>(to) - static_cast<double>(from)) * av_q2d(timeBase);
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLongestGapSeconds) return std::nullopt;
    return av_rescale_q(to - from, timeBase, AVRational{1, rate});
}
}  // namespace

std::unique_ptr<MediaAudioReader> MediaAudioReader::open(const std::string& path, AudioClientFormat client,
                                                         std::string* error, int streamIndex) {
    MediaLayer::initialise();
    std::string err;
    auto s = std::make_unique<State>();
    s->fmt = ffcompat::openInput(path, &err);
    if (!s->fmt) {
        if (error) *error = "cannot open " + path + ": " + err;
        return nullptr;
    }
    int index = streamIndex;
    if (index < 0) {
        index = av_find_best_stream(s->fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // The first audio track, as the rest of the system counts tracks.
        for (unsigned i = 0; i < s->fmt->nb_streams; ++i) {
            if (s->fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    if (index < 0 || index >= static_cast<int>(s->fmt->nb_streams) ||
        s->fmt->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        if (error) *error = "no sound in " + path;
        return nullptr;
    }
    s->stream = s->fmt->streams[index];
    // Only our stream is read: the demuxer then skips the (much larger) video packets.
    for (unsigned i = 0; i < s->fmt->nb_streams; ++i) {
        if (static_cast<int>(i) != index) s->fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    s->dec = ffcompat::openDecoder(s->stream, 1, &err);
    if (!s->dec) {
        if (error) *error = "cannot decode the sound of " + path + ": " + err;
        return nullptr;
    }
    s->frame.reset(av_frame_alloc());
    s->pkt.reset(av_packet_alloc());
    if (!s->frame || !s->pkt) {
        if (error) *error = "out of memory";
        return nullptr;
    }

    std::unique_ptr<MediaAudioReader> r(new MediaAudioReader());
    r->sourceRate_ = s->stream->codecpar->sample_rate;
    r->sourceChannels_ = ffcompat::channelCount(s->stream->codecpar);
    r->sourcePCM_ = isLinearPCMCodec(s->stream->codecpar->codec_id);
    if (r->sourceRate_ <= 0 || r->sourceChannels_ <= 0) {
        if (error) *error = "the sound of " + path + " has no sample rate or channels";
        return nullptr;
    }
    if (r->sourceRate_ > kHighestSampleRate || r->sourceRate_ < kLowestSampleRate) {
        if (error)
            *error = "the sound of " + path + " claims " + std::to_string(r->sourceRate_) + " samples a second, " +
                     (r->sourceRate_ > kHighestSampleRate ? "more" : "fewer") + " than any recording has";
        return nullptr;
    }
    if (client.sampleRate <= 0) client.sampleRate = r->sourceRate_;
    if (client.channels <= 0) client.channels = r->sourceChannels_;
    r->client_ = client;
    s->outFormat = avFormatOf(client.format);

    double seconds = 0;
    if (s->stream->duration != AV_NOPTS_VALUE && s->stream->duration > 0) {
        seconds = static_cast<double>(s->stream->duration) * av_q2d(s->stream->time_base);
    } else if (s->fmt->duration != AV_NOPTS_VALUE && s->fmt->duration > 0) {
        seconds = static_cast<double>(s->fmt->duration) / AV_TIME_BASE;
    }
    if (r->sourcePCM_ && client.sampleRate == r->sourceRate_ && s->stream->duration > 0 &&
        s->stream->time_base.num == 1 && s->stream->time_base.den == r->sourceRate_) {
        r->lengthFrames_ = s->stream->duration;  // exact frame count of a PCM file
    } else {
        r->lengthFrames_ = static_cast<std::int64_t>(std::llround(seconds * client.sampleRate));
    }
    // Where the movie's time line starts, in the sound's time base.
    const AVStream* picture = nullptr;
    for (unsigned i = 0; i < s->fmt->nb_streams; ++i) {
        const AVStream* st = s->fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            st->start_time != AV_NOPTS_VALUE) {
            picture = st;
            break;
        }
    }
    const std::int64_t soundStart = s->stream->start_time != AV_NOPTS_VALUE ? s->stream->start_time : 0;
    s->zeroTimestamp =
        picture ? av_rescale_q(picture->start_time, picture->time_base, s->stream->time_base) : soundStart;
    auto lead = framesFromTo(s->zeroTimestamp, soundStart, s->stream->time_base, client.sampleRate);
    if (!lead) {
        // Start times a day or more apart are damage: the sound is taken to start with the picture.
        s->zeroTimestamp = soundStart;
        lead = 0;
    }
    const std::int64_t leadFrames = *lead;
    r->lengthFrames_ = std::max<std::int64_t>(0, r->lengthFrames_ + leadFrames);
    // Reading starts as a seek to frame 0 does: the first decoded frame's timestamp places the sound.
    s->seekTarget = 0;
    s->needTimestamp = true;
    r->s_ = std::move(s);
    return r;
}

MediaAudioReader::~MediaAudioReader() = default;

std::int64_t MediaAudioReader::positionFrames() const {
    return s_ && s_->seekTarget >= 0 ? std::max(s_->seekTarget, position_) : position_;
}

bool MediaAudioReader::convertInto(State& s, const AudioClientFormat& client, const AVFrame* in) {
    if (in) {
        const int ch = ffcompat::channelCount(in);
        // A damaged frame claiming a rate of gigahertz would have the resampler build its filters for minutes;
        // one claiming a few hertz would have it make gigabytes.
        if (in->sample_rate < kLowestSampleRate || in->sample_rate > kHighestSampleRate) return false;
        if (!s.swr || s.swrInRate != in->sample_rate || s.swrInChannels != ch || s.swrInFormat != in->format) {
            s.swr.reset(ffcompat::makeResampler(in, static_cast<AVSampleFormat>(in->format), in->sample_rate,
                                                client.channels, s.outFormat, client.sampleRate));
            if (!s.swr) return false;
            s.swrInRate = in->sample_rate;
            s.swrInChannels = ch;
            s.swrInFormat = in->format;
        }
    } else if (!s.swr) {
        return true;
    }
    const int inSamples = in ? in->nb_samples : 0;
    const int room = swr_get_out_samples(s.swr.get(), inSamples);
    if (room <= 0) return true;
    // Drop what was handed out already so the buffer does not grow without end.
    if (s.pendingOffset > 0) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pendingOffset));
        s.pendingOffset = 0;
    }
    const std::size_t bpf = static_cast<std::size_t>(client.bytesPerFrame());
    const std::size_t old = s.pending.size();
    s.pending.resize(old + static_cast<std::size_t>(room) * bpf);
    std::uint8_t* out = s.pending.data() + old;
    const int got = swr_convert(s.swr.get(), &out, room,
                                in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr, inSamples);
    std::int64_t made = std::max(got, 0);
    if (s.dropFrames > 0 && made > 0) {
        // The overlap of a frame that started before the sound already handed on.
        const std::int64_t drop = std::min(s.dropFrames, made);
        std::memmove(out, out + static_cast<std::size_t>(drop) * bpf, static_cast<std::size_t>(made - drop) * bpf);
        s.dropFrames -= drop;
        made -= drop;
    }
    s.pending.resize(old + static_cast<std::size_t>(made) * bpf);
    return true;
}

void MediaAudioReader::appendSilence(State& s, const AudioClientFormat& client, std::int64_t frames) {
    if (s.pendingOffset > 0) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pendingOffset));
        s.pendingOffset = 0;
    }
    // Zero bytes are silence in both client formats.
    s.pending.resize(s.pending.size() + static_cast<std::size_t>(frames * client.bytesPerFrame()), 0);
}

void MediaAudioReader::placeOnTimeLine(State& s, const AudioClientFormat& client, const AVFrame& frame) {
    // Where the frame's sound ends; nothing when a damaged file's timestamp leaves no room for it.
    auto endOf = [&](std::int64_t start) {
        const std::int64_t length =
            av_rescale_q(std::max(frame.nb_samples, 0), AVRational{1, frame.sample_rate}, s.stream->time_base);
        return start > INT64_MAX - length ? AV_NOPTS_VALUE : start + length;
    };
    const std::int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || frame.sample_rate <= 0) {
        // No timestamp: the frame follows the one before.
        if (s.expectedTimestamp != AV_NOPTS_VALUE && frame.sample_rate > 0)
            s.expectedTimestamp = endOf(s.expectedTimestamp);
        return;
    }
    if (s.expectedTimestamp != AV_NOPTS_VALUE) {
        // In seconds, so no timestamp a damaged file carries can overflow the arithmetic.
        const double step =
            (static_cast<double>(pts) - static_cast<double>(s.expectedTimestamp)) * av_q2d(s.stream->time_base);
        if (step > kGapToleranceSeconds && step <= kLongestGapSeconds) {
            s.gapFrames = std::llround(step * client.sampleRate);
        } else if (step < -kGapToleranceSeconds && step >= -kLongestOverlapSeconds) {
            s.dropFrames += std::llround(-step * client.sampleRate);
        }
    }
    s.expectedTimestamp = endOf(pts);
}

bool MediaAudioReader::decodeMore() {
    State& s = *s_;
    while (!s.decoderEnded) {
        if (s.gapFrames > 0) {
            const std::int64_t n = std::min(s.gapFrames, kSilencePieceFrames);
            appendSilence(s, client_, n);
            s.gapFrames -= n;
            return true;
        }
        int rc = s.holding ? 0 : avcodec_receive_frame(s.dec.get(), s.frame.get());
        if (rc == 0) {
            if (s.holding) {
                s.holding = false;
            } else if (s.needTimestamp) {
                s.needTimestamp = false;
                s.expectedTimestamp = AV_NOPTS_VALUE;
                std::int64_t pts = s.frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE) {
                    // May be negative: the encoder's priming samples come first and are dropped below. A
                    // timestamp far off the time line is damage; the position the seek asked for is kept.
                    if (const auto at = framesFromTo(s.zeroTimestamp, pts, s.stream->time_base, client_.sampleRate))
                        position_ = *at;
                }
                placeOnTimeLine(s, client_, *s.frame);
            } else {
                placeOnTimeLine(s, client_, *s.frame);
                if (s.gapFrames > 0) {
                    // The sound before the gap is handed out first, then its silence, then this frame.
                    s.holding = true;
                    continue;
                }
            }
            bool ok = convertInto(s, client_, s.frame.get());
            av_frame_unref(s.frame.get());
            if (!ok) {
                s.failed = s.decoderEnded = true;
                return false;
            }
            return true;
        }
        if (rc == AVERROR_EOF) {
            if (!convertInto(s, client_, nullptr)) s.failed = true;  // the resampler's tail is lost
            s.decoderEnded = true;
            return true;
        }
        if (rc != AVERROR(EAGAIN)) continue;  // a damaged frame: the decoder goes on with the next one

        if (s.inputEnded) {
            // EAGAIN after the flush packet should not happen; end rather than spin.
            s.decoderEnded = true;
            return true;
        }
        rc = av_read_frame(s.fmt.get(), s.pkt.get());
        if (rc < 0) {
            // A real I/O error is a failure; anything else (end of file, a file cut short) is the end.
            if (s.fmt->pb && s.fmt->pb->error < 0 && s.fmt->pb->error != AVERROR_EOF) s.failed = true;
            s.inputEnded = true;
            avcodec_send_packet(s.dec.get(), nullptr);
            continue;
        }
        if (s.pkt->stream_index == s.stream->index) {
            // Damaged packets are refused by the decoder and skipped.
            avcodec_send_packet(s.dec.get(), s.pkt.get());
        }
        av_packet_unref(s.pkt.get());
    }
    return true;
}

std::int64_t MediaAudioReader::read(void* dst, std::int64_t maxFrames) {
    if (!s_ || maxFrames <= 0 || !dst) return 0;
    State& s = *s_;
    const std::size_t bpf = static_cast<std::size_t>(client_.bytesPerFrame());
    auto* out = static_cast<std::uint8_t*>(dst);
    std::int64_t done = 0;
    while (done < maxFrames) {
        if (s.silenceFrames > 0) {
            const std::int64_t n = std::min(maxFrames - done, s.silenceFrames);
            // Zero bytes are silence in both client formats.
            std::memset(out + static_cast<std::size_t>(done) * bpf, 0, static_cast<std::size_t>(n) * bpf);
            s.silenceFrames -= n;
            done += n;
            position_ += n;
            continue;
        }
        std::size_t availFrames = (s.pending.size() - s.pendingOffset) / bpf;
        if (availFrames > 0 && s.seekTarget >= 0 && !s.needTimestamp) {
            // Drop what lies before the frame asked for by the last seek.
            std::int64_t drop =
                std::min<std::int64_t>(s.seekTarget - position_, static_cast<std::int64_t>(availFrames));
            if (drop > 0) {
                s.pendingOffset += static_cast<std::size_t>(drop) * bpf;
                position_ += drop;
                continue;
            }
            if (position_ > s.seekTarget) {
                // The sound starts after the frame asked for: silence up to its first frame.
                s.silenceFrames = position_ - s.seekTarget;
                position_ = s.seekTarget;
            }
            s.seekTarget = -1;
            continue;
        }
        if (availFrames > 0 && s.seekTarget < 0) {
            std::int64_t n = std::min<std::int64_t>(maxFrames - done, static_cast<std::int64_t>(availFrames));
            std::memcpy(out + static_cast<std::size_t>(done) * bpf, s.pending.data() + s.pendingOffset,
                        static_cast<std::size_t>(n) * bpf);
            s.pendingOffset += static_cast<std::size_t>(n) * bpf;
            done += n;
            position_ += n;
            continue;
        }
        if (s.decoderEnded) break;
        (void)decodeMore();  // a failure ends the decoder and marks the state, both looked at above
    }
    if (done == 0 && s.failed) return -1;
    return done;
}

bool MediaAudioReader::seekToFrame(std::int64_t frame) {
    if (!s_) return false;
    State& s = *s_;
    if (frame < 0) frame = 0;
    // Start a little early: compressed frames need their predecessor to decode cleanly, and the timestamps of
    // the packets found need not fall on the frame asked for.
    const double seconds = static_cast<double>(frame) / client_.sampleRate;
    const double early = sourcePCM_ ? 0.0 : 0.1;
    // Not clamped to the stream's start: the first packet may lie before 0 (the encoder's priming), and a time
    // before every packet makes the demuxer start at the first one.
    std::int64_t ts =
        s.zeroTimestamp + static_cast<std::int64_t>(std::floor((seconds - early) / av_q2d(s.stream->time_base)));
    if (av_seek_frame(s.fmt.get(), s.stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(s.fmt.get(), s.stream->index, INT64_MIN, ts, ts, 0) < 0) {
        return false;
    }
    avcodec_flush_buffers(s.dec.get());
    s.swr.reset();
    s.pending.clear();
    s.pendingOffset = 0;
    s.silenceFrames = 0;
    if (s.holding) av_frame_unref(s.frame.get());
    s.holding = false;
    s.gapFrames = s.dropFrames = 0;
    s.expectedTimestamp = AV_NOPTS_VALUE;
    s.inputEnded = s.decoderEnded = s.failed = false;
    s.seekTarget = frame;
    s.needTimestamp = true;
    position_ = frame;  // kept when the decoder gives no timestamps
    return true;
}
