// The process-wide cache of host folder tables, by folder. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VAQHashTableXML.h"

class VAQHashGenerator {
  public:
    static VAQHashGenerator& getGenerator();
    // Drops the cache; the next getGenerator starts empty.
    static void releaseInstance();

    // Every operation takes a full file path and works on the table of the file's folder.
    std::optional<std::vector<std::int64_t>> getHashTableTagForFile(const std::string& filePath);
    std::optional<std::string> getHashForFile(const std::string& filePath);
    // Tags the file and saves its folder's table, creating the table when the folder has none. True
    // when the table holds the tag on disk (also when it already did); false with the reason in *error.
    [[nodiscard]] bool addTag(std::int64_t tag, const std::string& filePath, std::string* error = nullptr);

    // The folder's table from the cache when its file has not changed on disk since, else freshly read
    // and cached; null when the folder does not exist.
    std::shared_ptr<VAQHashTableXML> getHashTableForDir(const std::string& directory);

    // A tag list marks a GPS track when one value has bit 0x800 while bits 0x8 and 0x80 are clear.
    static bool tagsMarkGPSTrack(const std::optional<std::vector<std::int64_t>>& tags);
    // Whether the movie's folder table marks it as having a GPS track log.
    static bool hasGPSTrackLog(const std::string& moviePath);

  private:
    std::shared_ptr<VAQHashTableXML> getHashTableForDir_locked(const std::string& directory);

    std::mutex lock_;
    // Guarded by lock_. A table is also only used while lock_ is held, since callers may share one.
    std::map<std::string, std::shared_ptr<VAQHashTableXML>> hashFileList;
};
