/*
 * Copies movies and GPS logs from a camera card into one flat destination folder and pairs each
 * movie with the log that covers it. importCard walks the card, groups the files by folder, adds
 * up their sizes for progress, and then copies each folder's logs before its movies. Pairing
 * compares a key made from the movie's recorded time with the blocks in the logs beside it on the
 * card; a match whose log was copied also gets the movie a GPS tag. Problems with single files go
 * into the skipped list and the import goes on, while a cancel returns what was done so far.
 */
#include "VAQCameraImport.h"

#include "app/files/OutputFile.h"
#include "app/files/WorkFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include <QDateTime>
#include <QTimeZone>

#include "VAQHashGenerator.h"
#include "VAQHashTableXML.h"
#include "app/gps/ZAVGPSLog.h"
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/media/MP4Decoder.h"

namespace fs = std::filesystem;

namespace {

// Card folders are shallow (DCIM/100CAMERA/…); the bound keeps a link loop or a whole disk given by
// mistake from turning into an endless walk.
constexpr int kMaxDepth = 6;

// Cameras often write extensions in capitals, so ".MP4" becomes ".mp4" before comparing. The
// unsigned char parameter matters because tolower is undefined for negative values.
std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isMovie(const fs::path& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".mp4" || ext == ".mov";
}

bool isLog(const fs::path& path) { return lowerExtension(path) == ".log"; }

// Gives nothing when the movie cannot be parsed or carries no time; such a movie is then imported
// without a log.
std::optional<std::string> blockKeyOfMovie(const std::string& moviePath) {
    MP4Decoder decoder;
    decoder.setDiagnostics(nullptr);
    double since1970 = 0;
    if (!decoder.ParseMovie(moviePath) || !decoder.TimeIntervalSince1970(&since1970)) return std::nullopt;
    // floor drops the fraction towards the past, so 1700000000.9 gives second 1700000000. The key
    // is built from UTC, independent of the computer's time zone.
    const QDateTime taken = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(since1970)), QTimeZone::utc());
    return ZAVGPSTraceFinder::dateTakenKey(taken);
}

// A log that cannot be parsed counts as one without the key, so the search moves on to the next.
bool logHoldsKey(const fs::path& log, const std::string& key) {
    const auto parsed = ZAVGPSLog::logWithGPSLogFile(log.string());
    return parsed && parsed->blockForKey(key);
}

// The regular files of one folder, by kind, in name order.
struct Folder {
    std::vector<fs::path> movies;
    std::vector<fs::path> logs;
};

// Compares no bytes. Times are matched to the whole second, so a destination that does not store
// fractions still recognises its copy.
bool sameFileContent(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // The copy keeps the source's modification time, so size and time identify an earlier import.
    return sa.st_size == sb.st_size && sa.st_mtim.tv_sec == sb.st_mtim.tv_sec;
}

// Callers treat Copied and AlreadyThere alike as success. NameTaken and Failed skip one file, and
// Cancelled ends the whole import.
enum class CopyOutcome { Copied, AlreadyThere, NameTaken, Failed, Cancelled };

// One instance serves the whole import, because done_ adds up over all files and gives the overall
// progress. The progress callback is held by reference and must outlive it.
class Copier {
  public:
    // The total is at least 1, so report does not divide by zero when the card holds nothing or
    // just empty files.
    Copier(std::uint64_t totalBytes, const VAQCameraImport::Progress& progress)
        : total_(std::max<std::uint64_t>(totalBytes, 1)), progress_(progress) {}

