/*
 * Finds per-user folders, tests paths and formats names and clock texts for the rest of the
 * program. The temporary folder is the guarded part: it is checked in full through WorkFolder, and
 * its device and inode are then remembered under a mutex so that later calls need just a short
 * comparison. Subfolders are built on that result, so a refused temporary folder makes them empty
 * as well. The application support path is fixed on first use, and the path of the hand-over file
 * is derived from it.
 */
#include "CommonUtility.h"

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

#include "app/files/FileNames.h"
#include "app/files/WorkFolder.h"

namespace fs = std::filesystem;

namespace {

// The user database comes before $HOME, so a changed environment does not move the folder while
// the database has an entry. The root folder is the last resort.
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

// Hours are not wrapped at a day: 3661 gives "01:01:01" and 360000 gives "100:00:00". Negative
// totals count as 0.
std::string clockText(long long totalSeconds) {
    if (totalSeconds < 0) totalSeconds = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld%s%02lld%s%02lld", totalSeconds / 3600, ":", (totalSeconds / 60) % 60, ":",
                  totalSeconds % 60);
    return buf;
}

}  // namespace

bool CommonUtility::fileExistsAtPath(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto st = fs::status(path, ec);
    // The status follows links, so a link to a folder gives false and so does a link whose target
    // is missing.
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
    const std::string dir = base + "/QOR-" + std::to_string(getuid());
    // Checked in full once per process; afterwards only that it is still the folder that was checked,
    // since nobody else can add anything to a 0700 folder of ours.
    static std::mutex lock;
    // These three describe one folder and are read and written under the lock, so that threads do
    // not see a path paired with another folder's inode.
    static dev_t checkedDevice = 0;
    static ino_t checkedInode = 0;
    static std::string checkedPath;
    std::lock_guard guard(lock);
    // lstat does not follow links, so a link put in the folder's place fails the S_ISDIR test. A
    // folder made anew under the same name normally differs in inode and goes through the full
    // check again.
    struct stat st {};
    if (checkedPath == dir && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == checkedDevice &&
        st.st_ino == checkedInode && st.st_uid == getuid() && (st.st_mode & 077) == 0)
        return dir;
    if (lstat(base.c_str(), &st) != 0) {
        // $TMPDIR itself may not exist yet: its folders are made, and ours is still made 0700 below.
        std::error_code ec;
        fs::create_directories(base, ec);
    }
    std::string error;
    if (WorkFolder::ensurePrivate(dir, &error).empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        // Forgetting the path makes the next call repeat the full check.
        checkedPath.clear();
        return {};
    }
    if (lstat(dir.c_str(), &st) != 0) return {};
    checkedPath = dir;
    checkedDevice = st.st_dev;
    checkedInode = st.st_ino;
    return dir;
}

std::string CommonUtility::temporarySubdirectory(const std::string& name) {
    const std::string top = temporaryDirectory();
    // A name with a slash is refused before any subfolder is made, as is an empty one.
    if (top.empty() || name.empty() || name.find('/') != std::string::npos) return {};
    return WorkFolder::ensurePrivate(top + "/" + name, nullptr, true);
}

std::string CommonUtility::applicationSupportDirectory() {
    static std::once_flag once;
    static std::string dir;
    // The path is settled once, so later changes of the variable have no effect. The folder itself
    // is created on each call, which brings it back if it was removed meanwhile.
    std::call_once(once, [] { dir = xdgDirectory("XDG_DATA_HOME", ".local/share") + "/QOR Mac"; });
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::string CommonUtility::getFoldersMultiViewFilePath() {
    return applicationSupportDirectory() + "/QORFoldersMultiView.xml";
}

std::string CommonUtility::fetchStringWithOriginalString(const std::string& text, std::size_t byteLength) {
    return files::utf8Prefix(text, byteLength);
}

std::string CommonUtility::generateUniqueNameWithSuggestedName(const std::string& name, const std::string& directory) {
    assert(!name.empty() && "nil suggested name");
    assert(!directory.empty() && "nil directory");
    return files::uniqueName(name, directory, [](const std::string& path) { return fileExistsAtPath(path); });
}

std::string CommonUtility::timeInReadableUnit(float seconds) {
    // llround rounds halves away from zero: 59.5 becomes 60 and shows as "00:01:00".
    return clockText(std::llround(static_cast<double>(seconds)));
}

std::string CommonUtility::stringFromTime(double seconds) { return clockText(std::llround(seconds)); }

std::optional<std::string> CommonUtility::getOSVersion() { return std::nullopt; }

std::string CommonUtility::getApplicationName() { return "OstrelUtility"; }
