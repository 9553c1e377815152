/*
 * Makes the movies the content tests open and, while statics are initialised, points the data and
 * temporary folders of the process into a scratch folder. The helpers that write a file of their
 * own do so only while the fixture cache lacks it, and then return the cached path. The encrypted
 * and the truncated movie are derived from the output of movieTakenAt, so a change there does not
 * reach copies that are already cached.
 */
#include "ContentTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace contenttest {
namespace {
// Before any test runs: the user's own support folder (and its hand-over file) and temporary folder stay untouched.
const bool kPrivateFolders = [] {
    const fs::path home = fixtures::scratchDir("content-home");
    setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    setenv("TMPDIR", (home / "tmp").c_str(), 1);
    fs::create_directories(home / "tmp");
    return true;
}();

// Made once per cache; written under a hidden name and renamed, as the other fixtures.
std::string madeByFfmpeg(const std::string& name, std::vector<std::string> args) {
    // The name is the only cache key: after a change to args, a file cached under the same name is
    // still returned.
    const fs::path target = fixtures::cacheDir() / name;
    if (fs::exists(target)) return target.string();
    // The process number keeps two test processes from writing one file. The extension comes last
    // because ffmpeg picks the container from it: process 42 writes .content-encrypted.mp4.42.mp4.
    const fs::path hidden =
        fixtures::cacheDir() / ("." + name + "." + std::to_string(::getpid()) + target.extension().string());
    args.push_back(hidden.string());
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    // A failed run is recorded but does not stop here; if it left no file, the rename below
    // throws.
    EXPECT_EQ(fixtures::run(argv), 0) << name;
    fs::rename(hidden, target);
    return target.string();
}
}  // namespace

std::string movieOfSeconds(double seconds) {
    fixtures::MovieSpec spec;
    spec.seconds = seconds;
    spec.audio = false;
    spec.width = 160;
    spec.height = 120;
    return fixtures::makeMovie(spec).string();
}

std::string movieTakenAt(const std::string& isoTime) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.width = 160;
    spec.height = 120;
    spec.creationTime = isoTime;
    return fixtures::makeMovie(spec).string();
}

std::string encryptedMovie() {
    return madeByFfmpeg("content-encrypted.mp4",
                        {"-i", movieTakenAt("2024-05-01T10:20:30Z"), "-c", "copy", "-encryption_scheme", "cenc-aes-ctr",
                         "-encryption_key", "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
                         "a7e61c373e219033c21091fa607bf3b8"});
}

std::string notAMovie() {
    const fs::path path = fixtures::cacheDir() / "content-not-a-movie.mp4";
    if (!fs::exists(path)) fixtures::writeFileAtomically(path, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    return path.string();
}

std::string truncatedMovie() {
    const fs::path path = fixtures::cacheDir() / "content-truncated.mp4";
    if (!fs::exists(path)) {
        const auto bytes = fixtures::readFile(movieTakenAt("2024-05-01T10:20:30Z"));
        fixtures::writeFileAtomically(
            path,
            std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
    }
    return path.string();
}

std::string matroskaTakenAt(const std::string& isoTime) {
    // The name holds only the first ten characters of the time, as in
    // content-taken-2023-03-04.mkv, so two times on one day share a file.
    return madeByFfmpeg("content-taken-" + isoTime.substr(0, 10) + ".mkv",
                        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-t", "1", "-metadata",
                         "creation_time=" + isoTime, "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

}  // namespace contenttest
