// The tool under faults a user can meet: exports racing into one folder, jobs killed or hung up midway,
// sources cut short or damaged, pipes named like movies, and a temporary folder someone tampered with.
// Every run gets its own $TMPDIR, so what the tool leaves there can be seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/Fixtures.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string uidFolder = "QOR-" + std::to_string(::getuid());

// One run of the tool, started and left running: its standard error is read line by line.
class Job {
  public:
    Job(const std::vector<std::string>& args, const fs::path& tmpdir, const fs::path& workingFolder = {}) {
        std::vector<std::string> all{OSTREL_TOOL};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
        env.push_back("TMPDIR=" + tmpdir.string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~Job() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }

    // Reads until a "progress X" line with X at least `fraction`; false when the job ended first or 120 s passed.
    bool waitForProgress(double fraction) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < until) {
            for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                if (line.rfind("progress ", 0) == 0 && std::atof(line.c_str() + 9) >= fraction) return true;
            }
            if (!readSome(100)) return false;
        }
        return false;
    }
    void signal(int number) { ::kill(pid_, number); }

    // Waits for the end; the exit status, or 128 + the signal that ended it.
    int finish() {
        while (readSome(-1)) {
        }
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out_, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
        while (!all.empty() && all.back() == '\n') all.pop_back();
        return all;
    }
    const std::string& err() const { return err_text_; }

  private:
    // False once standard error is closed. Standard output is small enough for its pipe.
    bool readSome(int timeoutMs) {
        if (err_ < 0) return false;
        pollfd p{err_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(err_, buf, sizeof buf);
        if (n <= 0) {
            ::close(err_);
            err_ = -1;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        err_text_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string pending_, err_text_;
};

struct Finished {
    int status;
    std::string out, err;
};
Finished runTool(const std::vector<std::string>& args, const fs::path& tmpdir, const fs::path& workingFolder = {}) {
    Job job(args, tmpdir, workingFolder);
    const int status = job.finish();
    return {status, job.out(), job.err()};
}

std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) found.insert(e.path().filename().string());
    return found;
}

// Every picture and sound frame's checksum.
std::string frames(const fs::path& movie) {
    std::string out;
    EXPECT_EQ(fixtures::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "framemd5", "-"}, &out), 0);
    return out;
}

double streamSeconds(const fs::path& movie, const std::string& stream) {
    std::string out;
    fixtures::run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration", "-of",
                   "default=nw=1:nk=1", movie.string()},
                  &out);
    return std::atof(out.c_str());
}

fs::path smallMovie(const fs::path& dir, double seconds = 2) {
    fixtures::MovieSpec spec;
    spec.seconds = seconds;
    spec.width = 160;
    spec.height = 90;
    spec.gopFrames = 15;
    const fs::path movie = dir / "m.mp4";
    fs::copy_file(fixtures::makeMovie(spec), movie, fs::copy_options::overwrite_existing);
    return movie;
}

// Our temporary folder holds no work of a run any more.
void expectNoRunFolders(const fs::path& tmpdir) {
    const fs::path sounds = tmpdir / uidFolder / "OstrelExportSound";
    EXPECT_TRUE(names(sounds).empty()) << *names(sounds).begin();
}

}  // namespace

