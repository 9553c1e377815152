#include "VAQFileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>

std::optional<VAQFileAttributes> VAQFileAttributes::ofPath(const std::string& path) {
    struct statx info {};
    if (path.empty() ||
        ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    VAQFileAttributes attributes;
    attributes.size = static_cast<std::int64_t>(info.stx_size);
    // Not every file system keeps a birth time (older NFS, some FUSE); the modification time is the
    // closest stable fact there.
    attributes.creationIsBirthTime = (info.stx_mask & STATX_BTIME) != 0;
    attributes.creationSeconds = attributes.creationIsBirthTime ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    return attributes;
}

std::optional<std::int64_t> VAQFileAttributes::modificationNanoseconds(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
}
