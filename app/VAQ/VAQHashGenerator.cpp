#include "VAQHashGenerator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "VAQFileAttributes.h"
#include "app/ZAVProcessWide.h"

namespace {
std::string folderOf(const std::string& filePath) { return std::filesystem::path(filePath).parent_path().string(); }
}  // namespace

VAQHashGenerator& VAQHashGenerator::getGenerator() { return ZAVReleasableInstance<VAQHashGenerator>::instance(); }

void VAQHashGenerator::releaseInstance() { ZAVReleasableInstance<VAQHashGenerator>::release(); }

std::shared_ptr<VAQHashTableXML> VAQHashGenerator::getHashTableForDir_locked(const std::string& directory) {
    auto found = hashFileList.find(directory);
    if (found != hashFileList.end()) {
        const auto onDisk = VAQFileAttributes::modificationNanoseconds(found->second->hashFilePath());
        if (onDisk && *onDisk == found->second->modificationDate()) return found->second;
        hashFileList.erase(found);
    }
    std::shared_ptr<VAQHashTableXML> table = VAQHashTableXML::getHashTableForDirectory(directory);
    if (table) hashFileList[directory] = table;
    return table;
}

std::shared_ptr<VAQHashTableXML> VAQHashGenerator::getHashTableForDir(const std::string& directory) {
    std::lock_guard guard(lock_);
    return getHashTableForDir_locked(directory);
}

std::optional<std::vector<std::int64_t>> VAQHashGenerator::getHashTableTagForFile(const std::string& filePath) {
    std::lock_guard guard(lock_);
    auto table = getHashTableForDir_locked(folderOf(filePath));
    if (!table) return std::nullopt;
    return table->getHashTableTagForFile(filePath);
}

std::optional<std::string> VAQHashGenerator::getHashForFile(const std::string& filePath) {
    std::lock_guard guard(lock_);
    auto table = getHashTableForDir_locked(folderOf(filePath));
    if (!table) return std::nullopt;
    return table->hashForFile(filePath);
}

namespace {

// Holds an exclusive lock for the table's folder: other processes that tag files in the same folder wait,
// so no read-modify-write of the table is lost between them. The lock is taken on the folder itself, so
// nothing more than the table is ever written beside the movies; a file system that cannot lock a folder
// gets a lock file ".HashTable.xml.lock" instead.
class TableLock {
  public:
    TableLock(const std::string& directory, std::string* error) {
        fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno != EWOULDBLOCK) {
            ::close(fd_);
            fd_ = ::open((directory + "/.HashTable.xml.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        } else if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
        }
        if (fd_ < 0) {
            if (error) *error = "cannot lock the table of " + directory + ": " + std::strerror(errno);
            return;
        }
        // Bounded: a lock that a hung process holds on a network share must not hang the export.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > until) {
                if (error) *error = "cannot lock the table of " + directory + ": " + std::strerror(errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~TableLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace

bool VAQHashGenerator::addTag(std::int64_t tag, const std::string& filePath, std::string* error) {
    if (tag == 0) return true;
    const std::string directory = folderOf(filePath);
    std::lock_guard guard(lock_);
    if (!std::filesystem::is_directory(directory)) {
        if (error) *error = "the folder of " + filePath + " does not exist";
        return false;
    }
    TableLock fileLock(directory, error);
    if (!fileLock.held()) return false;
    // Read afresh under the lock: the cached table may predate another process's last write, whatever its
    // modification time says.
    hashFileList.erase(directory);
    auto table = getHashTableForDir_locked(directory);
    if (!table) {
        if (error) *error = "the folder of " + filePath + " does not exist";
        return false;
    }
    if (!VAQFileAttributes::ofPath(filePath)) {
        if (error) *error = "cannot examine " + filePath;
        return false;
    }
    table->addTag(tag, filePath);
    return table->save(error);
}

bool VAQHashGenerator::tagsMarkGPSTrack(const std::optional<std::vector<std::int64_t>>& tags) {
    if (!tags) return false;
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
