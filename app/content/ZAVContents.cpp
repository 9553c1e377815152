/*
 * Keeps two parallel lists, the movie paths and their player items, with indexes naming the
 * timeline, sound and GPS movie in them. initContentList fills both lists, the GPS methods mark
 * the items that have a log and choose the GPS movie, and adjustStartPointForItemList turns the
 * sound-matching offsets into start times and one common duration. The GPS searches are given
 * those start times and that duration, so a changed alignment needs a new search. Swapping and
 * reordering change both lists together, because one index has to name the same movie in each.
 */
#include "ZAVContents.h"
#include "app/ZAVProcessWide.h"

#include <unistd.h>

#include <cmath>
#include <limits>

#include "app/CommonUtility.h"
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/PropertyList.h"

namespace {
// Stands for "no limit": the minimum searches below start from it, and it is what comes out when
// there are no items.
constexpr float kLargestFloat = std::numeric_limits<float>::max();
}

// Items may still be read by threads winding down at exit.
ZAVContents& ZAVContents::getInstance() { return ZAVProcessWide<ZAVContents>::instance(); }

// A missing file, an unreadable one and one of another shape end alike in an empty list, with
// which initContentList sets no export folder on any item.
std::vector<std::string> ZAVContents::readExportFolders() {
    std::vector<std::string> folders;
    const std::string path = CommonUtility::getFoldersMultiViewFilePath();
    if (!CommonUtility::fileExistsAtPath(path)) return folders;
    auto root = readPlistFile(path);
    if (!root || !root->isDict()) return folders;
    const PlistValue* list = root->get("QORFolderMultiViewKey");
    if (!list || !list->isArray()) return folders;
    for (const auto& entry : list->array) {
        // A non-text entry keeps its place, so folder i still belongs to movie i.
        folders.push_back(entry.isString() ? entry.string : std::string());
    }
    return folders;
}

int ZAVContents::initContentList(const std::vector<std::string>& movies, const std::vector<std::string>& wavFiles,
                                 HandOver handOver) {
    if (movies.empty()) return kContentsBuilt;
    contentList_ = movies;
    itemList_.clear();
    // Read before the loop, which needs folder i for item i; the file itself is deleted only after
    // the items are built.
    const std::vector<std::string> folders =
        handOver == HandOver::Take ? readExportFolders() : std::vector<std::string>();
    int unsupported = 0;
    for (std::size_t i = 0; i < movies.size(); ++i) {
        auto item = ZAVPlayerItem::playerItemWithURL(movies[i]);
        // Both lists may be shorter than the movie list; the items past their end simply get no
        // WAV file or folder from here.
        if (i < wavFiles.size()) item->setWavFile(wavFiles[i]);
        if (i < folders.size() && !folders[i].empty()) item->setExportDir(folders[i]);
        const MediaAsset& asset = *item->asset();
        if (const MediaTrack* video = asset.firstVideoTrack()) {
            item->setIsPortrait(video->preferredTransform.isQuarterTurn());
        }
        // An unsupported movie is added as well, so place i stays the same movie in both lists;
        // refusing it is left to the caller, through the result.
        itemList_.push_back(item);
        if (!asset.isPlayable() || asset.hasProtectedContent()) ++unsupported;
    }
    // The hand-over is for this opening only.
    if (handOver == HandOver::Take) ::unlink(CommonUtility::getFoldersMultiViewFilePath().c_str());
    if (unsupported == 1) return kOneContentUnsupported;
    if (unsupported == 2) return kTwoContentsUnsupported;
    return kContentsBuilt;
}

// Measured against the path list, not the item list, so code that goes on to index itemList_ has
// to check that size too. The signed 64-bit comparison takes both index widths and keeps -1 from
// turning into a huge unsigned number.
bool ZAVContents::isValidMovieIndex(std::int64_t index) const {
    return index >= 0 && index < static_cast<std::int64_t>(contentList_.size());
}

void ZAVContents::setMainMovieContentIndex(std::int32_t index) {
    mainMovieContentIndex_ = isValidMovieIndex(index) ? index : -1;
}

void ZAVContents::setMainSoundContentIndex(std::int32_t index) {
    mainSoundContentIndex_ = isValidMovieIndex(index) ? index : -1;
}

