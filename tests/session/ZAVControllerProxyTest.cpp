// The session's preview proxies on real movies, the cache in a folder of the test's own (XDG_CACHE_HOME):
// opening starts the making, the window hears each movie's report go from making to ready on the main
// thread, the player then plays from the proxy; closing the movies mid-making stops it and leaves nothing
// in the cache. Every wait runs the event loop with a generous bound.
#include "app/content/ZAVContents.h"
#include "app/platform/AudioOutput.h"
#include "app/platform/RecordingPlayerSink.h"
#include "app/proxy/ZAVProxyMaker.h"
#include "app/session/ZAVController.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

void ensureApp() {
    static int argc = 1;
    static char name[] = "test_session";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

bool runUntil(const std::function<bool()>& done, double seconds) {
    ensureApp();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The cache folder of this test: XDG_CACHE_HOME points into a fresh scratch folder.
fs::path useCacheHome(const std::string& name) {
    const fs::path home = fixtures::scratchDir(name);
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    return home;
}

std::size_t filesUnder(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

struct Window : ZAVControllerListener {
    std::vector<std::unique_ptr<RecordingPlayerSink>> sinks;
    std::vector<ZAVPreviewReport> reports;  // of player 0, in order
    bool offMainThread = false;

    ZAVPlayerOutput playerOutput(int index) override {
        while (static_cast<int>(sinks.size()) <= index) sinks.push_back(std::make_unique<RecordingPlayerSink>());
        ZAVPlayerOutput out{sinks[static_cast<std::size_t>(index)].get(), 160, 90};
        out.proxyWidth = 160;
        out.proxyHeight = 90;
        return out;
    }
    void previewReportChanged(int index, const ZAVPreviewReport& report) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
        if (index == 0) reports.push_back(report);
    }
    bool heard(ZAVPreviewReport::Proxy state) const {
        return std::any_of(reports.begin(), reports.end(), [&](const auto& r) { return r.proxy == state; });
    }
};

struct Session {
    Window window;
    ZAVController session;

    explicit Session(const std::vector<std::string>& movies) {
        ensureApp();
        session.setListener(&window);
        ZAVSessionAudio audio;
        audio.mainSound = [](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
            return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
        };
        audio.movieSound = [] { return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock); };
        session.setAudio(std::move(audio));
        ZAVContents::getInstance().setStartTimeInterval(std::nullopt);
        EXPECT_EQ(session.openSynchronizedFileList(movies, {}, false), 0);
        ZAVContents::getInstance().setMainMovieContentIndex(0);
        ZAVContents::getInstance().setMainSoundContentIndex(0);
        ZAVSessionProxies proxies;
        proxies.enabled = true;
        session.setProxies(proxies);
        session.initMovieLayoutForContentNumber(static_cast<int>(movies.size()));
    }
    ~Session() { session.closePlayers(); }
};

}  // namespace

// Opened with proxies on: the report of the movie goes Making (progress never going back) then Ready, on
// the main thread; the player takes the proxy over and plays from it, the numbered pictures in order.
TEST(SessionProxies, OpeningMakesTheProxyAndThePlayerPlaysIt) {
    const fs::path home = useCacheHome("session-proxy-ready");
    const auto movie = fixtures::makeNumberedMovie(3.0, 30, 15, 320, 180);
    Session s({movie.string()});
    ASSERT_NE(s.session.proxyMaker(), nullptr);
    ZAVPlayer* p = s.session.player(0);
    ASSERT_TRUE(runUntil([&] { return p->previewReport().playingProxy; }, 120))
        << "no proxy taken over; last state " << static_cast<int>(p->previewReport().proxy);
    EXPECT_FALSE(s.window.offMainThread);
    ASSERT_TRUE(s.window.heard(ZAVPreviewReport::Proxy::Making));
    ASSERT_TRUE(s.window.heard(ZAVPreviewReport::Proxy::Ready));
    double fraction = 0;
    bool ready = false;
    for (const auto& r : s.window.reports) {
        if (r.proxy == ZAVPreviewReport::Proxy::Making) {
            EXPECT_FALSE(ready) << "making after ready";
            EXPECT_GE(r.proxyFraction, fraction);
            fraction = r.proxyFraction;
        }
        ready = ready || r.proxy == ZAVPreviewReport::Proxy::Ready;
    }
    EXPECT_TRUE(s.window.reports.back().playingProxy);
    // The proxy is in the user's cache folder, complete.
    const fs::path folder = home / "OstrelUtility" / "proxies";
    EXPECT_EQ(filesUnder(folder), 1u);

    RecordingPlayerSink& sink = *s.window.sinks[0];
    sink.clear();
    s.session.seekToTime(0.5);
    s.session.play();
    ASSERT_TRUE(runUntil([&] { return sink.count() >= 20; }, 60));
    s.session.pause();
    EXPECT_TRUE(p->previewReport().playingProxy);
    int last = -1;
    for (const auto& f : sink.frames()) {
        const int n = fixtures::numberedFrameFromLuma(f.meanLuma);
        EXPECT_NEAR(n, f.sourceSeconds * 30, 1) << "a picture that is not the frame it claims to be";
        EXPECT_GE(n, last);
        last = n;
    }
}

// Closing the movies while a proxy is being made stops the making at once: the maker goes, its temporary
// with it, and the cache folder holds no file. Opening the same movie again starts afresh.
TEST(SessionProxies, ClosingMidMakingCancelsAndLeavesNothing) {
    const fs::path home = useCacheHome("session-proxy-cancel");
    fixtures::MovieSpec spec;
    spec.seconds = 20;
    spec.width = 640;
    spec.height = 360;
    spec.extraName = "session-proxy-cancel";
    const auto movie = fixtures::makeMovie(spec);
    const fs::path folder = home / "OstrelUtility" / "proxies";
    {
        Session s({movie.string()});
        ASSERT_TRUE(runUntil([&] { return s.window.heard(ZAVPreviewReport::Proxy::Making); }, 120));
        ASSERT_FALSE(s.window.heard(ZAVPreviewReport::Proxy::Ready)) << "made before it could be cancelled";
        const auto started = std::chrono::steady_clock::now();
        s.session.closePlayers();
        EXPECT_EQ(s.session.proxyMaker(), nullptr);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 30.0);
        EXPECT_EQ(filesUnder(folder), 0u);
    }
    EXPECT_EQ(filesUnder(folder), 0u);
}

// Turned off while making: the making stops and the movie says proxies are off; turned on again, the
// making starts anew.
TEST(SessionProxies, TurningProxiesOffStopsTheMaking) {
    const fs::path home = useCacheHome("session-proxy-off");
    fixtures::MovieSpec spec;
    spec.seconds = 20;
    spec.width = 640;
    spec.height = 360;
    spec.extraName = "session-proxy-cancel";
    const auto movie = fixtures::makeMovie(spec);
    Session s({movie.string()});
    ASSERT_TRUE(runUntil([&] { return s.window.heard(ZAVPreviewReport::Proxy::Making); }, 120));
    s.session.setProxies(ZAVSessionProxies{});
    EXPECT_EQ(s.session.proxyMaker(), nullptr);
    ASSERT_TRUE(runUntil([&] { return s.window.reports.back().proxy == ZAVPreviewReport::Proxy::Off; }, 10));
    EXPECT_EQ(filesUnder(home / "OstrelUtility" / "proxies"), 0u);
    ZAVSessionProxies on;
    on.enabled = true;
    s.session.setProxies(on);
    EXPECT_NE(s.session.proxyMaker(), nullptr);
}
