/*
 * Finds, checks, files and evicts proxies in one folder, with no index besides the file names and
 * modification times. identify turns a source into a key plus the length and frame count that
 * verify compares a proxy with. proxyPath and temporaryPath build the names that parseProxyName
 * and partialOwner take apart again. A finished temporary goes through publish, which verifies it,
 * renames it and trims the folder. find verifies a proxy before returning it and refreshes its
 * time, the order in which enforceLimit evicts.
 */
#include "ZAVProxyCache.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ZAVUtility.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"

namespace fs = std::filesystem;

namespace {
// Bumped whenever the way proxies are made changes, so old ones are no longer found.
constexpr const char* kRecipe = "ostrel-proxy-1";
constexpr std::int64_t kEdgeBytes = std::int64_t(1) << 20;
constexpr const char* kSuffix = ".mp4";
constexpr const char* kPartialSuffix = ".partial";

std::string hexOf(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

// True only when all the bytes asked for arrived, so a file that shrinks while it is read gives no
// key made from partial data.
[[nodiscard]] bool readRange(std::ifstream& in, std::int64_t offset, std::int64_t length, QByteArray& out) {
    out.resize(static_cast<qsizetype>(length));
    in.seekg(offset);
    in.read(out.data(), length);
    return in.gcount() == length;
}

// "<key>-<W>x<H>.mp4" -> W, H; false for any other name.
bool parseProxyName(const std::string& name, const std::string& key, int* w, int* h) {
    // The dash right after the key keeps a longer key that merely begins with this one from
    // matching.
    if (name.size() <= key.size() + 1 || name.compare(0, key.size(), key) != 0 || name[key.size()] != '-') return false;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, kSuffix) != 0) return false;
    // With key "ab", the name "ab-640x360.mp4" has 14 characters, so 14 - 2 - 1 - 4 = 7 are left:
    // "640x360".
    const std::string size = name.substr(key.size() + 1, name.size() - key.size() - 1 - 4);
    const auto x = size.find('x');
    if (x == std::string::npos) return false;
    char* end = nullptr;
    const long a = std::strtol(size.c_str(), &end, 10);
    // The first number must end exactly at the x, which refuses "64a0x360"; a missing number
    // parses as 0 and is refused below.
    if (end != size.c_str() + x) return false;
    const long b = std::strtol(size.c_str() + x + 1, &end, 10);
    if (*end != '\0' || a <= 0 || b <= 0) return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// The process id in ".<name>.<pid>.partial", or 0.
long partialOwner(const std::string& name) {
    if (name.empty() || name[0] != '.') return 0;
    const std::string suffix = kPartialSuffix;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    // ".ab-640x360.1234.partial" becomes ".ab-640x360.1234", and the digits after its last dot
    // give 1234.
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const auto dot = stem.rfind('.');
    if (dot == std::string::npos) return 0;
    char* end = nullptr;
    const long pid = std::strtol(stem.c_str() + dot + 1, &end, 10);
    return (*end == '\0' && pid > 0) ? pid : 0;
}

// Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it does
// but belongs to another user, so its temporary must stay.
bool processRuns(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The modification time serves as the time of last use. A failure is ignored, since the proxy can
// be played all the same and merely looks older to the eviction.
void markUsed(const std::string& path) {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}
}  // namespace

ZAVProxyCache::ZAVProxyCache(std::string folder, std::int64_t limitBytes)
    : folder_(std::move(folder)), limitBytes_(limitBytes) {
    // Missing parent folders are created too, and an existing folder is no error. The chmod then
    // sets the mode whatever the umask was, also on a folder that was there before.
    std::error_code ec;
    fs::create_directories(folder_, ec);
    ::chmod(folder_.c_str(), 0700);
}

std::string ZAVProxyCache::standardFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base;
    // Only an absolute path counts, because a relative one would move the cache with the working
    // directory. Without it the base is ~/.cache, or /tmp/.cache when HOME is unset or empty.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.cache";
    }
    return base + "/OstrelUtility/proxies";
}

std::int64_t ZAVProxyCache::limitFromSettings() {
    auto s = ZAVUtility::settings();
    bool ok = false;
    const qlonglong v = s->value("ZAVProxyCacheLimitBytes").toLongLong(&ok);
    // A missing, unreadable, zero or negative setting gives the default cap, so a bad value cannot
    // empty the cache.
    return ok && v > 0 ? static_cast<std::int64_t>(v) : kDefaultLimitBytes;
}

ZAVProxyCache ZAVProxyCache::standard() { return ZAVProxyCache(standardFolder(), limitFromSettings()); }

