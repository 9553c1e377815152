// ostrel play: the preview players in real time, headless. Pictures go to recording sinks, the main
// movie's sound to the device asked for; the run ends when the last part has played (or at --until).
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "Commands.h"
#include "FullSupport.h"
#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"
#include "app/content/ZAVContents.h"
#include "app/content/ZAVPlayerItem.h"
#include "app/platform/AudioOutput.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"
#include "app/platform/RecordingPlayerSink.h"
#include "app/proxy/ZAVProxyCache.h"
#include "app/proxy/ZAVProxyMaker.h"
#include "app/session/ZAVController.h"
#include "app/timeline/ZAVRateList.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "app/timeline/ZAVVideoMeterModel.h"

namespace ostrel {
namespace {

struct TimedSeek {
    double timelineSeconds = 0;
    double wallSeconds = 0;
};

TimedSeek parseSeek(const std::string& text) {
    const auto at = text.find('@');
    if (at == std::string::npos) throw UsageError("--seek takes T@W (timeline time @ wall seconds): " + text);
    TimedSeek s;
    s.timelineSeconds = parseNumber(text.substr(0, at), "--seek");
    s.wallSeconds = parseNumber(text.substr(at + 1), "--seek");
    if (s.timelineSeconds < 0 || s.wallSeconds < 0) throw UsageError("--seek times must not be negative: " + text);
    return s;
}

// What the window would be told, reduced to what a headless run needs: where the pictures go, the
// timeline time the main movie shows, and the end of playback.
class PlayWindow : public ZAVControllerListener {
  public:
    explicit PlayWindow(std::chrono::steady_clock::time_point origin) : origin_(origin) {}
    std::vector<std::unique_ptr<RecordingPlayerSink>> sinks;
    std::vector<double> startTimes;
    std::optional<double> until;
    double lastTimeline = 0;
    bool finished = false;
    double endWall = -1;  // sink wall time of the end; pictures after it are the return to the start

    ZAVPlayerOutput playerOutput(int index) override {
        while (static_cast<int>(sinks.size()) <= index) sinks.push_back(std::make_unique<RecordingPlayerSink>(origin_));
        return {sinks[static_cast<std::size_t>(index)].get(), 0, 0};
    }
    void playerDidPlayToFrame(int index, double movieTime, bool) override {
        if (index != 0 || finished) return;
        lastTimeline = movieTime - startTimes.front();
        if (until && lastTimeline >= *until - 1e-9) end();
    }
    // One player stopping by itself ends playback for all of them.
    void playingStatusChanged(bool playing) override {
        if (!playing) end();
    }