// The caller shares ownership, so the item it got stays alive even if the list is rebuilt
// meanwhile. The date and time zone getters go through here and so give nothing when there is no
// GPS movie.
std::shared_ptr<ZAVPlayerItem> ZAVContents::getGPSPlayerItem() const {
    // The item list can be shorter than the path list only while it is being rebuilt.
    if (!isValidMovieIndex(mainGPSContentIndex_) ||
        mainGPSContentIndex_ >= static_cast<std::int64_t>(itemList_.size())) {
        return nullptr;
    }
    return itemList_[static_cast<std::size_t>(mainGPSContentIndex_)];
}

std::optional<QDateTime> ZAVContents::getMainDateTaken() {
    auto item = getGPSPlayerItem();
    return item ? item->dateTaken() : std::nullopt;
}

std::optional<QDateTime> ZAVContents::getMainDisplayDate() const {
    auto item = getGPSPlayerItem();
    return item ? item->displayDate() : std::nullopt;
}

std::optional<QTimeZone> ZAVContents::getMainTimeZone() const {
    auto item = getGPSPlayerItem();
    return item ? item->timeZone() : std::nullopt;
}

float ZAVContents::minDuration() const {
    float shortest = kLargestFloat;
    for (const auto& item : itemList_) shortest = std::min(shortest, static_cast<float>(item->durationSoundMatching()));
    return shortest;
}

std::int64_t ZAVContents::getMainDateTakenInSecondsForItemIndex(std::int64_t index) {
    if (!isValidMovieIndex(index) || index >= static_cast<std::int64_t>(itemList_.size())) return 0;
    auto date = itemList_[static_cast<std::size_t>(index)]->dateTaken();
    if (!date) return 0;
    // For 14:05:09 UTC this gives 14 * 3600 + 5 * 60 + 9 = 50709; the day and the milliseconds are
    // dropped.
    const QTime clock = date->toTimeZone(QTimeZone::utc()).time();
    return static_cast<std::int64_t>(clock.hour()) * 3600 + clock.minute() * 60 + clock.second();
}

bool ZAVContents::hasGPSForAll() const {
    for (const auto& item : itemList_) {
        if (item->hasGPS()) return true;
    }
    return false;
}

namespace {
// Passes on whether the item has a track log, not the hasGPS flag: that flag is a result of the
// search, set by applyTrace.
ZAVGPSMovie gpsMovieOf(ZAVPlayerItem& item) {
    return ZAVGPSMovie{item.url(), item.hasGPSTrackLog(), item.dateTaken(), item.startTime()};
}

// Only ever adds: a trace without GPS leaves the item's flag and display date as they were, and a
// log without a display date keeps the earlier date.
void applyTrace(ZAVPlayerItem& item, const ZAVGPSMovieTrace& trace) {
    if (!trace.hasGPS) return;
    item.setHasGPS(true);
    if (trace.displayDate) item.setDisplayDate(trace.displayDate);
}
}  // namespace

std::optional<ZAVGPSPositionList> ZAVContents::getGPSTraceLogAtTheFirstTime() {
    // Cleared first, so that leaving early below reports no GPS.
    hasGPS_ = false;
    std::vector<ZAVGPSMovie> movies;
    movies.reserve(itemList_.size());
    for (const auto& item : itemList_) movies.push_back(gpsMovieOf(*item));
    const auto result = ZAVGPSTraceFinder::getGPSTraceLogAtTheFirstTime(movies, minDuration());
    for (std::size_t i = 0; i < result.movies.size() && i < itemList_.size(); ++i)
        applyTrace(*itemList_[i], result.movies[i]);
    // The items have their flags and dates by now, even when no movie qualifies; in that case the
    // GPS index also keeps its old value.
    if (!result.gpsMovieIndex) return std::nullopt;
    mainGPSContentIndex_ = static_cast<std::int64_t>(*result.gpsMovieIndex);
    hasGPS_ = true;
    return result.positions;
}

std::optional<ZAVGPSPositionList> ZAVContents::getGPSTraceLog() {
    hasGPS_ = false;
    if (mainGPSContentIndex_ < 0 || mainGPSContentIndex_ >= static_cast<std::int64_t>(itemList_.size()))
        return std::nullopt;
    auto& item = *itemList_[static_cast<std::size_t>(mainGPSContentIndex_)];
    // Start point and common duration are read afresh for this call, so
    // adjustStartPointForItemList has to run before it for a new alignment to count.
    const auto trace = ZAVGPSTraceFinder::traceForMovie(gpsMovieOf(item), minDuration());
    applyTrace(item, trace);
    // A log counts even when the movie's block gave no list.
    hasGPS_ = trace.hasGPS;
    return trace.positions;
}

