/*
 * Opens a media file through FFmpeg once and turns its streams into a list of plain track records
 * plus a duration and a creation time. All the work happens in one pass: stream parameters are
 * copied first, then a few packets are read to look for encryption, then the duration is settled
 * from the header and the tracks. The query methods afterwards only walk the finished list and
 * never go back to the file. An open that fails still yields an asset, whose empty track list
 * makes these queries answer null, false or empty.
 */
#include "MediaAsset.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "FFmpegCompat.h"
#include "MediaLayer.h"

namespace {

// Packets read at open to see whether the samples carry encryption data.
constexpr int kEncryptionProbePackets = 64;

// A missing timestamp becomes 0, so callers cannot tell it from a real zero. With a time base of
// 1/90000, 180000 gives 2 seconds.
double secondsOf(std::int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return 0;
    return static_cast<double>(ts) * av_q2d(tb);
}

std::optional<std::int64_t> parseCreationTime(const char* text) {
    // FFmpeg writes the movie header's time as "YYYY-MM-DDTHH:MM:SS.uuuuuuZ", always UTC.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The separator is matched but not stored, so six conversions mean a full date and time; the
    // fraction after the seconds is left unread.
    if (std::sscanf(text, "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, where mktime would shift them by the machine's time zone.
    // "1970-01-02T00:00:00" gives 86400.
    return static_cast<std::int64_t>(timegm(&tm));
}

AffineTransform transformOf(const AVStream* st) {
    AffineTransform t;
    const std::int32_t* m = ffcompat::displayMatrix(st);
    if (!m) return t;
    // 16.16 fixed point for a, b, c, d, tx, ty (u, v, w are 2.30 and carry no picture transform).
    t.a = m[0] / 65536.0;
    t.b = m[1] / 65536.0;
    // The matrix is stored in rows of three, so index 2 (u) is skipped here and index 5 (v) before
    // tx. An entry of -65536 becomes exactly -1, which the exact comparisons in isQuarterTurn()
    // rely on.
    t.c = m[3] / 65536.0;
    t.d = m[4] / 65536.0;
    t.tx = m[6] / 65536.0;
    t.ty = m[7] / 65536.0;
    return t;
}

bool isLinearPCM(AVCodecID id) {
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;  // the PCM_* block
}

}  // namespace

std::shared_ptr<const MediaAsset> MediaAsset::open(const std::string& path) {
    MediaLayer::initialise();
    std::shared_ptr<MediaAsset> asset(new MediaAsset());
    asset->path_ = path;

    ffcompat::FormatPtr fmt = ffcompat::openInput(path, &asset->error_);
    if (!fmt) return asset;
    asset->readable_ = true;
    asset->formatName_ = fmt->iformat && fmt->iformat->name ? fmt->iformat->name : "";

    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        MediaTrack t;
        t.streamIndex = static_cast<int>(i);
        t.codecName = avcodec_get_name(par->codec_id);
        t.decodable = avcodec_find_decoder(par->codec_id) != nullptr;
        t.encrypted = ffcompat::streamHasEncryptionInit(st);
        t.startSeconds = st->start_time == AV_NOPTS_VALUE ? 0 : secondsOf(st->start_time, st->time_base);
        t.durationSeconds = secondsOf(st->duration, st->time_base);
        t.frameCount = st->nb_frames;
        // Cover art is stored as a video stream too; it keeps the type Other, so a song with a
        // cover does not count as a movie.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            t.type = MediaType::Video;
            t.naturalWidth = par->width;
            t.naturalHeight = par->height;
            // The average rate is preferred; r_frame_rate stands in when the average is unknown.
            AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) {
                t.frameRateNumerator = rate.num;
                t.frameRateDenominator = rate.den;
                t.nominalFrameRate = av_q2d(rate);
            }
            t.preferredTransform = transformOf(st);
            const AVRational sar = av_guess_sample_aspect_ratio(fmt.get(), const_cast<AVStream*>(st), nullptr);
            // An unknown aspect comes back with a zero numerator; skipping it keeps the 1:1
            // default and a divisor that is never zero for displayWidth() and displayHeight().
            if (sar.num > 0 && sar.den > 0) {
                t.pixelAspectNumerator = sar.num;
                t.pixelAspectDenominator = sar.den;
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            t.type = MediaType::Audio;
            t.sampleRate = par->sample_rate;
            t.channels = ffcompat::channelCount(par);
            t.linearPCM = isLinearPCM(par->codec_id);
        }
        // Streams of every type are added, so a track's position equals its stream index. The
        // packet probe below depends on this.
        asset->tracks_.push_back(t);
    }

