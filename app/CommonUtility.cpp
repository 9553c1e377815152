#include "CommonUtility.h"
#include "ZAVUtf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::string homeDirectory() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    return "/";
}

std::string xdgDirectory(const char* variable, const char* fallbackUnderHome) {
    const char* v = std::getenv(variable);
    // XDG says relative values are to be ignored.
    if (v && v[0] == '/') return v;
    return homeDirectory() + "/" + fallbackUnderHome;
}

std::string clockText(long long totalSeconds) {
    if (totalSeconds < 0) totalSeconds = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld%s%02lld%s%02lld", totalSeconds / 3600, ":", (totalSeconds / 60) % 60,
                  ":", totalSeconds % 60);
    return buf;
}

}  // namespace

bool CommonUtility::fileExistsAtPath(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool CommonUtility::directoryExistsAtPath(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string CommonUtility::temporaryDirectory() {
    const char* t = std::getenv("TMPDIR");
    std::string base = (t && t[0] == '/') ? t : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base + "/QOR-" + std::to_string(getuid());
    int made = mkdir(dir.c_str(), 0700);
    if (made != 0 && errno == ENOENT) {
        // $TMPDIR itself may not exist yet: its folders are made, and ours is still made 0700 below.
        std::error_code ec;
        fs::create_directories(base, ec);
        made = mkdir(dir.c_str(), 0700);
    }
    if (made != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return {};
    return dir;
}

std::string CommonUtility::applicationSupportDirectory() {
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] { dir = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/QOR Mac"; });
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::string CommonUtility::getFoldersMultiViewFilePath() {
    return applicationSupportDirectory() + "/QORFoldersMultiView.xml";
}

std::string CommonUtility::fetchStringWithOriginalString(const std::string& text, std::size_t byteLength) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t len = ZAVUtf8::sequenceLength(text, end);
        if (len == 0 || end + len > byteLength) break;
        end += len;
    }
    return text.substr(0, end);
}

std::string CommonUtility::generateUniqueNameWithSuggestedName(const std::string& name, const std::string& directory) {
    assert(!name.empty() && "nil suggested name");
    assert(!directory.empty() && "nil directory");
    constexpr std::size_t kNameLimit = 256;  // bytes of one path component, the file systems' limit

    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) extension = name.substr(dot + 1);
    auto suffixFor = [&](int i) {
        // A name without extension gets no trailing dot.
        return " (" + std::to_string(i) + ")" + (extension.empty() ? std::string() : "." + extension);
    };
    std::string dirPrefix = directory.back() == '/' ? directory : directory + "/";

    std::string component = name;
    std::string suffix = suffixFor(1);
    for (int i = 1;; ++i) {
        if (!fileExistsAtPath(dirPrefix + component) && component.size() < kNameLimit) return dirPrefix + component;
        std::string base;
        if (auto at = component.rfind(suffix); at != std::string::npos) {
            base = component.substr(0, at);
        } else if (!extension.empty() && component.size() > extension.size() + 1 &&
                   component.compare(component.size() - extension.size() - 1, std::string::npos, "." + extension) == 0) {
            base = component.substr(0, component.size() - extension.size() - 1);
        } else {
            base = component;
        }
        suffix = suffixFor(i);
        if (base.size() + suffix.size() >= kNameLimit) {
            base = fetchStringWithOriginalString(base, kNameLimit - 1 - suffix.size());
        }
        component = base + suffix;
    }
}

std::string CommonUtility::timeInReadableUnit(float seconds) {
    return clockText(std::llround(static_cast<double>(seconds)));
}

std::string CommonUtility::stringFromTime(double seconds) { return clockText(std::llround(seconds)); }

std::optional<std::string> CommonUtility::getOSVersion() { return std::nullopt; }

std::string CommonUtility::getApplicationName() { return "OstrelUtility"; }