// Every early return leaves the key empty, which is how callers recognise failure; the key is set
// only after all reads have succeeded.
ZAVProxyIdentity ZAVProxyCache::identify(const std::string& sourcePath) {
    ZAVProxyIdentity id;
    std::error_code ec;
    const fs::path absolute = fs::absolute(sourcePath, ec).lexically_normal();
    if (ec) return id;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    auto asset = MediaAsset::open(absolute.string());
    const MediaTrack* video = asset->isReadable() ? asset->firstVideoTrack() : nullptr;
    if (!video) return id;
    std::ifstream in(absolute, std::ios::binary);
    if (!in) return id;
    const std::int64_t size = st.st_size;
    QByteArray head, tail;
    if (!readRange(in, 0, std::min(size, kEdgeBytes), head)) return id;
    // The tail starts no earlier than the head ends, so no byte is hashed twice: a file of 1.5 MiB
    // gives a tail of 0.5 MiB at offset 1 MiB, one of 5 MiB gives 1 MiB at offset 4 MiB. Up to 1
    // MiB the head is the whole file and the tail stays empty.
    if (size > kEdgeBytes &&
        !readRange(in, std::max(kEdgeBytes, size - kEdgeBytes), std::min(kEdgeBytes, size - kEdgeBytes), tail)) {
        return id;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The newlines keep neighbouring fields apart, so that a size of 12 and a time of 3 cannot
    // hash like a size of 1 and a time of 23.
    const std::string facts = std::string(kRecipe) + '\n' + absolute.string() + '\n' + std::to_string(size) + '\n' +
                              std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + '\n';
    hash.addData(QByteArrayView(facts.data(), static_cast<qsizetype>(facts.size())));
    hash.addData(head);
    hash.addData(tail);
    id.key = hexOf(hash.result()).substr(0, 40);
    id.sizeBytes = size;
    // The track's own length comes first and the container's is the fallback. verify chooses in
    // the same way, so that like is compared with like.
    id.durationSeconds = video->durationSeconds > 0 ? video->durationSeconds : asset->durationSeconds();
    id.frameCount = video->frameCount;
    id.width = video->naturalWidth;
    id.height = video->naturalHeight;
    return id;
}

void ZAVProxyCache::fitSize(int sw, int sh, int maxW, int maxH, int* w, int* h) {
    if (sw <= 0 || sh <= 0) {
        *w = *h = 0;
        return;
    }
    // Starting at 1 rules out enlarging, and a limit of 0 or less is ignored. 1920x1080 into
    // 1280x1280 takes the smaller of 0.667 and 1.185 and gives 1280x720. Clearing the lowest bit
    // makes an odd side even (1079 becomes 1078), with 2 as the minimum.
    double scale = 1.0;
    if (maxW > 0) scale = std::min(scale, static_cast<double>(maxW) / sw);
    if (maxH > 0) scale = std::min(scale, static_cast<double>(maxH) / sh);
    *w = std::max(2, static_cast<int>(std::lround(sw * scale)) & ~1);
    *h = std::max(2, static_cast<int>(std::lround(sh * scale)) & ~1);
}

std::string ZAVProxyCache::proxyPath(const ZAVProxyIdentity& id, int width, int height) const {
    return folder_ + "/" + id.key + "-" + std::to_string(width) + "x" + std::to_string(height) + kSuffix;
}

// The process id keeps two processes making the same proxy out of each other's file and lets
// enforceLimit see whose it is. The leading dot hides the file from find, and sharing the folder
// lets publish rename it without copying.
std::string ZAVProxyCache::temporaryPath(const ZAVProxyIdentity& id, int width, int height) const {
    return folder_ + "/." + id.key + "-" + std::to_string(width) + "x" + std::to_string(height) + "." +
           std::to_string(static_cast<long>(getpid())) + kPartialSuffix;
}

bool ZAVProxyCache::verify(const std::string& proxyPath, const ZAVProxyIdentity& id, std::string* why) {
    // Returns false in every case, so a failed check can store its reason and leave in one
    // statement.
    auto say = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    auto asset = MediaAsset::open(proxyPath);
    if (!asset->isReadable()) return say("the proxy cannot be opened: " + asset->errorText());
    const MediaTrack* video = asset->firstVideoTrack();
    if (!video || !video->decodable) return say("the proxy has no picture");
    if (id.frameCount > 0 && video->frameCount != id.frameCount) {
        return say("the proxy has " + std::to_string(video->frameCount) + " pictures, its movie " +
                   std::to_string(id.frameCount));
    }
    const double length = video->durationSeconds > 0 ? video->durationSeconds : asset->durationSeconds();
    // The allowed difference is 1% of the length but at least 0.1 s: 0.1 s for a movie of 5 s, 0.6
    // s for one of 60 s.
    if (id.durationSeconds > 0 && std::fabs(length - id.durationSeconds) > std::max(0.1, 0.01 * id.durationSeconds)) {
        return say("the proxy is " + std::to_string(length) + " s long, its movie " +
                   std::to_string(id.durationSeconds));
    }
    std::string error;
    // Decoding one picture tests the media data itself, which the checks on the listed facts above
    // do not touch. It comes last as the costliest step.
    auto reader = MediaVideoReader::open(proxyPath, {}, &error);
    VideoFrame first;
    if (!reader || !reader->readFrame(first)) return say("the proxy's first picture does not decode");
    return true;
}

std::optional<ZAVProxyEntry> ZAVProxyCache::find(const ZAVProxyIdentity& id, int width, int height) const {
    if (id.key.empty()) return std::nullopt;
    std::error_code ec;
    // Candidates by picture area: the smallest that is large enough, else the largest.
    std::multimap<long long, std::string> larger, smaller;
    for (const auto& e : fs::directory_iterator(folder_, ec)) {
        int w = 0, h = 0;
        if (!e.is_regular_file(ec) || !parseProxyName(e.path().filename().string(), id.key, &w, &h)) continue;
        const long long area = static_cast<long long>(w) * h;
        if (w >= width && h >= height) {
            larger.emplace(area, e.path().string());
        } else {
            // The negated area makes the ascending map yield the largest first: 640x360 is stored
            // as -230400, ahead of 320x180 as -57600.
            smaller.emplace(-area, e.path().string());
        }
    }
    std::vector<std::string> order;
    for (const auto& [a, p] : larger) order.push_back(p);
    for (const auto& [a, p] : smaller) order.push_back(p);
    for (const auto& p : order) {
        if (verify(p, id)) {
            markUsed(p);
            ZAVProxyEntry entry;
            entry.path = p;
            entry.bytes = static_cast<std::int64_t>(fs::file_size(p, ec));
            return entry;
        }
        fs::remove(p, ec);  // damaged: it would fail every time
    }
    return std::nullopt;
}

bool ZAVProxyCache::publish(const std::string& temporaryPath, const std::string& finalPath, const ZAVProxyIdentity& id,
                            std::string* error) const {
    std::error_code ec;
    std::string why;
    // Checking before the rename means that a file that fails never appears under the final name,
    // where another process could find it.
    if (!verify(temporaryPath, id, &why)) {
        fs::remove(temporaryPath, ec);
        if (error) *error = why;
        return false;
    }
    fs::rename(temporaryPath, finalPath, ec);
    if (ec) {
        fs::remove(temporaryPath, ec);
        if (error) *error = "cannot put the proxy in place: " + ec.message();
        return false;
    }
    // The new proxy is exempt even if it alone exceeds the cap; otherwise the caller could be
    // handed a path that was just deleted.
    enforceLimit({finalPath});
    return true;
}

std::int64_t ZAVProxyCache::totalBytes() const {
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec)) {
        if (e.is_regular_file(ec)) total += static_cast<std::int64_t>(e.file_size(ec));
    }
    return total;
}