    // Copies `from` to `to` through a hidden file beside `to`, created exclusively, whose times are
    // set to the source's before it takes the final name; the final name never replaces a file.
    CopyOutcome copy(const fs::path& from, const fs::path& to, std::string* why) {
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link with a missing target also counts as
        // a taken name. The file's full size is added to done_ although nothing is read, which
        // keeps progress in step with the total.
        if (fs::exists(fs::symlink_status(to, ec))) {
            done_ += fileSize(from);
            if (sameFileContent(from, to)) return CopyOutcome::AlreadyThere;
            *why = "a different file named " + to.filename().string() + " is already in the destination";
            return CopyOutcome::NameTaken;
        }
        // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
        // waiting if the name has become a pipe since the walk.
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (in < 0) {
            *why = std::string("cannot read it: ") + std::strerror(errno);
            return CopyOutcome::Failed;
        }
        struct stat info {};
        // Asks the open descriptor rather than the path, so the answer holds for the very file
        // that is read below.
        if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(in);
            *why = "not a regular file";
            return CopyOutcome::Failed;
        }
        // Our own partial (OutputFile), so a later run can tell one left by a killed import from anything else.
        std::string error;
        auto hidden = OutputFile::create(fs::absolute(to, ec).lexically_normal().string(), &error);
        if (!hidden) {
            ::close(in);
            *why = "cannot write into the destination: " + error;
            return CopyOutcome::Failed;
        }
        // The descriptor still belongs to hidden; this function closes just the input.
        const int out = hidden->fd();
        CopyOutcome outcome = pump(in, out, why);
        if (outcome == CopyOutcome::Copied) {
            // Set after the data is written, since each write would move the modification time on
            // again, and sameFileContent needs it on the next import. The mask drops execute and
            // special bits: 0755 becomes 0644.
            const struct timespec times[2] = {info.st_atim, info.st_mtim};
            ::fchmod(out, info.st_mode & 0666);
            if (::futimens(out, times) != 0) {
                *why = std::string("cannot finish the copy: ") + std::strerror(errno);
                outcome = CopyOutcome::Failed;
            }
        }
        ::close(in);
        // A file of that name may have appeared during the copy. The name is looked up again to
        // tell this case from other failures.
        if (outcome == CopyOutcome::Copied && !hidden->commitNew(&error)) {
            const bool taken = fs::exists(fs::symlink_status(to, ec));
            *why = taken ? "a file named " + to.filename().string() + " appeared in the destination"
                         : "cannot name the copy: " + error;
            outcome = taken ? CopyOutcome::NameTaken : CopyOutcome::Failed;
        }
        return outcome;
    }

    // False means the callback asked to stop; without a callback the import cannot be cancelled.
    // With 50 of 200 bytes done it receives 0.25. The cap covers a file that grew after the sizes
    // were added up.
    bool report() { return !progress_ || progress_(std::min(1.0, static_cast<double>(done_) / total_)); }

    // A size that cannot be read counts as 0, so it affects the progress but does not stop the
    // import.
    static std::uint64_t fileSize(const fs::path& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        return ec ? 0 : size;
    }

  private:
    CopyOutcome pump(int in, int out, std::string* why) {
        // One mebibyte per read, which is also the most that is copied between two chances to
        // cancel.
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0) return CopyOutcome::Copied;
            if (n < 0) {
                if (errno == EINTR) continue;
                *why = std::string("cannot read it: ") + std::strerror(errno);
                return CopyOutcome::Failed;
            }
            // write may take fewer bytes than offered, so the rest is offered again from where it
            // stopped. An interrupted call is repeated.
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    *why = std::string("cannot write into the destination: ") + std::strerror(errno);
                    return CopyOutcome::Failed;
                }
                written += w;
            }
            // Counted once the whole piece is written. A cancel leaves before commitNew, so the
            // final name does not appear.
            done_ += static_cast<std::uint64_t>(n);
            if (!report()) return CopyOutcome::Cancelled;
        }
    }

    std::uint64_t total_;
    std::uint64_t done_ = 0;
    const VAQCameraImport::Progress& progress_;
};

}  // namespace

std::optional<std::string> VAQCameraImport::logHoldingMovieBlock(const std::string& moviePath) {
    const auto key = blockKeyOfMovie(moviePath);
    if (!key) return std::nullopt;
    const fs::path movie(moviePath);
    std::error_code ec;
    std::vector<fs::path> logs;
    // A movie given as a bare file name has an empty parent path; its logs are then looked for in
    // the current folder.
    for (const auto& entry : fs::directory_iterator(movie.parent_path().empty() ? "." : movie.parent_path(), ec))
        if (entry.is_regular_file(ec) && isLog(entry.path())) logs.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the choice repeatable when several logs
    // hold the key. The partition below is stable and keeps this order within both groups.
    std::sort(logs.begin(), logs.end());
    // The camera names the log after the movie: that one is tried first.
    std::stable_partition(logs.begin(), logs.end(), [&](const fs::path& log) { return log.stem() == movie.stem(); });
    // The name decides just the order of trying. A log named after the movie but without its block
    // is passed over for another that has it.
    for (const auto& log : logs)
        if (logHoldsKey(log, *key)) return log.string();
    return std::nullopt;
}

