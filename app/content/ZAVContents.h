// The one shared description of what is open: the movie paths, one ZAVPlayerItem per movie (same order), which
// movie drives the timeline, whose sound is heard, whose GPS log drives the overlays, and how the movies are lined
// up in time (each item's start point and the common duration).
//
// Timeline time t shows movie file time startTime(i) + t of movie i; all times are seconds.
//
// Threading: created once under a one-time guard; used on the main thread, except setStartTimeInterval, which the
// open flow calls on its worker thread while the main thread waits for that flow.
#pragma once

#include "app/ZAVProcessWide.h"
#include <QDateTime>
#include <QTimeZone>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZAVPlayerItem.h"
#include "app/gps/ZAVGPSPosition.h"

class ZAVContents {
  public:
    // Result of initContentList.
    enum : int { kContentsBuilt = 0, kOneContentUnsupported = 1, kTwoContentsUnsupported = 2 };
    // Whether an open takes the host's hand-over file (the export folders it chose for the movies): only the
    // window's opens do; the tools leave it for the window.
    enum class HandOver { Leave, Take };

    static ZAVContents& getInstance();

    // Replaces the movie list and builds one item per movie (WAV i and host export folder i go to item i). With
    // HandOver::Take the host's hand-over file is read for the export folders and then deleted; else it is not
    // touched. Returns 1 when exactly one movie is unplayable or protected, 2 when exactly two are, else 0; an
    // empty list changes nothing and gives 0.
    [[nodiscard]] int initContentList(const std::vector<std::string>& movies, const std::vector<std::string>& wavFiles,
                                      HandOver handOver = HandOver::Leave);

    bool isValidMovieIndex(std::int64_t index) const;

    // Of the item at mainGPSContentIndex (not of the main movie); nothing when that index is not valid.
    std::optional<QDateTime> getMainDateTaken();
    std::optional<QDateTime> getMainDisplayDate() const;
    std::optional<QTimeZone> getMainTimeZone() const;
    // The item at mainGPSContentIndex; null when that index is not valid.
    std::shared_ptr<ZAVPlayerItem> getGPSPlayerItem() const;

    // The shortest common duration of the items; the largest float value when there are none.
    float minDuration() const;
    // Seconds since midnight of the item's date taken as a UTC clock time; 0 for an invalid index or no date.
    std::int64_t getMainDateTakenInSecondsForItemIndex(std::int64_t index);
    // At least one item has a GPS log.
    bool hasGPSForAll() const;

    // Called once after the item list is built: the position list of the first movie that has one (an empty
    // list counts), which becomes the GPS movie. Every movie with a log gets its GPS flag and its display date,
    // also those after the chosen one. Nothing when no movie qualifies.
    std::optional<ZAVGPSPositionList> getGPSTraceLogAtTheFirstTime();
    // The position list of the current GPS movie, for its current start point and the common duration; called
    // again whenever those or the GPS choice change. Nothing for an invalid GPS index or no log.
    std::optional<ZAVGPSPositionList> getGPSTraceLog();

    // Sets every item's start point and the common duration, from startTimeInterval when `useMatchingResult`.
    void adjustStartPointForItemList(bool useMatchingResult);
    // Exchanges items 0 and 1; each main index becomes 1 when it was 0 and 0 otherwise. Only with two or more.
    void swapContents();
    // Puts the items and their paths in a new order: place p gets the movie that was at order[p] (a
    // permutation of every index, else nothing changes). The timeline movie keeps its place; the sound and
    // GPS movies become the places given (−1 for the GPS place: no GPS movie).
    bool reorderContents(const std::vector<int>& order, std::int32_t soundPlace, std::int64_t gpsPlace);

    const std::vector<std::string>& contentList() const { return contentList_; }
    const std::vector<std::shared_ptr<ZAVPlayerItem>>& itemList() const { return itemList_; }

    std::int32_t mainMovieContentIndex() const { return mainMovieContentIndex_; }
    // Stored when it names an item, else -1 (the same for the sound index).
    void setMainMovieContentIndex(std::int32_t index);
    std::int32_t mainSoundContentIndex() const { return mainSoundContentIndex_; }
    void setMainSoundContentIndex(std::int32_t index);
    std::int64_t mainGPSContentIndex() const { return mainGPSContentIndex_; }
    void setMainGPSContentIndex(std::int64_t index) { mainGPSContentIndex_ = index; }

    bool hasGPS() const { return hasGPS_; }
    void setHasGPS(bool value) { hasGPS_ = value; }
    bool notDisplayGPS() const { return notDisplayGPS_; }
    void setNotDisplayGPS(bool value) { notDisplayGPS_ = value; }

    // The offsets of movies 1… against movie 0 from sound matching, seconds; nothing before the first match.
    const std::optional<std::vector<float>>& startTimeInterval() const { return startTimeInterval_; }
    void setStartTimeInterval(std::optional<std::vector<float>> offsets) { startTimeInterval_ = std::move(offsets); }

    ZAVContents(const ZAVContents&) = delete;
    ZAVContents& operator=(const ZAVContents&) = delete;

  private:
    ZAVContents() = default;
    friend class ZAVProcessWide<ZAVContents>;
    // The host's folder list for the movies, in movie order; empty when there is no readable hand-over file.
    static std::vector<std::string> readExportFolders();

    std::vector<std::string> contentList_;
    std::vector<std::shared_ptr<ZAVPlayerItem>> itemList_;
    std::int32_t mainMovieContentIndex_ = 0;
    std::int32_t mainSoundContentIndex_ = 0;
    std::int64_t mainGPSContentIndex_ = 0;
    bool hasGPS_ = false;
    bool notDisplayGPS_ = false;
    std::optional<std::vector<float>> startTimeInterval_;
};
