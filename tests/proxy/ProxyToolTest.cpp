// `ostrel proxy`, `ostrel play --proxy auto` and `ostrel export` as a user runs them, with the cache folder
// of the run in a scratch folder (XDG_CACHE_HOME).
#include <gtest/gtest.h>

#include <QJsonArray>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "../tools/OstrelRun.h"
#include "app/platform/MediaVideoReader.h"
#include "app/proxy/ZAVProxyCache.h"
#include "tests/fixtures/Fixtures.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// A plain H.264/AAC movie of that length and size (ffmpeg's test picture).
fs::path movieOf(double seconds, int width, int height, const std::string& extraName = {}) {
    fixtures::MovieSpec spec;
    spec.seconds = seconds;
    spec.width = width;
    spec.height = height;
    spec.extraName = extraName;
    return fixtures::makeMovie(spec);
}

// Points the runs of this test at a cache folder of its own.
fs::path useCacheFolder(const std::string& name) {
    const auto dir = fixtures::scratchDir(name);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    return dir / "cache" / "OstrelUtility" / "proxies";
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

}  // namespace

// The JSON lists each movie's proxy; a kill while one is made leaves only a hidden temporary that is never
// taken for a proxy and is cleared by the next run, which makes it whole.
TEST(OstrelProxy, MakesProxiesAndSurvivesAKill) {
    const auto folder = useCacheFolder("ostrel-proxy-kill");
    const auto small = fixtures::makeNumberedMovie(2.0, 30, 15, 320, 180);
    const OstrelRun r = runOstrel({"proxy", small.string(), "--size", "160x90"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto list = r.json()["proxies"].toArray();
    ASSERT_EQ(list.size(), 1);
    const auto entry = list[0].toObject();
    EXPECT_EQ(entry["movie"].toString().toStdString(), small.string());
    EXPECT_TRUE(fs::exists(entry["proxy"].toString().toStdString()));
    EXPECT_GE(entry["seconds"].toDouble(), 0);
    EXPECT_EQ(static_cast<std::uintmax_t>(entry["bytes"].toDouble()),
              fs::file_size(entry["proxy"].toString().toStdString()));

    // Killed while it writes the proxy of a longer movie.
    const auto movie = movieOf(20.0, 1280, 720, "kill");
    std::vector<std::string> args{OSTREL_TOOL, "proxy", movie.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    bool sawPartial = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sawPartial && std::chrono::steady_clock::now() < limit) {
        for (const auto& p : filesIn(folder)) {
            if (p.filename().string().ends_with(".partial") && fs::file_size(p) > 0) sawPartial = true;
        }
        int status = 0;
        if (!sawPartial && waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (!sawPartial) GTEST_SKIP() << "the proxy was made before it could be killed";
    const auto id = ZAVProxyCache::identify(movie.string());
    ZAVProxyCache cache(folder.string(), ZAVProxyCache::kDefaultLimitBytes);
    EXPECT_FALSE(cache.find(id));
    for (const auto& p : filesIn(folder))
        EXPECT_EQ(p.filename().string()[0] == '.', p.filename().string().ends_with(".partial"));

    const OstrelRun again = runOstrel({"proxy", movie.string(), "--size", "320x180"});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const auto& p : filesIn(folder)) EXPECT_FALSE(p.filename().string().ends_with(".partial")) << p;
    EXPECT_TRUE(cache.find(id));
}

// With --proxy auto the proxy made beforehand is played from the start: the pictures are the source's, in
// order, at their own times; with --proxy off the source plays.
TEST(OstrelProxy, PlayUsesTheProxy) {
    useCacheFolder("ostrel-proxy-play");
    const auto movie = fixtures::makeNumberedMovie(3.0, 30, 15, 320, 180);
    ASSERT_EQ(runOstrel({"proxy", movie.string()}).status, 0);
    const auto dir = fixtures::scratchDir("ostrel-proxy-play-frames");
    for (const std::string mode : {"auto", "off"}) {
        SCOPED_TRACE(mode);
        const auto tsv = dir / ("frames-" + mode + ".tsv");
        const OstrelRun r = runOstrel({"play", "--f", movie.string(), "--segment", "reverse:1.0-1.6", "--audio", "null",
                                       "--proxy", mode, "--frames", tsv.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto json = r.json();
        ASSERT_TRUE(json["playedFromProxy"].isArray());
        EXPECT_EQ(json["playedFromProxy"].toArray().at(0).toBool(), mode == "auto");
        std::ifstream in(tsv);
        std::string line;
        double lastSource = -1;
        int lastPass = -1, lines = 0;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            double wall = 0, source = 0;
            int index = 0, pass = 0;
            s >> wall >> index >> source >> pass;
            ++lines;
            // Every source time is one of the movie's pictures.
            EXPECT_NEAR(source * 30, std::round(source * 30), 1e-3) << line;
            if (pass == lastPass) {
                if (pass == 2) {
                    EXPECT_LT(source, lastSource) << line;
                } else {
                    EXPECT_GT(source, lastSource) << line;
                }
            }
            lastSource = source;
            lastPass = pass;
        }
        EXPECT_EQ(lines, json["shown"].toInt());
    }
}

// The export reads the movies, never their proxies: with proxies in the cache it gives the same pictures as
// without, frame for frame.
TEST(OstrelProxy, ExportNeverReadsAProxy) {
    const auto movie = fixtures::makeNumberedMovie(2.0, 30, 15, 320, 180);
    std::vector<fs::path> exported;
    for (const std::string mode : {"with", "without"}) {
        const auto folder = useCacheFolder("ostrel-proxy-export-" + mode);
        if (mode == "with") {
            ASSERT_EQ(runOstrel({"proxy", movie.string(), "--size", "160x90"}).status, 0);
            ASSERT_EQ(filesIn(folder).size(), 1u);
        }
        const auto out = fixtures::scratchDir("ostrel-proxy-export-out-" + mode);
        const OstrelRun r = runOstrel({"export", "--f", movie.string(), "--no-gps", "--out", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string path = r.out;
        while (!path.empty() && path.back() == '\n') path.pop_back();
        exported.push_back(path);
    }
    auto a = MediaVideoReader::open(exported[0].string()), b = MediaVideoReader::open(exported[1].string());
    ASSERT_TRUE(a && b);
    VideoFrame fa, fb;
    int frames = 0;
    while (true) {
        const bool ga = a->readFrame(fa), gb = b->readFrame(fb);
        ASSERT_EQ(ga, gb) << "frame " << frames;
        if (!ga) break;
        ASSERT_EQ(fa.width, fb.width);
        ASSERT_EQ(fa.height, fb.height);
        EXPECT_NEAR(fa.timeSeconds, fb.timeSeconds, 1e-6);
        double diff = 0;
        for (std::size_t i = 0; i < fa.pixels.size(); ++i) diff += std::abs(int(fa.pixels[i]) - int(fb.pixels[i]));
        EXPECT_LT(diff / static_cast<double>(fa.pixels.size()), 0.5) << "frame " << frames;
        ++frames;
    }
    EXPECT_GE(frames, 55);
}

TEST(OstrelProxy, RefusesBadArguments) {
    useCacheFolder("ostrel-proxy-usage");
    const auto movie = fixtures::makeNumberedMovie(2.0, 30, 15, 320, 180).string();
    const std::vector<std::vector<std::string>> cases = {
        {"proxy"},
        {"proxy", movie, "--size", "960"},
        {"proxy", movie, "--size", "wide x high"},
        {"proxy", movie, "--size", "8x8"},
        {"proxy", movie, "--quality", "9"},
    };
    for (const auto& args : cases) {
        const OstrelRun r = runOstrel(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
    const OstrelRun missing = runOstrel({"proxy", "/nonexistent/clip.mp4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("ostrel: "), std::string::npos);
    EXPECT_TRUE(missing.out.empty());
}