  private:
    void end() {
        if (finished) return;
        finished = true;
        endWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    }
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace

int cmdPlay(Args& args) {
    const auto movies = args.pathOptions("f");
    const auto specs = args.options("segment");
    const auto from = args.number("from");
    const auto until = args.number("until");
    std::vector<TimedSeek> seeks;
    for (const auto& s : args.options("seek")) seeks.push_back(parseSeek(s));
    std::string audio = args.option("audio").value_or("default");
    // A recording's file, like every other path, is made absolute at the edge; its folder must be there, or the
    // recording would be lost after the whole play.
    const bool recording = audio != "null" && audio != "default";
    if (recording) audio = absolutePath(audio);
    const auto framesPath = args.pathOption("frames");
    const auto mirrors = args.options("mirror");
    const std::string proxyMode = args.option("proxy").value_or("off");
    if (proxyMode != "auto" && proxyMode != "off") throw UsageError("--proxy takes auto or off");
    if (!args.positionals().empty()) throw UsageError("unexpected argument");
    if (movies.empty()) throw UsageError("--f MOVIE is required");
    if (movies.size() > 4) throw UsageError("at most four movies play together");
    std::vector<bool> mirrored(movies.size(), false);
    for (const auto& m : mirrors) {
        const double n = parseNumber(m, "--mirror");
        if (n != static_cast<int>(n) || n < 1 || n > static_cast<double>(movies.size())) {
            throw UsageError("--mirror must be a movie number from 1 to " + std::to_string(movies.size()));
        }
        mirrored[static_cast<std::size_t>(n) - 1] = true;
    }

    std::unique_ptr<QCoreApplication> app;
    static int qtArgc = 1;
    static char qtName[] = "ostrel";
    static char* qtArgv[] = {qtName, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);

    for (const auto& path : movies) {
        const auto asset = MediaAsset::open(path);
        if (!asset->isReadable()) throw JobError("cannot open " + path + ": " + asset->errorText());
        if (!asset->isPlayable() || asset->hasProtectedContent() || !asset->firstVideoTrack()) {
            throw JobError("cannot play the picture of " + path);
        }
        // A picture must decode at all: a player whose decoder never opens would otherwise only show up
        // as nothing shown, after the wait for the first picture.
        {
            std::string why;
            VideoOutputOptions small;
            small.width = 64;
            VideoFrame first;
            auto reader = MediaVideoReader::open(path, small, &why);
            if (!reader || !reader->readFrame(first))
                throw JobError("cannot play the picture of " + path +
                               (why.empty() ? ": no picture decodes" : ": " + why));
        }
    }
    // Devices: the main sound to the one asked for; the others play nowhere (they are never heard).
    std::string deviceNote, deviceError;
    {
        std::string note, error;
        if (!makeAudioDevice(audio, &note, &error)) throw UsageError("--audio: " + error);
        std::error_code ec;
        const std::string folder = std::filesystem::path(audio).parent_path().string();
        if (recording && !std::filesystem::is_directory(folder, ec)) throw JobError("--audio: no folder at " + folder);
    }
    const auto origin = std::chrono::steady_clock::now();
    PlayWindow window(origin);
    window.until = until;
    ZAVController session;
    session.setListener(&window);
    ZAVSessionAudio devices;
    devices.mainSound = [audio, &deviceNote](std::string* note, std::string* error) {
        auto d = makeAudioDevice(audio, note, error);
        if (note && !note->empty()) deviceNote = *note;
        return d;
    };
    // The movie's own sound of backward passes: to the same device; a recording mixes both streams into its one
    // file, as a sound device would play them.
    devices.movieSound = [audio]() -> std::unique_ptr<AudioDevice> { return makeAudioDevice(audio, nullptr, nullptr); };
    session.setAudio(std::move(devices));

    // The items, every one from its own beginning, on a timeline as long as the shortest.
    ZAVContents& contents = session.contents();
    contents.setStartTimeInterval(std::nullopt);
    if (session.openSynchronizedFileList(movies, {}, false) != ZAVContents::kContentsBuilt) {
        throw JobError("cannot play the movies given");
    }
    contents.setMainMovieContentIndex(0);
    contents.setMainSoundContentIndex(0);
    const double common = contents.minDuration();
    if (!(common > 0)) throw JobError("the movies have no length");
    const double start = from.value_or(0);
    if (start < 0 || start >= common)
        throw UsageError("--from must lie within the timeline (0 to " + std::to_string(common) + " s)");
    if (until && (*until <= start || *until > common + 1e-9)) {
        throw UsageError("--until must lie after --from and within the timeline");
    }
    buildSegments(session.timeline(), specs);
    for (std::size_t i = 0; i < movies.size(); ++i) {
        contents.itemList()[i]->setIsReverse(mirrored[i]);
        window.startTimes.push_back(contents.itemList()[i]->startTime());
    }
    // Proxies: the ones in the cache are used from the start, the others are made in the background and
    // taken up by their players as each is done (the session's maker, as in the window).
    if (proxyMode == "auto") {
        ZAVSessionProxies proxies;
        proxies.enabled = true;
        session.setProxies(proxies);
    }
    session.initMovieLayoutForContentNumber(static_cast<int>(movies.size()));
    auto& sinks = window.sinks;
    const int count = session.playerCount();

    // The event loop sleeps between events (the players' notifications, the seek timers) and looks at `done`
    // every few milliseconds; a loop of processEvents calls would spin and take a core from the decoders.
    auto runUntil = [&](const std::function<bool()>& done, double seconds) {
        if (done()) return true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done() || std::chrono::steady_clock::now() >= limit) loop.quit();
        });
        check.start(5);
        loop.exec();
        return done();
    };
    // Every picture a player has counted as shown has reached its sink (a picture is counted before it is
    // converted and handed over, so a wait on the count alone can take one in flight for the next).
    auto settled = [&] {
        for (int i = 0; i < count && i < static_cast<int>(sinks.size()); ++i) {
            if (sinks[static_cast<std::size_t>(i)]->count() < session.player(i)->pictureStats().shown) return false;
        }
        return true;
    };
    // Every movie open and its first picture on show.
    auto allShown = [&] {
        for (int i = 0; i < count; ++i) {
            ZAVPlayer* p = session.player(i);
            if (!p->failed() && !(p->movie() && p->movie()->stats().shown > 0)) return false;
        }
        return settled();
    };
    if (!runUntil(allShown, 60)) throw JobError("the movies did not open in time");
    for (int i = 0; i < count; ++i) {
        if (session.player(i)->failed()) throw JobError("cannot play " + movies[static_cast<std::size_t>(i)]);
    }
    // The proxies already made take over before play starts (each switch shows the same picture again).
    if (const ZAVProxyMaker* proxies = session.proxyMaker()) {
        runUntil(
            [&] {
                if (!proxies->lookupDone()) return false;
                const auto statuses = proxies->statuses();
                for (int i = 0; i < count && i < static_cast<int>(statuses.size()); ++i) {
                    const ZAVPreviewReport& r = session.player(i)->previewReport();
                    if (statuses[static_cast<std::size_t>(i)].state == ZAVProxyStatus::State::Ready &&
                        !r.playingProxy && r.proxy != ZAVPreviewReport::Proxy::Failed) {
                        return false;
                    }
                    // The switch's own picture on show, so it is not taken for the start seek's.
                    const ZAVPlayer* p = session.player(i);
                    if (r.playingProxy && !(p->movie() && p->movie()->stats().shown > 0)) return false;
                }
                return settled();
            },
            30);
    }
    // The picture of the start seek on show in every sink (counted from here: a proxy's switch shows one too).
    std::vector<std::size_t> shownBefore;
    for (auto& s : sinks) shownBefore.push_back(s->count());
    session.seekToTime(start);
    runUntil(
        [&] {
            for (std::size_t i = 0; i < sinks.size(); ++i) {
                if (sinks[i]->count() <= shownBefore[i]) return false;
            }
            return settled();
        },
        10);
    for (auto& s : sinks) s->clear();
    std::vector<PlayerMovieStats> before;
    for (int i = 0; i < count; ++i) before.push_back(session.player(i)->pictureStats());

