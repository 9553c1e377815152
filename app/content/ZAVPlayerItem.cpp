/*
 * Ties a movie's path to its opened asset and reads the rest from the file on request. The first
 * dateTaken() call does the date work and fills the zone and display date with it; later calls
 * return the kept result. Thumbnail and GPS lookups go by path each time and keep nothing.
 */
#include "ZAVPlayerItem.h"

#include <cmath>
#include <cstdio>

#include "app/VAQ/VAQHashGenerator.h"
#include "app/media/MP4Decoder.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"

std::shared_ptr<ZAVPlayerItem> ZAVPlayerItem::playerItemWithURL(const std::string& path) {
    auto item = std::make_shared<ZAVPlayerItem>(MediaAsset::open(path));
    // Replaces the path the constructor took from the asset, so url() returns exactly what the
    // caller passed.
    item->url_ = path;
    return item;
}

ZAVPlayerItem::ZAVPlayerItem(std::shared_ptr<const MediaAsset> asset) : asset_(std::move(asset)) {
    if (asset_) url_ = asset_->path();
    durationSoundMatching_ = assetDurationSeconds();
}

double ZAVPlayerItem::assetDurationSeconds() const { return asset_ ? asset_->durationSeconds() : 0.0; }

std::optional<QDateTime> ZAVPlayerItem::dateTaken() {
    if (dateRead_) return dateTaken_;
    dateRead_ = true;
    MP4Decoder decoder;
    // Standard output belongs to the command-line tool's answers.
    decoder.setDiagnostics(stderr);
    // A header that parses but holds no time leaves the date empty; the container is asked only
    // when parsing fails.
    if (decoder.ParseMovie(url_)) {
        double seconds = 0;
        if (decoder.TimeIntervalSince1970(&seconds)) {
            // Minutes to the seconds QTimeZone takes: 540 becomes 32400, UTC+9.
            timeZone_ = decoder.timeZoneUnknown() ? QTimeZone::utc() : QTimeZone(decoder.timeZone() * 60);
            dateTaken_ = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), QTimeZone::utc());
        }
    } else if (auto created = creationTimeFromContainer()) {
        dateTaken_ = created;
        timeZone_ = QTimeZone::utc();
    }
    // Overwrites a display date set before the first read, even with nothing.
    displayDate_ = dateTaken_;
    return dateTaken_;
}

// Counts as the read, so even an empty date stops dateTaken() from parsing the file later.
void ZAVPlayerItem::setDateTaken(std::optional<QDateTime> date) {
    dateRead_ = true;
    dateTaken_ = std::move(date);
}

std::optional<QDateTime> ZAVPlayerItem::creationTimeFromContainer() const {
    const auto asset = asset_ ? asset_ : MediaAsset::open(url_);
    if (!asset->isReadable()) return std::nullopt;
    auto seconds = asset->creationTimeSecondsSince1970();
    if (!seconds) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc());
}

QImage ZAVPlayerItem::thumbnailImageIsReverse(bool mirrored) const {
    VideoFrame frame = MediaImageGenerator::imageAtTime(url_, 0.0, /*appliesPreferredTransform=*/true, mirrored);
    if (frame.isEmpty()) return {};
    QImage view(frame.pixels.data(), frame.width, frame.height, frame.strideBytes, QImage::Format_ARGB32);
    return view.copy();  // the frame's buffer goes away with it
}

bool ZAVPlayerItem::hasGPSTrackLog() const { return VAQHashGenerator::hasGPSTrackLog(url_); }