    // Encrypted samples show up as side data on the packets; a few packets per stream are enough to see it.
    ffcompat::PacketPtr pkt(av_packet_alloc());
    std::vector<bool> seen(fmt->nb_streams, false);
    size_t seenCount = 0;
    // Ends at the packet limit, or sooner once each stream has shown its first packet; later
    // packets of a stream are not examined.
    for (int n = 0; pkt && n < kEncryptionProbePackets && seenCount < seen.size(); ++n) {
        if (av_read_frame(fmt.get(), pkt.get()) < 0) break;
        auto idx = static_cast<size_t>(pkt->stream_index);
        // Some demuxers add streams while reading; the bound keeps their packets from indexing
        // past the tracks gathered above.
        if (idx < seen.size() && !seen[idx]) {
            seen[idx] = true;
            ++seenCount;
            if (av_packet_get_side_data(pkt.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr)) {
                // Only ever set to true, so encryption already found in the stream's setup data
                // stands.
                asset->tracks_[idx].encrypted = true;
            }
        }
        av_packet_unref(pkt.get());
    }

    // The movie lasts as long as its tracks can be read: a damaged header may claim hours for seconds of
    // samples, and the export's length and its free-space check go by this.
    double tracksEnd = 0;
    bool everyTrackKnown = !asset->tracks_.empty();
    for (const auto& t : asset->tracks_) {
        if (t.type != MediaType::Video && t.type != MediaType::Audio) continue;
        // One track of unknown length is enough to keep the header's duration, since the tracks'
        // end may then be too early.
        if (t.durationSeconds <= 0) everyTrackKnown = false;
        tracksEnd = std::max(tracksEnd, t.startSeconds + t.durationSeconds);
    }
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        asset->durationSeconds_ = static_cast<double>(fmt->duration) / AV_TIME_BASE;
        // Half a second of difference is tolerated. A header of 7200 s over tracks ending at 12 s
        // gives 12; a header of 12.3 s over the same tracks stays 12.3.
        if (everyTrackKnown && tracksEnd > 0 && tracksEnd < asset->durationSeconds_ - 0.5)
            asset->durationSeconds_ = tracksEnd;
    } else {
        asset->durationSeconds_ = tracksEnd;
    }
    if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "creation_time", nullptr, 0)) {
        asset->creationTime_ = parseCreationTime(e->value);
    }
    return asset;
}

double MediaTrack::displayWidth() const {
    // A 720x576 picture with 64:45 pixels is 1024 wide; after a quarter turn it is shown 576 wide
    // and 1024 high.
    const double w = naturalWidth * static_cast<double>(pixelAspectNumerator) / pixelAspectDenominator;
    return preferredTransform.isQuarterTurn() ? naturalHeight : w;
}

double MediaTrack::displayHeight() const {
    const double w = naturalWidth * static_cast<double>(pixelAspectNumerator) / pixelAspectDenominator;
    return preferredTransform.isQuarterTurn() ? w : naturalHeight;
}

// The pointers lead into the asset's own list, so the caller must keep the asset alive while using
// them.
std::vector<const MediaTrack*> MediaAsset::tracksWithType(MediaType type) const {
    std::vector<const MediaTrack*> out;
    for (const auto& t : tracks_) {
        if (t.type == type) out.push_back(&t);
    }
    return out;
}

const MediaTrack* MediaAsset::firstVideoTrack() const {
    for (const auto& t : tracks_) {
        if (t.type == MediaType::Video) return &t;
    }
    return nullptr;
}

const MediaTrack* MediaAsset::firstAudioTrack() const {
    for (const auto& t : tracks_) {
        if (t.type == MediaType::Audio) return &t;
    }
    return nullptr;
}

bool MediaAsset::isPlayable() const {
    if (!readable_) return false;
    for (const auto& t : tracks_) {
        if ((t.type == MediaType::Video || t.type == MediaType::Audio) && t.decodable) return true;
    }
    return false;
}

bool MediaAsset::hasProtectedContent() const {
    for (const auto& t : tracks_) {
        if (t.encrypted) return true;
    }
    return false;
}
