/*
 * Writes a file under a temporary name and gives it its final name once the contents are complete.
 * create() opens the partial, bytes go in through writeAll() or the raw descriptor, and one of the
 * three commits closes it and renames it. The commits share close(), which flushes the data before
 * the rename. partial_ is the state they turn on: it is set while there is a temporary file to
 * place or remove, and emptied by a commit or by discard().
 */
#include "OutputFile.h"

#include "FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr const char* kMarker = ".ostrel-";
constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kRandomLength = 6;

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Needs a slash in the path, which create() ensures by refusing relative ones. "/a.mp4" gives "/",
// where a plain cut would give an empty string.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string randomPart() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string s(kRandomLength, 'x');
    for (auto& c : s) c = kAlphabet[engine() % (sizeof kAlphabet - 1)];
    return s;
}

// Renames without replacing: renameat2 where the file system has it, else a hard link (which refuses an
// existing name) and an unlink; EEXIST when the name is taken.
int renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These errors mean that the call or its flag is not supported here, so another way is tried;
    // any other error goes to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST) return -1;
    // Neither (some FUSE and network file systems): the name is first held by an exclusive empty file,
    // which the rename then replaces; only our own empty file is ever replaced.
    const int hold = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (hold < 0) return -1;
    ::close(hold);
    if (::rename(from, to) == 0) return 0;
    const int code = errno;
    ::unlink(to);
    // The unlink may have changed errno, and the callers choose their next step and message by it.
    errno = code;
    return -1;
}

}  // namespace

std::string OutputFile::partialPrefix(const std::string& fileName, pid_t pid) {
    const std::string tail = std::string(kMarker) + std::to_string(pid) + "-";
    // Room for the dot, the marker and the random part within one path component.
    const std::size_t room = kNameLimit - 1 - tail.size() - kRandomLength;
    // For process 1234 the tail is 13 bytes, leaving 255 - 1 - 13 - 6 = 235 for the file's own
    // name.
    return "." + files::utf8Prefix(fileName, room) + tail;
}

bool OutputFile::isPartialName(const std::string& fileName, pid_t* pid) {
    if (fileName.size() < 2 || fileName[0] != '.') return false;
    // Searched from the end, because the file's own name may contain the marker too.
    const auto at = fileName.rfind(kMarker);
    if (at == std::string::npos || at < 1) return false;
    const std::string rest = fileName.substr(at + std::strlen(kMarker));
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || rest.size() - dash - 1 != kRandomLength) return false;
    long long value = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        // Checked before the multiplication, so a long run of digits is refused well before value
        // could overflow.
        if (rest[i] < '0' || rest[i] > '9' || value > 1e12) return false;
        value = value * 10 + (rest[i] - '0');
    }
    for (std::size_t i = dash + 1; i < rest.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
    if (pid) *pid = static_cast<pid_t>(value);
    return true;
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& finalPath, std::string* error, mode_t mode) {
    if (finalPath.empty() || finalPath[0] != '/') {
        fail(error, "not an absolute path: " + finalPath);
        return nullptr;
    }
    const std::string name = nameOf(finalPath);
    if (name.empty() || name == "." || name == "..") {
        fail(error, "not a file name: " + finalPath);
        return nullptr;
    }
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->final_ = finalPath;
    const std::string stem =
        folderOf(finalPath) + (folderOf(finalPath) == "/" ? "" : "/") + partialPrefix(name, ::getpid());
    // A name collision draws another random part; any other error ends the attempts at once, since
    // a new name would not cure it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + randomPart();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            out->fd_ = fd;
            out->partial_ = candidate;
            return out;
        }
        if (errno != EEXIST) {
            fail(error, "cannot create a file in " + folderOf(finalPath) + ": " + std::strerror(errno));
            return nullptr;
        }
    }
    fail(error, "cannot find a free temporary name in " + folderOf(finalPath));
    return nullptr;
}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

bool OutputFile::writeAll(const void* bytes, std::size_t count, std::string* error) {
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error, "cannot write " + final_ + ": " + std::strerror(errno));
        }
        // write may take fewer bytes than asked; the rest goes in the next round.
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::close(std::string* error) {
    // An already closed descriptor counts as success, so a writer may close early and commit
    // later.
    if (fd_ < 0) return true;
    const bool synced = ::fsync(fd_) == 0 || errno == EINVAL;  // EINVAL: a file system without sync
    // Kept now, because ::close may overwrite errno before the message is built.
    const int code = errno;
    const bool closed = ::close(fd_) == 0;
    // Forgotten even when closing failed: the number may already belong to another open file.
    fd_ = -1;
    if (!synced) return fail(error, "cannot write " + final_ + ": " + std::strerror(code));
    if (!closed) return fail(error, "cannot write " + final_ + ": " + std::strerror(errno));
    return true;
}

bool OutputFile::commitUnique(std::string* error) {
    if (partial_.empty()) return fail(error, "nothing to put in place");
    if (!close(error)) return false;
    const std::string folder = folderOf(final_);
    const std::string name = nameOf(final_);
    // Another writer may take the free name between the look and the rename: then look again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = files::uniqueName(name, folder, files::anythingAt);
        if (renameNoReplace(partial_.c_str(), candidate.c_str()) == 0) {
            // From here finalPath() answers with the name really taken, which may carry a number.
            final_ = candidate;
            // An empty partial_ makes a second commit fail and leaves discard() nothing to unlink.
            partial_.clear();
            committed_ = true;
            return true;
        }
        if (errno != EEXIST) return fail(error, "cannot name " + candidate + ": " + std::strerror(errno));
    }
    return fail(error, "no free name for " + final_);
}

bool OutputFile::commitNew(std::string* error) {
    if (partial_.empty()) return fail(error, "nothing to put in place");
    if (!close(error)) return false;
    // Unlike commitUnique() there is no second try; after a failure the partial stays until
    // discard() or the destructor.
    if (renameNoReplace(partial_.c_str(), final_.c_str()) != 0)
        return fail(error, errno == EEXIST ? final_ + " exists already"
                                           : "cannot create " + final_ + ": " + std::strerror(errno));
    partial_.clear();
    committed_ = true;
    return true;
}

bool OutputFile::commitReplacing(std::string* error) {
    if (partial_.empty()) return fail(error, "nothing to put in place");
    if (!close(error)) return false;
    // rename swaps the old file for the new one in one step, so a reader opening the path finds
    // one or the other, whole.
    if (::rename(partial_.c_str(), final_.c_str()) != 0)
        return fail(error, "cannot write " + final_ + ": " + std::strerror(errno));
    partial_.clear();
    committed_ = true;
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!partial_.empty()) ::unlink(partial_.c_str());
    partial_.clear();
}
