#include "VAQHashGenerator.h"

#include <filesystem>

#include "VAQFileAttributes.h"

namespace {
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<VAQHashGenerator>& instanceSlot() {
    static std::unique_ptr<VAQHashGenerator> slot;
    return slot;
}
std::string folderOf(const std::string& filePath) {
    return std::filesystem::path(filePath).parent_path().string();
}
} // namespace

VAQHashGenerator& VAQHashGenerator::getGenerator() {
    std::lock_guard guard(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot)
        slot = std::make_unique<VAQHashGenerator>();
    return *slot;
}

void VAQHashGenerator::releaseInstance() {
    std::lock_guard guard(instanceMutex());
    instanceSlot().reset();
}

std::shared_ptr<VAQHashTableXML> VAQHashGenerator::getHashTableForDir_locked(const std::string& directory) {
    auto found = hashFileList.find(directory);
    if (found != hashFileList.end()) {
        const auto onDisk = VAQFileAttributes::modificationNanoseconds(found->second->hashFilePath());
        if (onDisk && *onDisk == found->second->modificationDate())
            return found->second;
        hashFileList.erase(found);
    }
    std::shared_ptr<VAQHashTableXML> table = VAQHashTableXML::getHashTableForDirectory(directory);
    if (table)
        hashFileList[directory] = table;
    return table;
}

std::shared_ptr<VAQHashTableXML> VAQHashGenerator::getHashTableForDir(const std::string& directory) {
    std::lock_guard guard(lock_);
    return getHashTableForDir_locked(directory);
}

std::optional<std::vector<std::int64_t>>
VAQHashGenerator::getHashTableTagForFile(const std::string& filePath) {
    std::lock_guard guard(lock_);
    auto table = getHashTableForDir_locked(folderOf(filePath));
    if (!table)
        return std::nullopt;
    return table->getHashTableTagForFile(filePath);
}

std::optional<std::string> VAQHashGenerator::getHashForFile(const std::string& filePath) {
    std::lock_guard guard(lock_);
    auto table = getHashTableForDir_locked(folderOf(filePath));
    if (!table)
        return std::nullopt;
    return table->hashForFile(filePath);
}

bool VAQHashGenerator::addTag(std::int64_t tag, const std::string& filePath, std::string* error) {
    if (tag == 0)
        return true;
    std::lock_guard guard(lock_);
    auto table = getHashTableForDir_locked(folderOf(filePath));
    if (!table) {
        if (error)
            *error = "the folder of " + filePath + " does not exist";
        return false;
    }
    if (!VAQFileAttributes::ofPath(filePath)) {
        if (error)
            *error = "cannot examine " + filePath;
        return false;
    }
    table->addTag(tag, filePath);
    return table->save(error);
}

bool VAQHashGenerator::tagsMarkGPSTrack(const std::optional<std::vector<std::int64_t>>& tags) {
    if (!tags)
        return false;
    for (std::int64_t tag : *tags) {
        if ((tag & VAQHashTableXML::kGPSTrackBit) &&
            !(tag & (VAQHashTableXML::kEditFunctionBit | VAQHashTableXML::kMultiViewBit)))
            return true;
    }
    return false;
}

bool VAQHashGenerator::hasGPSTrackLog(const std::string& moviePath) {
    return tagsMarkGPSTrack(getGenerator().getHashTableTagForFile(moviePath));
}
