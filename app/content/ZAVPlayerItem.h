// One opened movie: its file and media asset, the date it was taken, its orientation and mirror flag, its place on
// the common timeline (start point and common duration) and the files that belong to it (extracted WAV, export
// folder). Items live in ZAVContents' item list and are used on the main thread.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <string>

class MediaAsset;

class ZAVPlayerItem {
  public:
    // Opens the asset for the movie at `path`; never null (an unreadable file gives an unplayable asset).
    static std::shared_ptr<ZAVPlayerItem> playerItemWithURL(const std::string& path);
    // An item for an asset already opened: not reversed, no GPS, not portrait, start point 0, common duration =
    // the asset's duration (0 without an asset).
    explicit ZAVPlayerItem(std::shared_ptr<const MediaAsset> asset);

    const std::string& url() const { return url_; }
    const std::shared_ptr<const MediaAsset>& asset() const { return asset_; }
    // The asset's duration in seconds; 0 without an asset.
    double assetDurationSeconds() const;

    // The recording start, read from the movie header once (the container's creation time when that header
    // cannot be read). Reading it also sets timeZone() and displayDate().
    std::optional<QDateTime> dateTaken();
    void setDateTaken(std::optional<QDateTime> date);
    // Nothing until a date has been read (or set).
    std::optional<QTimeZone> timeZone() const { return timeZone_; }
    void setTimeZone(std::optional<QTimeZone> zone) { timeZone_ = std::move(zone); }
    std::optional<QDateTime> displayDate() const { return displayDate_; }
    void setDisplayDate(std::optional<QDateTime> date) { displayDate_ = std::move(date); }

    bool isPortrait() const { return isPortrait_; }
    void setIsPortrait(bool value) { isPortrait_ = value; }
    bool isReverse() const { return isReverse_; }
    void setIsReverse(bool value) { isReverse_ = value; }
    bool hasGPS() const { return hasGPS_; }
    void setHasGPS(bool value) { hasGPS_ = value; }

    // Movie file time at timeline time 0, seconds.
    double startTime() const { return startTime_; }
    void setStartTime(double seconds) { startTime_ = seconds; }
    // The common playable duration, seconds.
    double durationSoundMatching() const { return durationSoundMatching_; }
    void setDurationSoundMatching(double seconds) { durationSoundMatching_ = seconds; }

    const std::optional<std::string>& wavFile() const { return wavFile_; }
    void setWavFile(std::optional<std::string> path) { wavFile_ = std::move(path); }
    const std::optional<std::string>& exportDir() const { return exportDir_; }
    void setExportDir(std::optional<std::string> path) { exportDir_ = std::move(path); }

    // The first frame, turned as the movie is shown, mirrored left to right when the item is reversed.
    QImage thumbnailImage() const { return thumbnailImageIsReverse(isReverse_); }
    // A null image when no frame can be decoded.
    QImage thumbnailImageIsReverse(bool mirrored) const;

    // Whether the host's folder table marks the movie as having a GPS track log.
    bool hasGPSTrackLog() const;

    // The container's creation time (seconds since 1970, UTC) read by FFmpeg: the stand-in for movies our MP4
    // reader cannot parse.
    std::optional<QDateTime> creationTimeFromContainer() const;

  private:
    std::string url_;
    std::shared_ptr<const MediaAsset> asset_;
    bool dateRead_ = false;
    std::optional<QDateTime> dateTaken_;
    std::optional<QDateTime> displayDate_;
    std::optional<QTimeZone> timeZone_;
    bool isPortrait_ = false;
    bool isReverse_ = false;
    bool hasGPS_ = false;
    double startTime_ = 0;
    double durationSoundMatching_ = 0;
    std::optional<std::string> wavFile_;
    std::optional<std::string> exportDir_;
};