// Eight exports started together into one folder: eight movies, each the same frame for frame as that
// export made alone, and each export prints the movie it wrote.
TEST(ToolFaults, ConcurrentExportsIntoOneFolderKeepEveryMovie) {
    const fs::path dir = fixtures::scratchDir("faults-concurrent");
    const fs::path movie = smallMovie(dir);
    const std::vector<std::vector<std::string>> variants = {
        {},
        {"--mirror", "1"},
        {"--segment", "slow:0.5-1.0:0.5"},
        {"--segment", "fast:0.5-1.5"},
        {"--segment", "reverse:0.5-1.0"},
        {"--mirror", "1", "--segment", "slow:0.5-1.0:0.5"},
        {"--mirror", "1", "--segment", "fast:0.5-1.5"},
        {"--mirror", "1", "--segment", "reverse:0.5-1.0"},
    };
    auto argsFor = [&](std::size_t i, const fs::path& out) {
        std::vector<std::string> args{"export", "--f",      movie.string(), "--setting",
                                      "2",      "--no-gps", "--out",        out.string()};
        args.insert(args.end(), variants[i].begin(), variants[i].end());
        return args;
    };
    std::vector<std::string> alone(variants.size());
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const fs::path out = dir / ("alone-" + std::to_string(i));
        fs::create_directories(out);
        const Finished r = runTool(argsFor(i, out), dir / "tmp");
        ASSERT_EQ(r.status, 0) << r.err;
        alone[i] = frames(r.out);
    }
    const fs::path together = dir / "together";
    fs::create_directories(together);
    std::vector<Finished> results(variants.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < variants.size(); ++i)
            threads.emplace_back([&, i] { results[i] = runTool(argsFor(i, together), dir / "tmp"); });
        for (auto& t : threads) t.join();
    }
    std::set<std::string> printed;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE("variant " + std::to_string(i));
        ASSERT_EQ(results[i].status, 0) << results[i].err;
        printed.insert(results[i].out);
        EXPECT_EQ(fs::path(results[i].out).parent_path(), together);
        EXPECT_EQ(frames(results[i].out), alone[i]);
    }
    EXPECT_EQ(printed.size(), variants.size());
    EXPECT_EQ(names(together).size(), variants.size() + 1);  // the movies and the folder's table
    expectNoRunFolders(dir / "tmp");
}

// Killed outright at 20 % and at 80 %, then hung up: the next export leaves nothing of the earlier ones.
TEST(ToolFaults, KilledOrHungUpExportsLeaveNothingOnceTheNextHasRun) {
    const fs::path dir = fixtures::scratchDir("faults-killed");
    const fs::path movie = smallMovie(dir, 3);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const fs::path tmp = dir / "tmp";
    const std::vector<std::string> args{"export",   "--f",        movie.string(), "--setting", "2",
                                        "--no-gps", "--progress", "--out",        out.string()};
    for (double at : {0.2, 0.8}) {
        Job job(args, tmp);
        ASSERT_TRUE(job.waitForProgress(at)) << job.err();
        job.signal(SIGKILL);
        EXPECT_EQ(job.finish(), 128 + SIGKILL);
    }
    // The killed runs left their partial movies here; a minute on, they are stale.
    for (const auto& name : names(out)) {
        const fs::path p = out / name;
        fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(2));
    }
    {
        Job job(args, tmp);
        ASSERT_TRUE(job.waitForProgress(0.3)) << job.err();
        job.signal(SIGHUP);  // a closed terminal: cancelled like Ctrl-C, with its own work removed
        EXPECT_EQ(job.finish(), 130);
        EXPECT_NE(job.err().find("ostrel: cancelled"), std::string::npos) << job.err();
    }
    const Finished last = runTool(args, tmp);
    ASSERT_EQ(last.status, 0) << last.err;
    const std::string movieName = fs::path(last.out.substr(last.out.rfind('\n') + 1)).filename().string();
    EXPECT_EQ(names(out), (std::set<std::string>{".HashTable.xml", movieName}));
    expectNoRunFolders(tmp);
}

// A source cut short while it is exported is a failed export, never a shorter movie reported as success.
TEST(ToolFaults, ASourceCutShortDuringTheExportFailsIt) {
    const fs::path dir = fixtures::scratchDir("faults-cut-short");
    const fs::path movie = dir / "long.mp4";
    ASSERT_EQ(fixtures::run({"ffmpeg",
                             "-v",
                             "error",
                             "-f",
                             "lavfi",
                             "-i",
                             "testsrc2=s=320x240:r=30:d=6",
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=f=440:d=6:r=48000",
                             "-c:v",
                             "libx264",
                             "-crf",
                             "8",
                             "-g",
                             "30",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "aac",
                             "-ac",
                             "2",
                             movie.string()}),
              0);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    Job job({"export", "--f", movie.string(), "--setting", "2", "--no-gps", "--progress", "--out", out.string()},
            dir / "tmp");
    ASSERT_TRUE(job.waitForProgress(0.06)) << job.err();
    fs::resize_file(movie, fs::file_size(movie) * 3 / 10);
    EXPECT_EQ(job.finish(), 1);
    EXPECT_NE(job.err().find("cannot read the picture"), std::string::npos) << job.err();
    EXPECT_TRUE(names(out).empty()) << *names(out).begin();
    expectNoRunFolders(dir / "tmp");
}