std::int64_t ZAVProxyCache::enforceLimit(const std::vector<std::string>& keep) const {
    struct File {
        std::string path;
        std::int64_t bytes = 0;
        fs::file_time_type used;
    };
    std::vector<File> proxies;
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        const auto bytes = static_cast<std::int64_t>(e.file_size(ec));
        if (const long pid = partialOwner(name); pid > 0) {
            if (!processRuns(pid)) {
                fs::remove(e.path(), ec);  // left by a process that was killed or crashed
                continue;
            }
        } else if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, kSuffix) == 0) {
            proxies.push_back({e.path().string(), bytes, e.last_write_time(ec)});
        }
        // Temporaries of running processes and unrelated files count towards the total but are not
        // candidates for removal, so the result can stay above the cap.
        total += bytes;
    }
    std::sort(proxies.begin(), proxies.end(), [](const File& a, const File& b) { return a.used < b.used; });
    // Oldest use first, stopping as soon as the total fits: with a cap of 10 and three files of 4,
    // removing one brings 12 down to 8 and the other two stay.
    for (const File& f : proxies) {
        if (total <= limitBytes_) break;
        if (std::find(keep.begin(), keep.end(), f.path) != keep.end()) continue;
        // The total drops only when the removal succeeded, so a file that could not be deleted
        // still counts.
        if (fs::remove(f.path, ec)) total -= f.bytes;
    }
    return total;
}
