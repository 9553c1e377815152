// The proxy cache and maker on real movies made by ffmpeg: a proxy matches its source picture for picture,
// and a proxy that is stale, damaged, cut short or over the cap is never used.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"
#include "app/proxy/ZAVProxyCache.h"
#include "app/proxy/ZAVProxyMaker.h"
#include "tests/fixtures/Fixtures.h"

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

struct Picture {
    double time = 0, duration = 0;
    bool key = false;
};

std::vector<Picture> pictures(const fs::path& movie) {
    std::vector<Picture> out;
    auto reader = MediaVideoReader::open(movie.string(), {.width = 64, .height = 36});
    if (!reader) return out;
    VideoFrame f;
    while (reader->readFrame(f)) out.push_back({f.timeSeconds, f.durationSeconds, f.keyFrame});
    return out;
}

ZAVProxyStatus make(const ZAVProxyCache& cache, const fs::path& movie, int w = 160, int h = 90, bool refresh = false) {
    ZAVProxyMaker::Options options;
    options.background = false;
    options.refresh = refresh;
    return ZAVProxyMaker::makeOne(cache, {movie.string(), w, h}, options, nullptr, nullptr);
}

std::int64_t fileCount(const fs::path& dir) {
    std::int64_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

}  // namespace

// Constant and variable frame rates: the proxy has every picture of its source at the same time and for the
// same duration, each one a key frame, at the size asked for (the source's aspect), and no sound.
TEST(ProxyCache, ProxyMatchesItsSourcePictureForPicture) {
    const std::vector<std::pair<std::string, fs::path>> movies = {
        {"constant", fixtures::makeNumberedMovie(2.0, 30, 15, 320, 180)},
        {"variable", fixtures::variableRateMovie()},
    };
    for (const auto& [name, movie] : movies) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(movie.empty());
        ZAVProxyCache cache(fixtures::scratchDir("proxy-match-" + name).string(), ZAVProxyCache::kDefaultLimitBytes);
        const auto status = make(cache, movie, 160, 160);
        ASSERT_EQ(status.state, ZAVProxyStatus::State::Ready) << status.error;
        EXPECT_TRUE(status.madeNow);
        EXPECT_GT(status.bytes, 0);

        auto asset = MediaAsset::open(status.proxyPath);
        ASSERT_TRUE(asset->firstVideoTrack());
        EXPECT_EQ(asset->firstAudioTrack(), nullptr);
        EXPECT_EQ(asset->firstVideoTrack()->naturalWidth, 160);
        EXPECT_EQ(asset->firstVideoTrack()->naturalHeight, name == "constant" ? 90 : 120);

        const auto source = pictures(movie), proxy = pictures(status.proxyPath);
        ASSERT_EQ(proxy.size(), source.size());
        if (name == "variable") {
            EXPECT_EQ(source.size(), 206u);
        }
        for (std::size_t i = 0; i < source.size(); ++i) {
            EXPECT_NEAR(proxy[i].time, source[i].time, 1e-6) << i;
            EXPECT_NEAR(proxy[i].duration, source[i].duration, 1e-6) << i;
            EXPECT_TRUE(proxy[i].key) << i;
        }
        // Found again by its source, and no temporary left beside it.
        const auto found = cache.find(ZAVProxyCache::identify(movie.string()), 160, 90);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, status.proxyPath);
        EXPECT_EQ(fileCount(cache.folder()), 1);
    }
}