// A damaged movie whose sound ends long before its picture exports with the sound filled with silence, and
// says so; a header claiming hours for seconds of samples does not make the free-space check refuse.
TEST(ToolFaults, DamagedMoviesExportAsLongAsTheirPicture) {
    const fs::path dir = fixtures::scratchDir("faults-damaged");
    const fs::path shortSound = dir / "short-sound.mp4";
    ASSERT_EQ(fixtures::run({"ffmpeg",
                             "-v",
                             "error",
                             "-f",
                             "lavfi",
                             "-i",
                             "testsrc2=s=160x90:r=30:d=4",
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=f=440:d=1:r=48000",
                             "-c:v",
                             "libx264",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "aac",
                             "-ac",
                             "2",
                             shortSound.string()}),
              0);
    const Finished r = runTool(
        {"export", "--f", shortSound.string(), "--setting", "2", "--no-gps", "--out", dir.string()}, dir / "tmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the rest is silent"), std::string::npos) << r.err;
    EXPECT_NEAR(streamSeconds(r.out, "a:0"), streamSeconds(r.out, "v:0"), 0.1);
    EXPECT_GT(streamSeconds(r.out, "v:0"), 3.8);

    // 8 hours in the movie header over 2 s of samples, exported onto a volume with room for 2 s only.
    const fs::path small = dir / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16m") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const fs::path claimed = small / "claims-hours.mp4";
    auto bytes = fixtures::readFile(smallMovie(dir));
    const std::string mvhd = "mvhd";
    auto at = std::search(bytes.begin(), bytes.end(), mvhd.begin(), mvhd.end()) - bytes.begin();
    const std::uint32_t scale =
        (std::uint32_t{bytes[at + 16]} << 24) | (bytes[at + 17] << 16) | (bytes[at + 18] << 8) | bytes[at + 19];
    const std::uint32_t hours = scale * 8 * 3600;
    for (int k = 0; k < 4; ++k) bytes[at + 20 + k] = static_cast<std::uint8_t>(hours >> (24 - 8 * k));
    fixtures::writeFileAtomically(claimed, bytes);
    const Finished e = runTool({"export", "--f", claimed.string(), "--setting", "2", "--no-gps"}, dir / "tmp");
    const auto left = names(small);
    ::umount(small.c_str());
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(left.size(), 3u);  // the source, the movie and the table
}

// A pipe named like a movie is refused at once by every command that reads movies, and nothing is written;
// a movie of which no picture decodes is refused by play at once.
TEST(ToolFaults, APipeNamedLikeAMovieIsRefusedAtOnce) {
    const fs::path dir = fixtures::scratchDir("faults-fifo");
    const fs::path movie = smallMovie(dir);
    const fs::path fifo = dir / "x.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // And a movie whose every picture is garbage: its decoder gives nothing, which play used to wait a minute on.
    const fs::path garbage = dir / "garbage.mp4";
    {
        auto bytes = fixtures::readFile(movie);
        const std::string mdat = "mdat";
        const auto at = std::search(bytes.begin(), bytes.end(), mdat.begin(), mdat.end());
        ASSERT_NE(at, bytes.end());
        const std::size_t size =
            (std::size_t{at[-4]} << 24) | (std::size_t{at[-3]} << 16) | (std::size_t{at[-2]} << 8) | at[-1];
        std::fill(at + 4, at - 4 + static_cast<std::ptrdiff_t>(size), 0xFF);
        fixtures::writeFileAtomically(garbage, bytes);
    }
    const std::vector<std::vector<std::string>> commands = {
        {"play", "--f", garbage.string(), "--audio", "null"},
        {"mp4info", fifo.string()},
        {"wavinfo", fifo.string()},
        {"stretch", fifo.string(), (dir / "out.wav").string(), "--speed", "0.5"},
        {"stamp", fifo.string(), "2024-06-01 09:30:00"},
        {"extract", fifo.string(), "--out", dir.string()},
        {"match", fifo.string(), movie.string()},
        {"render", "--f", fifo.string(), "--time", "0", "--out", (dir / "x.png").string()},
        {"export", "--f", fifo.string(), "--out", dir.string()},
        {"play", "--f", fifo.string(), "--audio", "null"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c[0]);
        // Under `timeout`: a hang shows as exit 124, not as a stuck test.
        std::vector<std::string> argv{"env", "TMPDIR=" + (dir / "tmp").string(), "timeout", "40", OSTREL_TOOL};
        argv.insert(argv.end(), c.begin(), c.end());
        std::string out;
        EXPECT_EQ(fixtures::run(argv, &out), 1);
        auto left = names(dir);
        left.erase("tmp");
        EXPECT_EQ(left, (std::set<std::string>{"m.mp4", "x.mp4", "garbage.mp4"}));
    }
}