// offsets[p] belongs to movie p + 1. The movie with the largest offset starts at 0 and the others
// skip ahead by their distance to it: offsets {2, 5} give largest 5 and k 2, so movie 0 starts at
// 5, movie 1 at 3 and movie 2 at 0. Without offsets, or with useMatchingResult false, every start
// is 0, but the common duration is still worked out.
void ZAVContents::adjustStartPointForItemList(bool useMatchingResult) {
    if (!startTimeInterval_) {
        for (auto& item : itemList_) item->setStartTime(0);
    } else {
        const std::vector<float>& offsets = *startTimeInterval_;
        // The item with the largest offset (item 0 has the implicit offset 0); ties keep the first.
        float largest = 0.0f;
        std::size_t k = 0;
        for (std::size_t p = 0; p < offsets.size(); ++p) {
            if (offsets[p] > largest) {
                largest = offsets[p];
                k = p + 1;
            }
        }
        // Offsets from an earlier opening may still be stored, since they are not cleared with the
        // lists; a lone movie must not be moved by them and plays in full.
        if (itemList_.size() == 1) {
            itemList_[0]->setStartTime(0);
            itemList_[0]->setDurationSoundMatching(itemList_[0]->assetDurationSeconds());
            return;
        }
        for (std::size_t i = 0; i < itemList_.size(); ++i) {
            ZAVPlayerItem& item = *itemList_[i];
            double start = 0;
            if (useMatchingResult) {
                if (i == k) {
                    start = 0;
                } else if (i > 0) {
                    // A movie the list has no offset for counts as not moved against movie 0.
                    const float own = i - 1 < offsets.size() ? offsets[i - 1] : 0.0f;
                    // Negative offsets work too: with {-3} largest stays 0 and k stays 0, so movie
                    // 0 starts at 0 and movie 1 at 3.
                    start = std::fabs(largest - own);
                } else {
                    start = largest;
                }
                // A start point beyond the movie would show nothing: it plays from its beginning instead.
                if (start > item.assetDurationSeconds()) start = 0;
            }
            item.setStartTime(start);
        }
    }
    // The common duration is the shortest remainder after the start points, so no movie runs out
    // before the timeline does. Movies of 60, 50 and 40 seconds starting at 5, 3 and 0 leave 55,
    // 47 and 40, and each item gets 40.
    float common = kLargestFloat;
    for (const auto& item : itemList_) {
        const double playable = item->assetDurationSeconds() - item->startTime();
        if (common > playable) common = static_cast<float>(playable);
    }
    for (auto& item : itemList_) item->setDurationSoundMatching(common);
}

void ZAVContents::swapContents() {
    if (itemList_.size() < 2 || contentList_.size() < 2) return;
    std::swap(itemList_[0], itemList_[1]);
    std::swap(contentList_[0], contentList_[1]);
    // The indexes follow their movies between places 0 and 1; an index of -1 becomes 0 here.
    mainMovieContentIndex_ = mainMovieContentIndex_ == 0 ? 1 : 0;
    mainSoundContentIndex_ = mainSoundContentIndex_ == 0 ? 1 : 0;
    mainGPSContentIndex_ = mainGPSContentIndex_ == 0 ? 1 : 0;
}

bool ZAVContents::reorderContents(const std::vector<int>& order, std::int32_t soundPlace, std::int64_t gpsPlace) {
    const std::size_t n = itemList_.size();
    if (order.size() != n || contentList_.size() != n) return false;
    // n entries, all in range and none repeated, can only be a permutation. The whole order is
    // checked before anything is changed, so a refused one leaves the model intact.
    std::vector<bool> seen(n, false);
    for (int k : order) {
        if (k < 0 || static_cast<std::size_t>(k) >= n || seen[static_cast<std::size_t>(k)]) return false;
        seen[static_cast<std::size_t>(k)] = true;
    }
    // Built aside because the old lists are still being read: order {2, 0, 1} puts old movie 2 at
    // place 0, and writing in place would lose old movie 0 before it is copied.
    std::vector<std::shared_ptr<ZAVPlayerItem>> items;
    std::vector<std::string> paths;
    for (int k : order) {
        items.push_back(itemList_[static_cast<std::size_t>(k)]);
        paths.push_back(contentList_[static_cast<std::size_t>(k)]);
    }
    itemList_ = std::move(items);
    contentList_ = std::move(paths);
    // The setter turns a place outside the list into -1. The GPS place is stored unchecked, as the
    // methods that read it test the range themselves.
    setMainSoundContentIndex(soundPlace);
    mainGPSContentIndex_ = gpsPlace;
    return true;
}
