// ostrel play: the preview players in real time, headless. Pictures go to recording sinks, the main
// movie's sound to the device asked for; the run ends when the last part has played (or at --until).
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "Commands.h"
#include "app/platform/MediaVideoReader.h"
#include "FullSupport.h"
#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"
#include "app/content/ZAVPlayerItem.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/RecordingPlayerSink.h"
#include "app/timeline/ZAVRateList.h"
#include "app/timeline/ZAVSegmentSpec.h"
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

// What the main controller does for the players, reduced to what a headless run needs.
class PlayDriver : public ZAVPlayerDelegate {
public:
    std::vector<ZAVPlayer*> players;
    std::vector<double> startTimes;
    std::optional<double> until;
    double lastTimeline = 0;
    bool finished = false;
    std::string failure;

    void zavPlayerDidPlayToFrameAtTime(ZAVPlayer* p, double t, bool) override {
        if (players.empty() || p != players.front()) return;
        lastTimeline = t - startTimes.front();
        if (until && lastTimeline >= *until - 1e-9) finished = true;
    }
    void zavPlayerUpdatePlayingStatus(ZAVPlayer* p) override {
        // One player stopping by itself ends playback for all of them.
        if (!p->isPlayingMovie()) finished = true;
    }
};

// Fits the picture in 960 x 540, the size a movie gets in a two-movie window, keeping its aspect.
void displaySize(const MediaTrack& track, int& width, int& height) {
    width = track.naturalWidth;
    height = track.naturalHeight;
    if (width <= 0 || height <= 0) return;
    const double scale = std::min({1.0, 960.0 / width, 540.0 / height});
    width = std::max(2, static_cast<int>(std::lround(width * scale)) & ~1);
    height = std::max(2, static_cast<int>(std::lround(height * scale)) & ~1);
}

}  // namespace