VAQImportResult VAQCameraImport::importCard(const std::string& source, const std::string& destination,
                                            const Progress& progress) {
    VAQImportResult result;
    std::error_code ec;
    const fs::path from = fs::absolute(source, ec).lexically_normal();
    const fs::path to = fs::absolute(destination, ec).lexically_normal();
    if (!fs::is_directory(from, ec)) {
        result.error = "no folder at " + source;
        return result;
    }
    fs::create_directories(to, ec);
    if (!fs::is_directory(to, ec)) {
        result.error = "cannot make the folder " + destination + (ec ? ": " + ec.message() : "");
        return result;
    }
    WorkFolder::removeStalePartials(to.string());  // what a killed import left
    // Resolves links, so a destination that reaches the card's folder by another path is still
    // recognised as the same.
    const fs::path canonicalFrom = fs::weakly_canonical(from, ec);
    const fs::path canonicalTo = fs::weakly_canonical(to, ec);
    if (canonicalFrom == canonicalTo) {
        result.error = "the destination is the card's own folder";
        return result;
    }

    // Walk the card without following links; hidden entries (the host's own table, trash) stay behind.
    std::map<fs::path, Folder> folders;
    // If the card cannot be opened, ec is set, the loop does not run and the check after it
    // reports the error.
    auto walker = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, ec);
    for (auto it = fs::begin(walker); !ec && it != fs::end(walker); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // Skipping a hidden folder's entry alone would still let the iterator descend into it, so
        // its recursion is switched off as well.
        if (!name.empty() && name.front() == '.') {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // Depth is 0 for entries directly in the card's folder, so folders at depths 0 to 5 are
        // entered and one at depth 6 is not.
        if (it->is_directory(ec)) {
            // Never walk into the destination when it lies inside the card.
            if (it.depth() >= kMaxDepth || fs::weakly_canonical(path, ec) == canonicalTo)
                it.disable_recursion_pending();
            continue;
        }
        if (!isMovie(path) && !isLog(path)) continue;
        // The link test is needed because is_regular_file follows links and would accept a link to
        // a movie.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) {
            result.skipped.push_back({path.string(), "not a regular file"});
            continue;
        }
        // Grouping by parent folder keeps logs of the same name in different card folders apart.
        auto& folder = folders[path.parent_path()];
        (isMovie(path) ? folder.movies : folder.logs).push_back(path);
    }
    if (ec) {
        result.error = "cannot read the folder " + source + ": " + ec.message();
        return result;
    }

    // All sizes are added up before the first copy, so the progress has a fixed total from the
    // start.
    std::uint64_t totalBytes = 0;
    for (auto& [dir, folder] : folders) {
        std::sort(folder.movies.begin(), folder.movies.end());
        std::sort(folder.logs.begin(), folder.logs.end());
        for (const auto& f : folder.movies) totalBytes += Copier::fileSize(f);
        for (const auto& f : folder.logs) totalBytes += Copier::fileSize(f);
    }
    Copier copier(totalBytes, progress);
    // Reports 0 first, which lets the callback cancel before any file is copied.
    if (!copier.report()) {
        result.cancelled = true;
        return result;
    }

    for (const auto& [dir, folder] : folders) {
        std::map<fs::path, fs::path> copiedLogs;  // source log → its copy
        // Logs go first so that copiedLogs is complete when the movies of this folder look up
        // theirs.
        for (const auto& log : folder.logs) {
            std::string why;
            // Card subfolders are not recreated. Of two different files with the same name in
            // separate folders, the first is copied and the second is skipped as NameTaken.
            const fs::path target = to / log.filename();
            switch (copier.copy(log, target, &why)) {
            case CopyOutcome::Copied:
            // A log from an earlier import is entered too, so repeating an import still pairs its
            // movies.
            case CopyOutcome::AlreadyThere: copiedLogs[log] = target; break;
            case CopyOutcome::Cancelled: result.cancelled = true; return result;
            default: result.skipped.push_back({log.string(), why});
            }
        }
        for (const auto& movie : folder.movies) {
            std::string why;
            const fs::path target = to / movie.filename();
            const CopyOutcome outcome = copier.copy(movie, target, &why);
            if (outcome == CopyOutcome::Cancelled) {
                result.cancelled = true;
                return result;
            }
            // A movie that is already there goes on to the pairing below, so a repeated import
            // lists it and tags it again.
            if (outcome != CopyOutcome::Copied && outcome != CopyOutcome::AlreadyThere) {
                result.skipped.push_back({movie.string(), why});
                continue;
            }
            VAQImportedMovie imported;
            imported.movie = target.string();
            // The log is judged on the card, where it lies beside its movie as the camera wrote it.
            if (const auto log = logHoldingMovieBlock(movie.string())) {
                // Both paths are built from the same parent folder, so they compare equal. A log
                // that was skipped is not in the map, and its movie is then listed without log or
                // GPS mark.
                const auto copied = copiedLogs.find(fs::path(*log));
                if (copied != copiedLogs.end()) {
                    imported.log = copied->second.string();
                    std::string error;
                    // A failed tag does not undo the copy: the movie stays in the imported list
                    // with its log, hasGPS is false, and the reason goes into skipped.
                    imported.hasGPS =
                        VAQHashGenerator::getGenerator().addTag(VAQHashTableXML::kGPSTrackBit, imported.movie, &error);
                    if (!imported.hasGPS)
                        result.skipped.push_back(
                            {movie.string(), "copied, but its GPS mark could not be written: " + error});
                }
            }
            result.imported.push_back(std::move(imported));
        }
    }
    // Files that failed may not have been counted in done_, so the end is reported explicitly. The
    // answer is ignored because nothing is left to cancel.
    if (progress) progress(1.0);
    return result;
}