    const auto playStart = std::chrono::steady_clock::now();
    const double playOffset = std::chrono::duration<double>(playStart - origin).count();
    session.play();
    std::vector<std::unique_ptr<QTimer>> timers;
    for (const auto& s : seeks) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&session, t = s.timelineSeconds] { session.seekToTime(t); });
        timer->start(static_cast<int>(std::lround(s.wallSeconds * 1000)));
        timers.push_back(std::move(timer));
    }
    // Generous: the edited timeline's own length, slowed by the slowest pass, plus the timed seeks.
    double latestSeek = 0;
    for (const auto& s : seeks) latestSeek = std::max(latestSeek, s.wallSeconds);
    const double limit = latestSeek + 4 * session.timeline().getCurrentDuration() + 30;
    const bool done = runUntil([&] { return window.finished; }, limit);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - playStart).count();
    session.pause();
    if (!done)
        throw JobError("playback did not reach its end within " + std::to_string(static_cast<int>(limit)) + " s");

    std::uint64_t shown = 0, dropped = 0;
    double maxLate = 0;
    std::ostringstream tsv;
    tsv.setf(std::ios::fixed);
    tsv.precision(6);
    for (int i = 0; i < count; ++i) {
        const auto stats = session.player(i)->pictureStats();
        dropped += stats.dropped - before[i].dropped;
        maxLate = std::max(maxLate, stats.maxLateSeconds);
        for (const auto& f : sinks[static_cast<std::size_t>(i)]->frames()) {
            if (f.wallSeconds < playOffset || f.wallSeconds > window.endWall) continue;
            ++shown;
            if (framesPath)
                tsv << (f.wallSeconds - playOffset) << '\t' << i << '\t' << f.sourceSeconds << '\t' << f.tag << '\n';
        }
    }
    Json fromProxy = Json::array();
    std::vector<std::string> tooSlow;
    for (int i = 0; i < count; ++i) {
        const ZAVPreviewReport& r = session.player(i)->previewReport();
        fromProxy.push(r.playingProxy);
        if (r.sourceTooSlow) tooSlow.push_back(movies[static_cast<std::size_t>(i)]);
    }
    // Closing the players finishes the sound recording; a heard movie without sound leaves none.
    if (recording && count > 0 && !session.player(0)->audioPlayer())
        deviceNote = "nothing was recorded to " + audio + ": the heard movie " + movies.front() + " has no sound";
    for (int i = 0; i < count; ++i) {
        ZAVPlayer* p = session.player(i);
        if (p->audioPlayer() && !p->audioPlayer()->DisposeQueue(true)) {
            deviceError = p->audioPlayer()->DeviceError();
        }
    }
    session.closePlayers();
    if (!deviceError.empty()) throw JobError("the sound could not be recorded: " + deviceError);
    if (framesPath) noteWhereItWent(*framesPath, writeOutputFile(*framesPath, tsv.str()));
    if (!deviceNote.empty()) std::fprintf(stderr, "ostrel: %s\n", deviceNote.c_str());
    // What the window says beside such a movie.
    for (const auto& m : tooSlow) {
        std::fprintf(stderr,
                     "ostrel: note: %s cannot be decoded in real time here; its pictures were dropped to keep time%s\n",
                     m.c_str(),
                     proxyMode == "auto" ? " (its proxy was not ready yet)" : " (--proxy auto plays it from a proxy)");
    }

    std::printf("%s\n", Json::object()
                            .set("shown", static_cast<long long>(shown))
                            .set("dropped", static_cast<long long>(dropped))
                            .set("maxLateMs", maxLate * 1000.0)
                            .set("wallSeconds", wall)
                            .set("timelineSeconds", window.lastTimeline)
                            .set("playedFromProxy", fromProxy)
                            .dump()
                            .c_str());
    return 0;
}

}  // namespace ostrel