int cmdPlay(Args& args) {
    const auto movies = args.options("f");
    const auto specs = args.options("segment");
    const auto from = args.number("from");
    const auto until = args.number("until");
    std::vector<TimedSeek> seeks;
    for (const auto& s : args.options("seek")) seeks.push_back(parseSeek(s));
    const std::string audio = args.option("audio").value_or("default");
    const auto framesPath = args.option("frames");
    const auto mirrors = args.options("mirror");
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

    // The items, every one from its own beginning, on a timeline as long as the shortest.
    std::vector<std::shared_ptr<ZAVPlayerItem>> items;
    double common = 0;
    for (const auto& path : movies) {
        auto item = ZAVPlayerItem::playerItemWithURL(path);
        const auto& asset = item->asset();
        if (!asset || !asset->isReadable()) {
            throw JobError("cannot open " + path + (asset ? ": " + asset->errorText() : std::string()));
        }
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
                throw JobError("cannot play the picture of " + path + (why.empty() ? ": no picture decodes" : ": " + why));
        }
        const double d = item->assetDurationSeconds();
        common = items.empty() ? d : std::min(common, d);
        items.push_back(item);
    }
    if (!(common > 0)) throw JobError("the movies have no length");
    for (auto& item : items) item->setDurationSoundMatching(common);
    const double start = from.value_or(0);
    if (start < 0 || start >= common) throw UsageError("--from must lie within the timeline (0 to " + std::to_string(common) + " s)");
    if (until && (*until <= start || *until > common + 1e-9)) {
        throw UsageError("--until must lie after --from and within the timeline");
    }

    ZAVVideoMeterModel timeline(ZAVRateList::forThisPlatform());
    timeline.initWithMovieDuration(common);
    buildSegments(timeline, specs);

    // Devices: the main sound to the one asked for; the others play nowhere (they are never heard).
    std::string deviceNote, deviceError;
    {
        std::string note, error;
        if (!makeAudioDevice(audio, &note, &error)) throw UsageError("--audio: " + error);
    }
    const auto origin = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RecordingPlayerSink>> sinks;
    std::vector<std::unique_ptr<ZAVPlayer>> players;
    PlayDriver driver;
    driver.until = until;
    const std::size_t budget = std::max<std::size_t>(std::size_t(96) << 20, (std::size_t(400) << 20) / items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        sinks.push_back(std::make_unique<RecordingPlayerSink>(origin));
        ZAVPlayerOptions options;
        options.sink = sinks.back().get();
        displaySize(*items[i]->asset()->firstVideoTrack(), options.picture.displayWidth, options.picture.displayHeight);
        options.picture.cacheBudgetBytes = budget;
        if (i == 0) {
            options.audioDevice = [audio, &deviceNote](std::string* note, std::string* error) {
                auto d = makeAudioDevice(audio, note, error);
                if (note && !note->empty()) deviceNote = *note;
                return d;
            };
            // The movie's own sound of backward passes: to the same kind of device; a recording keeps only
            // what the sound player sent, so then it plays nowhere.
            const bool recording = audio != "null" && audio != "default";
            options.movieSoundDevice = [audio, recording]() -> std::unique_ptr<AudioDevice> {
                if (recording) return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
                return makeAudioDevice(audio, nullptr, nullptr);
            };
        } else {
            options.audioDevice = [](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
                return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
            };
        }
        auto player = std::make_unique<ZAVPlayer>(options);
        // The controller's order (layout set-up).
        player->updateAudioPlayer(items[i]->url());
        player->setVolume(1.0f);
        player->setSlowObjectList(timeline.slowRegionLst());
        player->setIsMainSound(i == 0);
        player->setDelegate(&driver);
        player->playMovieWithPlayerItem(items[i]);
        player->updateVideoParts(timeline.slowRegions());
        player->setIsReverse(mirrored[i]);
        driver.players.push_back(player.get());
        driver.startTimes.push_back(items[i]->startTime());
        players.push_back(std::move(player));
    }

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
    // Every movie open and its first picture on show.
    if (!runUntil(
            [&] {
                return std::all_of(players.begin(), players.end(),
                                   [](const auto& p) { return p->failed() || (p->movie() && p->movie()->stats().shown > 0); });
            },
            60)) {
        throw JobError("the movies did not open in time");
    }
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (players[i]->failed()) throw JobError("cannot play " + movies[i]);
    }
    for (auto& p : players) p->seekToTime(start);
    runUntil([&] { return std::all_of(sinks.begin(), sinks.end(), [](const auto& s) { return s->count() > 1; }); }, 10);
    for (auto& s : sinks) s->clear();
    std::vector<PlayerMovieStats> before;
    for (auto& p : players) before.push_back(p->movie()->stats());

    const auto playStart = std::chrono::steady_clock::now();
    const double playOffset = std::chrono::duration<double>(playStart - origin).count();
    for (auto& p : players) {
        p->setRequestPlayPause(true);
        p->play();
    }
    std::vector<std::unique_ptr<QTimer>> timers;
    for (const auto& s : seeks) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&players, t = s.timelineSeconds] {
            for (auto& p : players) p->seekToTime(t);
        });
        timer->start(static_cast<int>(std::lround(s.wallSeconds * 1000)));
        timers.push_back(std::move(timer));
    }
    // Generous: the edited timeline's own length, slowed by the slowest pass, plus the timed seeks.
    double latestSeek = 0;
    for (const auto& s : seeks) latestSeek = std::max(latestSeek, s.wallSeconds);
    const double limit = latestSeek + 4 * timeline.getCurrentDuration() + 30;
    const bool done = runUntil([&] { return driver.finished; }, limit);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - playStart).count();
    for (auto& p : players) {
        p->setRequestPlayPause(true);
        p->pause();
    }
    if (!done) throw JobError("playback did not reach its end within " + std::to_string(static_cast<int>(limit)) + " s");

    std::uint64_t shown = 0, dropped = 0;
    double maxLate = 0;
    std::ostringstream tsv;
    tsv.setf(std::ios::fixed);
    tsv.precision(6);
    for (std::size_t i = 0; i < players.size(); ++i) {
        const auto stats = players[i]->movie()->stats();
        dropped += stats.dropped - before[i].dropped;
        maxLate = std::max(maxLate, stats.maxLateSeconds);
        for (const auto& f : sinks[i]->frames()) {
            if (f.wallSeconds < playOffset) continue;
            ++shown;
            if (framesPath) tsv << (f.wallSeconds - playOffset) << '\t' << i << '\t' << f.sourceSeconds << '\t' << f.tag << '\n';
        }
    }
    // Closing the players finishes the sound recording.
    for (auto& p : players) {
        if (p->audioPlayer() && !p->audioPlayer()->DisposeQueue(true)) {
            deviceError = p->audioPlayer()->DeviceError();
        }
    }
    players.clear();
    if (!deviceError.empty()) throw JobError("the sound could not be recorded: " + deviceError);
    if (framesPath) noteWhereItWent(*framesPath, writeOutputFile(*framesPath, tsv.str()));
    if (!deviceNote.empty()) std::fprintf(stderr, "ostrel: %s\n", deviceNote.c_str());

    std::printf("%s\n", Json::object()
                            .set("shown", static_cast<long long>(shown))
                            .set("dropped", static_cast<long long>(dropped))
                            .set("maxLateMs", maxLate * 1000.0)
                            .set("wallSeconds", wall)
                            .set("timelineSeconds", driver.lastTimeline)
                            .dump()
                            .c_str());
    return 0;
}

}  // namespace ostrel