// Our temporary folder found open to everyone with links planted in it: it is set aside and made anew, and
// nothing reaches the folders the links point to. One that is not ours to use fails the job before anything
// is written, and nothing lands in the working folder.
TEST(ToolFaults, PlantedLinksInOurTemporaryFolderAreNeverFollowed) {
    const fs::path dir = fixtures::scratchDir("faults-planted");
    const fs::path movie = smallMovie(dir);
    const fs::path tmp = dir / "tmp", victim = dir / "victim";
    fs::create_directories(tmp / uidFolder);
    fs::create_directories(victim);
    fs::permissions(tmp / uidFolder, fs::perms::all, fs::perm_options::replace);
    fs::create_directory_symlink(victim, tmp / uidFolder / "OstrelExtractAudio");
    fs::create_directory_symlink(victim, tmp / uidFolder / "OstrelExportSound");

    const Finished extracted = runTool({"extract", movie.string()}, tmp);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(fs::path(extracted.out).parent_path(), tmp / uidFolder / "OstrelExtractAudio");
    EXPECT_FALSE(fs::is_symlink(tmp / uidFolder / "OstrelExtractAudio"));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const Finished exported =
        runTool({"export", "--f", movie.string(), "--setting", "2", "--no-gps", "--out", out.string()}, tmp);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(names(victim).empty()) << *names(victim).begin();

    // Another's folder (here: a link) in our folder's place.
    const fs::path refused = dir / "refused", elsewhere = dir / "elsewhere", working = dir / "working";
    for (const auto& p : {refused, elsewhere, working}) fs::create_directories(p);
    fs::create_directory_symlink(elsewhere, refused / uidFolder);
    const Finished failed =
        runTool({"export", "--f", movie.string(), "--no-gps", "--out", out.string()}, refused, working);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("temporary folder"), std::string::npos) << failed.err;
    EXPECT_TRUE(names(elsewhere).empty());
    EXPECT_TRUE(names(working).empty()) << *names(working).begin();
}

// An extraction stopped by SIGTERM leaves nothing; one killed outright leaves only its hidden partial, never
// a file under the real name, and the next extraction into that folder removes it once it is stale.
TEST(ToolFaults, AnInterruptedExtractionLeavesNoNameBehind) {
    fixtures::MovieSpec spec;
    spec.seconds = 300;
    spec.video = false;
    const fs::path movie = fixtures::makeMovie(spec);
    const fs::path dir = fixtures::scratchDir("faults-extract");
    const std::vector<std::string> args{"extract", movie.string(), "--progress", "--out", dir.string()};
    {
        Job job(args, dir.parent_path() / (dir.filename().string() + "-tmp"));
        ASSERT_TRUE(job.waitForProgress(0.05)) << job.err();
        job.signal(SIGTERM);
        const int status = job.finish();
        // A fast machine may finish the rest before the signal lands: then there is nothing to look at.
        if (status == 0) GTEST_SKIP() << "the extraction ended before it could be interrupted";
        EXPECT_EQ(status, 130);
        EXPECT_TRUE(names(dir).empty()) << *names(dir).begin();
    }
    {
        Job job(args, dir.parent_path() / (dir.filename().string() + "-tmp"));
        ASSERT_TRUE(job.waitForProgress(0.05)) << job.err();
        job.signal(SIGKILL);
        if (job.finish() != 128 + SIGKILL) GTEST_SKIP() << "the extraction ended before it could be killed";
    }
    const auto left = names(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->front(), '.');
    fs::last_write_time(dir / *left.begin(), fs::last_write_time(dir / *left.begin()) - std::chrono::minutes(2));
    const Finished again = runTool({"extract", movie.string(), "--rate", "8000", "--out", dir.string()},
                                   dir.parent_path() / (dir.filename().string() + "-tmp"));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(names(dir), (std::set<std::string>{fs::path(again.out).filename().string()}));
}