// A movie replaced under its name is a new source: its old proxy is not found. A proxy damaged on disk fails
// its check, is not used and is removed.
TEST(ProxyCache, ChangedSourceAndDamagedProxyAreNotUsed) {
    const auto dir = fixtures::scratchDir("proxy-stale");
    ZAVProxyCache cache((dir / "cache").string(), ZAVProxyCache::kDefaultLimitBytes);
    const fs::path movie = dir / "MOVIE.MP4";
    fs::copy_file(fixtures::makeNumberedMovie(2.0, 30, 15, 320, 180), movie);
    const auto first = make(cache, movie);
    ASSERT_EQ(first.state, ZAVProxyStatus::State::Ready) << first.error;

    // Same name, new content (and so a new size, time and hash).
    fs::remove(movie);
    fs::copy_file(movieOf(2.0, 320, 180), movie);
    const auto id = ZAVProxyCache::identify(movie.string());
    ASSERT_FALSE(id.key.empty());
    EXPECT_FALSE(cache.find(id, 160, 90));
    const auto second = make(cache, movie);
    ASSERT_EQ(second.state, ZAVProxyStatus::State::Ready) << second.error;
    EXPECT_NE(second.proxyPath, first.proxyPath);

    // Cut short where it lies: not used, and gone.
    const auto size = fs::file_size(second.proxyPath);
    fs::resize_file(second.proxyPath, size / 2);
    std::string why;
    EXPECT_FALSE(ZAVProxyCache::verify(second.proxyPath, id, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(cache.find(id, 160, 90));
    EXPECT_FALSE(fs::exists(second.proxyPath));
}

// The folder stays under its cap: the least recently used proxy goes first, one just looked up stays.
TEST(ProxyCache, CapRemovesLeastRecentlyUsed) {
    const auto dir = fixtures::scratchDir("proxy-cap");
    std::vector<fs::path> movies;
    for (int i = 0; i < 3; ++i) {
        movies.push_back(movieOf(2.0, 320, 180, "cap" + std::to_string(i)));
    }
    ZAVProxyCache unlimited((dir / "cache").string(), ZAVProxyCache::kDefaultLimitBytes);
    std::vector<ZAVProxyStatus> made;
    for (const auto& m : movies) {
        made.push_back(make(unlimited, m));
        ASSERT_EQ(made.back().state, ZAVProxyStatus::State::Ready) << made.back().error;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // distinct use times
    }
    std::int64_t largest = 0, total = 0;
    for (const auto& s : made) {
        largest = std::max(largest, s.bytes);
        total += s.bytes;
    }
    // The first one is used again: the second is now the least recently used.
    ASSERT_TRUE(unlimited.find(ZAVProxyCache::identify(movies[0].string()), 160, 90));
    ZAVProxyCache capped((dir / "cache").string(), total - 1);
    EXPECT_LE(capped.enforceLimit(), total - 1);
    EXPECT_TRUE(fs::exists(made[0].proxyPath));
    EXPECT_FALSE(fs::exists(made[1].proxyPath));
    EXPECT_TRUE(fs::exists(made[2].proxyPath));

    // Publishing into a full folder makes room for the new proxy, never removing it.
    ZAVProxyCache tight((dir / "cache").string(), largest + largest / 2);
    const auto again = make(tight, movies[1]);
    ASSERT_EQ(again.state, ZAVProxyStatus::State::Ready) << again.error;
    EXPECT_TRUE(fs::exists(again.proxyPath));
    EXPECT_LE(tight.totalBytes(), largest + largest / 2);
}

// Stopping the background maker (the movies closed) ends the work and leaves no file; a later start finds
// nothing half made and makes the proxy whole.
TEST(ProxyMaker, CancelLeavesNothingAndStatusesFollow) {
    const auto dir = fixtures::scratchDir("proxy-cancel");
    const auto movie = movieOf(6.0, 640, 360, "cancel");
    ZAVProxyCache cache((dir / "cache").string(), ZAVProxyCache::kDefaultLimitBytes);
    {
        ZAVProxyMaker maker(cache, ZAVProxyMaker::Options{});
        std::atomic<bool> making{false};
        maker.start({{movie.string(), 320, 180}}, [&](std::size_t, const ZAVProxyStatus& s) {
            if (s.state == ZAVProxyStatus::State::Making) making = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!making && maker.running() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        maker.cancel();
        const auto s = maker.statuses().at(0);
        if (s.state != ZAVProxyStatus::State::Ready) {
            EXPECT_EQ(s.state, ZAVProxyStatus::State::Cancelled);
            EXPECT_EQ(fileCount(cache.folder()), 0);
        }
    }
    ZAVProxyMaker maker(cache, ZAVProxyMaker::Options{});
    std::vector<ZAVProxyStatus::State> states;
    std::mutex m;
    maker.start({{movie.string(), 320, 180}}, [&](std::size_t, const ZAVProxyStatus& s) {
        std::lock_guard<std::mutex> lock(m);
        if (states.empty() || states.back() != s.state) states.push_back(s.state);
    });
    ASSERT_TRUE(maker.wait(120));
    const auto s = maker.statuses().at(0);
    ASSERT_EQ(s.state, ZAVProxyStatus::State::Ready) << s.error;
    EXPECT_EQ(states.back(), ZAVProxyStatus::State::Ready);
    EXPECT_EQ(fileCount(cache.folder()), 1);
}
