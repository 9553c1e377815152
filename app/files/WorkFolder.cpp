/*
 * Keeps private working folders and clears what ended processes left behind. ensurePrivate() makes
 * a folder with mode 0700 or accepts an existing one after isTrusted() has looked through its
 * tree; one of ours that fails the check is renamed away and a new one made. The two removal
 * functions read the maker's process id out of the entry's name and ask processAlive() before
 * deleting. They pass over what they cannot judge and return how many entries they removed.
 */
#include "WorkFolder.h"

#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Entries are checked without following any link; a folder too deep to look into is not trusted.
[[nodiscard]] bool entriesTrusted(int dirFd, int depth, const std::string& where, std::string* why) {
    // Takes over dirFd: closedir() at the end closes it too, and the failure branch closes it by
    // hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return fail(why, "cannot read " + where);
    }
    bool ok = true;
    int seen = 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (++seen > 100000) {
            ok = fail(why, where + " holds too much to check");
            break;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        const std::string path = where + "/" + name;
        if (st.st_uid != ::getuid()) {
            ok = fail(why, path + " belongs to another user");
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // Its mode does not matter: nobody else can reach it through the private folder above.
            if (depth <= 0) {
                // With the starting depth of 8, eight nested levels are entered and a folder in
                // the eighth is refused.
                ok = fail(why, path + " lies too deep to check");
                break;
            }
            // If the entry was swapped for a link since the look above, O_NOFOLLOW makes this open
            // fail.
            const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !entriesTrusted(child, depth - 1, path, why)) {
                ok = child >= 0 ? false : fail(why, "cannot open " + path);
                break;
            }
        } else if (!S_ISREG(st.st_mode)) {
            ok = fail(why, path + (S_ISLNK(st.st_mode) ? " is a link" : " is not a regular file"));
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

// "/a/work" becomes something like "/a/.work.set-aside-1234-567": beside the original, so the
// rename stays within one folder.
std::string asideName(const std::string& path) {
    const auto slash = path.rfind('/');
    std::mt19937 engine{std::random_device{}()};
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".set-aside-" + std::to_string(::getpid()) + "-" +
           std::to_string(engine() % 1000000);
}

bool olderThan(const struct stat& st, double seconds) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double age = std::chrono::duration<double>(now).count() -
                       (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9);
    return age > seconds;
}

}  // namespace

bool WorkFolder::processAlive(pid_t pid) {
    if (pid <= 0) return true;  // never ours to judge
    // Signal 0 checks without sending anything. Of the errors only ESRCH proves the process gone;
    // EPERM means it exists under another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool WorkFolder::isTrusted(const std::string& path, int depth, std::string* why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(why, path + " is missing");
    if (S_ISLNK(st.st_mode)) return fail(why, path + " is a link");
    if (!S_ISDIR(st.st_mode)) return fail(why, path + " is not a folder");
    if (st.st_uid != ::getuid()) return fail(why, path + " belongs to another user");
    // Any permission bit for group or others fails: 0700 passes, 0750 does not.
    if ((st.st_mode & 077) != 0) return fail(why, path + " is open to others");
    // Opened without following links, as path may have changed since the lstat; the entries are
    // then read through this descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(why, "cannot open " + path);
    return entriesTrusted(fd, depth, path, why);
}

std::string WorkFolder::ensurePrivate(const std::string& path, std::string* error, bool insidePrivate) {
    if (path.empty() || path[0] != '/') {
        fail(error, "not an absolute path: " + path);
        return {};
    }
    // A new round follows when the folder vanished or was set aside; mkdir then starts afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Creating comes first and looking second, so there is no gap between finding the name
        // free and taking it.
        if (::mkdir(path.c_str(), 0700) == 0) {
            // The umask may have narrowed it further; it must still be usable by us.
            ::chmod(path.c_str(), 0700);
            return path;
        }
        if (errno != EEXIST) {
            fail(error, "cannot create " + path + ": " + std::strerror(errno));
            return {};
        }
        std::string why;
        if (isTrusted(path, 8, &why)) return path;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile: make it
        if (insidePrivate && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) != 0) {
            // Inside a private folder a wider mode was never usable by anyone else: narrowed, then judged.
            if (::chmod(path.c_str(), 0700) == 0 && isTrusted(path, 8, &why)) return path;
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            // A link, a file or another user's folder in its place is not ours to move.
            fail(error, "cannot use " + path + ": " + why);
            return {};
        }
        const std::string aside = asideName(path);
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            fail(error, "cannot use " + path + " (" + why + ") nor set it aside: " + std::strerror(errno));
            return {};
        }
        std::fprintf(stderr, "note: %s could not be trusted (%s); it was set aside as %s\n", path.c_str(), why.c_str(),
                     aside.c_str());
    }
    fail(error, "cannot make a private folder at " + path);
    return {};
}

int WorkFolder::removeStalePartials(const std::string& folder, double minimumAgeSeconds) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        pid_t pid = 0;
        // Partials of this very process may still be in use by another of its jobs.
        if (!OutputFile::isPartialName(name, &pid) || pid == ::getpid()) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The age is an extra condition beside the dead process: a fresh partial stays even when
        // its maker is not found.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || !olderThan(st, minimumAgeSeconds)) continue;
        if (processAlive(pid)) continue;
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

int WorkFolder::removeStaleRunFolders(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    // A folder that cannot be opened sets ec, which skips the loop and returns 0.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("run-", 0) != 0) continue;
        std::size_t at = 4;
        long long pid = 0;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 1e12)
            pid = pid * 10 + (name[at++] - '0');
        // "run-1234" and "run-1234-x" both give 1234, while "run-" and "run-12ab" are skipped. A
        // number cut short by the 1e12 limit is followed by a digit, so it is skipped too.
        if (at == 4 || (at < name.size() && name[at] != '-')) continue;
        if (pid == ::getpid() || processAlive(static_cast<pid_t>(pid))) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        // A separate code, because a failed removal stored in ec would end the loop.
        std::error_code rc;
        fs::remove_all(it->path(), rc);
        if (!rc) ++removed;
    }
    return removed;
}
