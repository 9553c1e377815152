// The preview proxies on disk: "$XDG_CACHE_HOME/OstrelUtility/proxies" (default ~/.cache/...), one MP4 file per
// source movie and proxy size, named after the source's identity: its absolute path, size, modification time
// and a hash of its first and last MiB. A movie replaced under the same name (new content, new time or size)
// has a new identity, so its old proxy is never found for it again and ages out.
//
// A proxy is written under a hidden temporary name in the same folder (".<name>.<pid>.partial") and renamed
// into place only when complete, so a proxy cut short by a crash or a kill never carries the final name; the
// temporaries of processes that are gone are removed at the next clean-up. A proxy is also checked when it is
// looked up (it opens, its picture decodes, it has the source's frame count and length), so one damaged on
// disk is not used and is removed.
//
// The folder is kept under a size cap (the setting "ZAVProxyCacheLimitBytes", default 10 GiB) by removing the
// least recently used proxies first; a lookup counts as a use (it sets the file's modification time).
//
// Thread safety: the methods touch only the file system and may be called from any thread; two processes
// sharing the folder are safe (renames are atomic, removals of files another one uses leave its open file
// intact).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZAVProxyIdentity {
    std::string key;  // hex digest of the identity; empty when the source cannot be read
    std::int64_t sizeBytes = 0;
    double durationSeconds = 0;
    std::int64_t frameCount = 0;  // as the source's container lists it; 0 when unknown
    int width = 0, height = 0;    // the source's picture
};

struct ZAVProxyEntry {
    std::string path;
    std::int64_t bytes = 0;
};

class ZAVProxyCache {
  public:
    static constexpr std::int64_t kDefaultLimitBytes = std::int64_t(10) << 30;

    // The folder (created when missing, mode 0700) and the cap in bytes.
    ZAVProxyCache(std::string folder, std::int64_t limitBytes);
    // The user's folder and the cap of the settings.
    static ZAVProxyCache standard();
    static std::string standardFolder();
    static std::int64_t limitFromSettings();

    const std::string& folder() const { return folder_; }
    std::int64_t limitBytes() const { return limitBytes_; }

    // The source's identity (reads its first and last MiB and its container's header); key empty when it cannot
    // be read or has no picture.
    static ZAVProxyIdentity identify(const std::string& sourcePath);
    // The picture size of a proxy made to fit in maxWidth x maxHeight: the source's aspect, never larger than
    // the source, even numbers.
    static void fitSize(int sourceWidth, int sourceHeight, int maxWidth, int maxHeight, int* width, int* height);

    // Where the proxy of that identity and size lives once made.
    std::string proxyPath(const ZAVProxyIdentity& id, int width, int height) const;
    // A fresh hidden temporary name beside it for this process.
    std::string temporaryPath(const ZAVProxyIdentity& id, int width, int height) const;

    // The complete proxy of the source for a picture of at least width x height (the smallest such; else the
    // largest there is), checked and marked used; nothing when there is none that checks out. A proxy that
    // fails its check is removed.
    std::optional<ZAVProxyEntry> find(const ZAVProxyIdentity& id, int width = 0, int height = 0) const;
    // Checks a proxy file against its source's identity.
    [[nodiscard]] static bool verify(const std::string& proxyPath, const ZAVProxyIdentity& id,
                                     std::string* why = nullptr);

    // Renames a finished temporary into place (after checking it), then keeps the folder under the cap, never
    // removing `finalPath` itself. False (the temporary removed) when the check or the rename fails.
    [[nodiscard]] bool publish(const std::string& temporaryPath, const std::string& finalPath,
                               const ZAVProxyIdentity& id, std::string* error) const;

    // Removes least recently used proxies until the folder is under the cap (those in `keep` stay), and the
    // temporaries of processes that no longer run. Returns the bytes in the folder afterwards.
    std::int64_t enforceLimit(const std::vector<std::string>& keep = {}) const;
    std::int64_t totalBytes() const;

  private:
    std::string folder_;
    std::int64_t limitBytes_;
};
