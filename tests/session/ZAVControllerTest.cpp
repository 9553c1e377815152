// The main controller headless, on real movies whose pictures carry their frame number: the transport and
// its delayed restart, the end of playback, volume and mute, the slow-piece buttons, the players starting
// on the main sound's clock, the key table and the export's inputs, refusals and result table. Each wait
// runs the Qt event loop until something has happened, with a generous upper bound, never against a clock.
#include "app/session/ZAVController.h"
#include "app/CommonUtility.h"
#include "app/audio/WavFile.h"
#include "app/content/ZAVContents.h"
#include "app/export/ZAVExportResult.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/AudioOutput.h"
#include "app/platform/RecordingPlayerSink.h"
#include "app/session/ZAVKeyRouting.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "tests/fixtures/EventLoop.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/platform/audio/PulseServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Before any test runs: the user's own support folder (and the host's hand-over file in it) and temporary
// folder stay untouched; the tool run by a test inherits both.
const bool kPrivateFolders = [] {
    const fs::path home = fixtures::scratchDir("session-home");
    setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    setenv("TMPDIR", (home / "tmp").c_str(), 1);
    fs::create_directories(home / "tmp");
    return true;
}();

using fixtures::runFor;
using fixtures::runUntil;
QCoreApplication& app() { return fixtures::eventLoopApp(); }

// A sound device whose pulled sound takes half a second to be heard, as a PulseAudio sink's buffer does.
class LaggingAudioDevice : public PacedAudioDevice {
  public:
    LaggingAudioDevice() : PacedAudioDevice(AudioPacing::SteadyClock) {}
    std::uint64_t latencyFrames() override { return 24000; }
};

// What the window would be told, and where the pictures go.
struct Window : ZAVControllerListener {
    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RecordingPlayerSink>> sinks;
    std::vector<bool> playingReports;
    int ends = 0;
    std::optional<bool> addEnabled;
    std::string elapsed, duration;
    std::vector<int> progress;
    std::optional<ZAVExportOutcome> finished;
    std::optional<int> opened;
    std::vector<std::string> alerts;
    int themeSteps = 0;
    bool modal = false;

    ZAVPlayerOutput playerOutput(int index) override {
        while (static_cast<int>(sinks.size()) <= index) sinks.push_back(std::make_unique<RecordingPlayerSink>(origin));
        return {sinks[static_cast<std::size_t>(index)].get(), 160, 90};
    }
    void playingStatusChanged(bool playing) override { playingReports.push_back(playing); }
    void playbackDidEnd() override { ++ends; }
    void segmentAddButtonsEnabled(bool enabled) override { addEnabled = enabled; }
    void elapsedTextChanged(const std::string& t) override { elapsed = t; }
    void durationTextChanged(const std::string& t) override { duration = t; }
    void exportProgress(int p) override { progress.push_back(p); }
    void exportFinished(const ZAVExportOutcome& o) override { finished = o; }
    void selectNextTheme() override { ++themeSteps; }
    void selectPreviousTheme() override { --themeSteps; }
    bool isModalWindowVisible() const override { return modal; }
    void openFinished(int result) override { opened = result; }
    void showAlert(const ZAVAlertText& alert) override { alerts.push_back(alert.informativeKey); }
};

// Sound devices that keep time without a sound server.
ZAVSessionAudio pacedAudio() {
    ZAVSessionAudio audio;
    audio.mainSound = [](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
        return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    };
    audio.movieSound = [] { return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock); };
    return audio;
}

// The window's own open (extraction, matching with two or more, model, players), to its end or an alert.
bool openAsTheWindowDoes(ZAVController& session, Window& window, const std::vector<std::string>& movies) {
    session.setListener(&window);
    session.setAudio(pacedAudio());
    session.openContentList(movies);
    return runUntil([&] { return window.opened.has_value() || !window.alerts.empty(); }, 120) &&
           window.opened == ZAVContents::kContentsBuilt;
}

// The first moment (sink wall time) a picture past `after` seconds of its movie was shown.
std::optional<double> firstWallPast(const RecordingPlayerSink& sink, double after) {
    for (const auto& f : sink.frames()) {
        if (f.sourceSeconds > after) return f.wallSeconds;
    }
    return std::nullopt;
}

struct Rig {
    Window window;
    ZAVController session;
    std::vector<std::string> movies;

    explicit Rig(int count, AQPlayer::DeviceFactory mainSound = {}, double seconds = 3.0) {
        app();
        const fs::path movie = fixtures::makeNumberedMovie(seconds);
        movies.assign(static_cast<std::size_t>(count), movie.string());
        session.setListener(&window);
        ZAVSessionAudio audio = pacedAudio();
        if (mainSound) audio.mainSound = std::move(mainSound);
        session.setAudio(std::move(audio));
        ZAVContents::getInstance().setStartTimeInterval(std::nullopt);
        EXPECT_EQ(session.openSynchronizedFileList(movies, {}, false), 0);
        ZAVContents::getInstance().setMainMovieContentIndex(0);
        ZAVContents::getInstance().setMainSoundContentIndex(0);
        session.initMovieLayoutForContentNumber(count);
        EXPECT_TRUE(runUntil([&] {
            for (int i = 0; i < session.playerCount(); ++i) {
                auto* p = session.player(i);
                if (!p->failed() && !(p->movie() && p->movie()->stats().shown > 0)) return false;
            }
            return true;
        }));
    }
    ~Rig() { session.closePlayers(); }
};

}  // namespace

TEST(SessionKeys, RoutingTable) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        ZAVKeyAction action;
        bool passOn;
    };
    const Qt::KeyboardModifiers none;
    const auto shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
    const Case cases[] = {
        {Qt::Key_Down, none, ZAVKeyAction::ThemeNext, false},
        {Qt::Key_Down, ctrl | shift, ZAVKeyAction::ThemeNext, false},
        {Qt::Key_Up, alt, ZAVKeyAction::ThemePrevious, false},
        {Qt::Key_Right, ctrl | shift, ZAVKeyAction::OutPointRight, true},
        {Qt::Key_Left, ctrl | shift, ZAVKeyAction::OutPointLeft, true},
        {Qt::Key_Right, ctrl, ZAVKeyAction::InPointRight, true},
        {Qt::Key_Left, ctrl | alt, ZAVKeyAction::InPointLeft, true},
        {Qt::Key_Right, none, ZAVKeyAction::SegmentRight, true},
        {Qt::Key_Right, shift, ZAVKeyAction::SegmentRight, true},  // Shift alone is plain Right
        {Qt::Key_Left, Qt::KeypadModifier, ZAVKeyAction::SegmentLeft, true},
        {Qt::Key_Space, none, ZAVKeyAction::None, true},
        {Qt::Key_A, ctrl, ZAVKeyAction::None, true},
    };
    for (const Case& c : cases) {
        const ZAVKeyRoute r = ZAVKeyRouting::routeKeyDown(c.key, c.mods);
        EXPECT_EQ(r.action, c.action) << std::hex << c.key << " " << c.mods.toInt();
        EXPECT_EQ(r.passOn, c.passOn) << std::hex << c.key;
    }
}

TEST(SessionExport, ResultTable) {
    using R = ZAVExportResult;
    // The numbers `ostrel export` prints in its error line.
    const std::vector<std::pair<R, int>> printed = {
        {R::Success, 0}, {R::GeneralError, 2}, {R::CannotWrite, 3}, {R::DiskFull, 4}, {R::SourceLost, 5}};
    for (const auto& [result, number] : printed) EXPECT_EQ(static_cast<int>(result), number);
    EXPECT_EQ(ZAVExportResults::messageFor(R::Success, 1).key, "SAVE_COMPLETE_TARGET_01");
    EXPECT_EQ(ZAVExportResults::messageFor(R::Success, 2).key, "SAVE_COMPLETE_TARGET_02");
    EXPECT_EQ(ZAVExportResults::messageFor(R::Success, 2).titleKey, "SAVE_COMPLETE");
    EXPECT_EQ(ZAVExportResults::messageFor(R::GeneralError).key, "CONVERT_GENERAL_ERR");
    EXPECT_EQ(ZAVExportResults::messageFor(R::CannotWrite).key, "CONVERT_CANNOT_WRITE_ERR");
    EXPECT_EQ(ZAVExportResults::messageFor(R::DiskFull).key, "CONVERT_DISK_FULL_ERR");
    EXPECT_EQ(ZAVExportResults::messageFor(R::SourceLost).key, "SOME_MODULE_LOST_MSG");
    EXPECT_TRUE(ZAVExportResults::messageFor(R::SourceLost).takesFileName);
}

// Two movies: play starts both, the end of the main movie stops both and puts everything back at 0.
TEST(SessionTransport, PlayStartsBothAndTheEndReturnsToZero) {
    Rig rig(2);
    ZAVController& s = rig.session;
    ASSERT_EQ(s.playerCount(), 2);
    EXPECT_FALSE(s.isPlayingMovie());
    s.clickPlaybackButton();
    ASSERT_FALSE(rig.window.playingReports.empty());
    EXPECT_TRUE(rig.window.playingReports.back());
    ASSERT_TRUE(runUntil([&] { return s.player(0)->isPlayingMovie() && s.player(1)->isPlayingMovie(); }, 10));
    EXPECT_TRUE(s.isPlayingMovie());
    ASSERT_TRUE(runUntil([&] { return rig.window.ends > 0; }, 30));
    EXPECT_FALSE(s.isPlayingMovie());
    EXPECT_FALSE(s.player(0)->isPlayingMovie());
    EXPECT_FALSE(s.player(1)->isPlayingMovie());
    EXPECT_FALSE(rig.window.playingReports.back());
    EXPECT_DOUBLE_EQ(s.timeline().currentTime(), 0.0);
    EXPECT_EQ(rig.window.elapsed, "00:00:00");
    // Played through once: the pictures of both movies came near the end.
    EXPECT_TRUE(firstWallPast(*rig.window.sinks[0], 2.5));
    EXPECT_TRUE(firstWallPast(*rig.window.sinks[1], 2.5));
}

// A screen change while playing pauses and restarts after the delay; while stopped it does nothing.
TEST(SessionTransport, ScreenChangeRestartsAfterTheDelay) {
    Rig rig(1, {}, 4.0);
    ZAVController& s = rig.session;
    s.windowDidChangeScreen();
    EXPECT_FALSE(s.checkDelay());
    runFor(1.0);
    EXPECT_FALSE(s.isPlayingMovie());

    s.play();
    ASSERT_TRUE(runUntil([&] { return s.isPlayingMovie(); }, 10));
    s.windowDidChangeScreen();
    EXPECT_FALSE(s.isPlayingMovie());
    EXPECT_TRUE(s.checkDelay());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return s.isPlayingMovie(); }, 10));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 0.7);
    EXPECT_FALSE(s.checkDelay());
    // Only the controller's own play and pause happened (a play and a pause within one turn of the event
    // loop included): no report reached the button.
    EXPECT_TRUE(rig.window.playingReports.empty());
    s.pause();
}

// The slider unmutes and sets every player; the sound button toggles mute on every player.
TEST(SessionSound, SliderUnmutesAndReachesEveryPlayer) {
    Rig rig(2);
    ZAVController& s = rig.session;
    s.soundOnOffClicked();
    EXPECT_TRUE(s.isMute());
    EXPECT_TRUE(s.player(0)->isMute() && s.player(1)->isMute());
    s.volumeSliderDidChange(0.4f);
    EXPECT_FALSE(s.isMute());
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(s.player(i)->isMute());
        EXPECT_FLOAT_EQ(s.player(i)->volume(), i == 0 ? 0.4f : 0.0f) << i;  // only the main sound is heard
    }
    EXPECT_FLOAT_EQ(s.volume(), 0.4f);
}

// A picture of a slow piece disables the add buttons, the next normal one enables them; the labels follow
// the segments; arrow keys move the selected segment.
TEST(SessionSegments, SlowPieceButtonsLabelsAndKeys) {
    Rig rig(1);
    ZAVController& s = rig.session;
    ZAVSegmentArgument::buildList(s.timeline(), {"slow:1.0-1.5:0.5"});
    s.segmentsChanged();
    EXPECT_EQ(rig.window.duration, "00:00:04");  // 3 s + 0.5 s extra, rounded to whole seconds
    s.seekToTime(1.2);
    ASSERT_TRUE(rig.window.addEnabled.has_value());
    EXPECT_FALSE(*rig.window.addEnabled);
    s.seekToTime(0.5);
    EXPECT_TRUE(*rig.window.addEnabled);

    // The segment is the selection: Right moves it one frame later, Ctrl+Right its in point only.
    ASSERT_TRUE(s.timeline().currentSlowObject());
    const double start = s.timeline().currentSlowObject()->startSlowTime();
    const double end = s.timeline().currentSlowObject()->endSlowTime();
    EXPECT_TRUE(s.keyDown(Qt::Key_Right, {}));
    EXPECT_NEAR(s.timeline().currentSlowObject()->startSlowTime(), start + ZAVSegmentCommands::kFrame, 1e-6);
    EXPECT_NEAR(s.timeline().currentSlowObject()->endSlowTime(), end + ZAVSegmentCommands::kFrame, 1e-6);
    EXPECT_TRUE(s.keyDown(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_NEAR(s.timeline().currentSlowObject()->startSlowTime(), start + 2 * ZAVSegmentCommands::kFrame, 1e-6);
    EXPECT_NEAR(s.timeline().currentSlowObject()->endSlowTime(), end + ZAVSegmentCommands::kFrame, 1e-6);
    // Down goes to the theme list, never on; not while a modal window is up.
    EXPECT_FALSE(s.keyDown(Qt::Key_Down, {}));
    EXPECT_EQ(rig.window.themeSteps, 1);
    rig.window.modal = true;
    EXPECT_FALSE(s.keyDown(Qt::Key_Up, {}));
    EXPECT_EQ(rig.window.themeSteps, 1);
}

// A segment given as an argument is added (which seeks every player into it at its default length) and
// then given its end: the paused players take the piece of its real length, so that play runs the whole
// figure in every movie and the movies stay together.
TEST(SessionSegments, AnArgumentsSegmentReachesThePausedPlayersWhole) {
    Rig rig(2);
    ZAVController& s = rig.session;
    ZAVSegmentArgument::buildList(s.timeline(), {"reverse:0.5-2.8"});
    s.segmentsChanged();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(s.player(i)->movie()->hasPiece());
        EXPECT_NEAR(s.player(i)->movie()->pieceDurationSeconds(), 2.3, 0.011) << "player " << i;
    }
    for (auto& sink : rig.window.sinks) sink->clear();
    s.play();
    // The forward pass of the figure (tag 1) reaches the segment's end in both movies before turning back.
    auto turned = [&](int i) {
        for (const auto& f : rig.window.sinks[static_cast<std::size_t>(i)]->frames())
            if (f.tag == 2) return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return turned(0) && turned(1); }, 20));
    s.pause();
    for (int i = 0; i < 2; ++i) {
        double lastForward = 0;
        for (const auto& f : rig.window.sinks[static_cast<std::size_t>(i)]->frames())
            if (f.tag == 1) lastForward = std::max(lastForward, f.sourceSeconds);
        EXPECT_GT(lastForward, 2.7) << "player " << i;
    }
}

// The main sound takes half a second to reach the device: its picture waits for it, and so must the other
// movie's, or the two run apart by that much.
TEST(SessionTransport, OthersStartOnTheMainSoundsClock) {
    Rig rig(2, [](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
        return std::make_unique<LaggingAudioDevice>();
    });
    ZAVController& s = rig.session;
    for (auto& sink : rig.window.sinks) sink->clear();
    s.play();
    EXPECT_TRUE(s.isPlayingMovie());  // the second one is asked to play, waiting for the sound
    ASSERT_TRUE(runUntil(
        [&] { return firstWallPast(*rig.window.sinks[0], 1.0) && firstWallPast(*rig.window.sinks[1], 1.0); }, 20));
    s.pause();
    const double main = *firstWallPast(*rig.window.sinks[0], 0.2);
    const double other = *firstWallPast(*rig.window.sinks[1], 0.2);
    // Without the wait the other movie is 0.5 s ahead; a loaded machine may make either a little late.
    EXPECT_GT(other, main - 0.15) << "main " << main << " other " << other;
    EXPECT_LT(other, main + 0.3) << "main " << main << " other " << other;  // nor lags far behind it
}

// The export's inputs come from the open model and the timeline; a layout that does not fit is refused
// before any work with the layouts that do; a destination that cannot be written gives its own result.
TEST(SessionExport, InputsRefusalsAndAnUnwritableFolder) {
    Rig rig(2);
    ZAVController& s = rig.session;
    ZAVSegmentArgument::buildList(s.timeline(), {"slow:1.0-1.5:0.5"});
    std::string why;
    ZAVExportChoices choices;
    choices.layout = 5;
    EXPECT_EQ(s.prepareExport(choices, &why), nullptr);
    EXPECT_NE(why.find("layout 5 does not fit 2 movies"), std::string::npos) << why;
    EXPECT_NE(why.find("0, 1 or 2"), std::string::npos) << why;

    choices.layout = 1;
    auto job = s.prepareExport(choices, &why);
    ASSERT_NE(job, nullptr) << why;
    const auto& e = job->controller();
    EXPECT_EQ(e.layout, 1);
    ASSERT_EQ(e.items.size(), 2u);
    EXPECT_NEAR(e.minDuration, 3.0, 0.05);
    EXPECT_EQ(e.listSlowObject.size(), 1u);
    EXPECT_EQ(e.items[0].durationSoundMatching, e.minDuration);

    const fs::path locked = fixtures::scratchDir("session-export-locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    choices.outputFolder = locked.string();
    ASSERT_TRUE(s.startExport(choices, &why)) << why;
    EXPECT_TRUE(s.isExporting());
    ASSERT_TRUE(runUntil([&] { return rig.window.finished.has_value(); }, 60));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_FALSE(s.isExporting());
    // The folder's permissions do not hold for root.
    if (::geteuid() != 0) {
        EXPECT_EQ(rig.window.finished->result, ZAVExportResult::CannotWrite);
        EXPECT_EQ(rig.window.finished->message.key, "CONVERT_CANNOT_WRITE_ERR");
        EXPECT_TRUE(fs::is_empty(locked));
    }
}

TEST(SessionOpen, OneMovieAlwaysExportsInLayoutTwo) {
    Rig rig(1);
    std::string why;
    ZAVExportChoices choices;
    choices.layout = 6;
    auto job = rig.session.prepareExport(choices, &why);
    ASSERT_NE(job, nullptr) << why;
    EXPECT_EQ(job->layout(), 2);
}

// An open whose list holds no usable file (missing, or a folder) changes nothing: the movies on show stay,
// with their players.
TEST(SessionOpen, AListWithNoUsableFileKeepsTheCurrentMovies) {
    Rig rig(1);
    const std::string folder = fixtures::scratchDir("session-open-nothing").string();
    const std::string missing = folder + "/no-such-movie.mp4";
    ZAVPlayer* const shown = rig.session.player(0);
    const auto items = rig.session.contents().itemList();
    rig.window.opened.reset();  // the rig's own open
    for (const auto& list : {std::vector<std::string>{missing}, std::vector<std::string>{folder},
                             std::vector<std::string>{missing, folder}}) {
        SCOPED_TRACE(list.size());
        rig.session.openContentList(list);
        runFor(0.2);
        ASSERT_EQ(rig.session.playerCount(), 1);
        EXPECT_EQ(rig.session.player(0), shown);
        EXPECT_EQ(rig.session.contents().itemList(), items);
        EXPECT_FALSE(rig.window.opened.has_value());
        EXPECT_TRUE(rig.window.alerts.empty());
    }
}

// A start point the sound matching puts past its movie's end is played (and exported) from 0, as the
// content model says; the tool used to keep it and find no overlap.
TEST(SessionOpen, AStartPointPastTheMoviesEndIsResetToZero) {
    app();
    const std::string movie = fixtures::makeNumberedMovie(3.0).string();
    ZAVController session;
    ZAVContents::getInstance().setStartTimeInterval(std::vector<float>{100.0f});
    ASSERT_EQ(session.openSynchronizedFileList({movie, movie}, {}, false), 0);
    ZAVContents::getInstance().setStartTimeInterval(std::nullopt);
    std::string why;
    auto job = session.prepareExport({}, &why);
    ASSERT_NE(job, nullptr) << why;
    for (const auto& item : job->controller().items) EXPECT_EQ(item.startTime, 0.0);
    EXPECT_NEAR(job->controller().minDuration, 3.0, 0.05);
}

// The window's export: it runs on a worker, its progress and its end reach the listener on the main
// thread, never going back; a cancel ends it as cancelled with nothing left in the folder.
TEST(SessionExport, ProgressAndTheEndArriveOnTheMainThreadAndACancelLeavesNothing) {
    struct MainThreadWindow : Window {
        bool offMainThread = false;
        void exportProgress(int p) override {
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            Window::exportProgress(p);
        }
        void exportFinished(const ZAVExportOutcome& o) override {
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            Window::exportFinished(o);
        }
    };
    app();
    fixtures::MovieSpec spec;
    spec.seconds = 1.0;
    spec.extraName = "session-export";
    const fs::path movie = fixtures::makeMovie(spec);
    const fs::path sound = fixtures::makeWav({1.0, 48000, 2, "pcm_s16le", 440.0, false, "session-export"});
    MainThreadWindow window;
    ZAVController session;
    session.setListener(&window);
    ZAVContents::getInstance().setStartTimeInterval(std::nullopt);
    ASSERT_EQ(session.openSynchronizedFileList({movie.string()}, {sound.string()}, false), 0);
    ZAVContents::getInstance().setMainSoundContentIndex(0);
    const fs::path out = fixtures::scratchDir("session-export-out");
    ZAVExportChoices choices;
    choices.exportSetting = 2;
    choices.x264Preset = "ultrafast";
    choices.outputFolder = out.string();
    std::string why;
    ASSERT_TRUE(session.startExport(choices, &why)) << why;
    EXPECT_FALSE(session.startExport(choices, &why));  // one at a time
    ASSERT_TRUE(runUntil([&] { return window.finished.has_value(); }, 120));
    EXPECT_FALSE(window.offMainThread);
    ASSERT_EQ(window.finished->result, ZAVExportResult::Success) << window.finished->errorText;
    EXPECT_TRUE(fs::exists(window.finished->outputFilePath));
    EXPECT_EQ(window.finished->message.key, "SAVE_COMPLETE_TARGET_01");
    EXPECT_EQ(window.finished->messageArgument, fs::path(window.finished->outputFilePath).filename().string());
    ASSERT_FALSE(window.progress.empty());
    EXPECT_TRUE(std::is_sorted(window.progress.begin(), window.progress.end()));
    EXPECT_LE(window.progress.back(), 100);

    const fs::path cancelled = fixtures::scratchDir("session-export-cancel");
    choices.outputFolder = cancelled.string();
    window.finished.reset();
    ASSERT_TRUE(session.startExport(choices, &why)) << why;
    session.cancelExport();
    ASSERT_TRUE(runUntil([&] { return window.finished.has_value(); }, 120));
    EXPECT_TRUE(window.finished->cancelled);
    EXPECT_EQ(window.finished->result, ZAVExportResult::GeneralError);
    EXPECT_EQ(window.finished->message.key, "CONVERT_GENERAL_ERR");
    EXPECT_TRUE(fs::is_empty(cancelled));
}

// The window's open keeps an empty sound file for a movie without sound; its export still succeeds, as long
// as the movies, with silence when the heard movie has no sound and the other movie's sound when it is heard.
TEST(SessionExport, TheWindowsExportOfAMovieWithoutSound) {
    app();
    fixtures::MovieSpec spec;
    spec.seconds = 2;
    spec.width = 160;
    spec.height = 120;
    const std::string sounded = fixtures::makeMovie(spec).string();
    spec.audio = false;
    const std::string soundless = fixtures::makeMovie(spec).string();
    struct {
        const char* name;
        std::vector<std::string> movies;
        int heard;
        bool silent;
    } cases[] = {
        {"alone", {soundless}, 0, true},
        {"the soundless one heard", {soundless, sounded}, 0, true},
        {"the other one heard", {soundless, sounded}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        ZAVController session;
        ASSERT_TRUE(openAsTheWindowDoes(session, window, c.movies)) << testing::PrintToString(window.alerts);
        ASSERT_EQ(fs::file_size(*session.contents().itemList()[0]->wavFile()), 0u);  // the launch's stand-in
        session.contents().setMainSoundContentIndex(c.heard);
        const fs::path out = fixtures::scratchDir("session-export-soundless");
        ZAVExportChoices choices;
        choices.exportSetting = 2;
        choices.x264Preset = "ultrafast";
        choices.outputFolder = out.string();
        std::string why;
        ASSERT_TRUE(session.startExport(choices, &why)) << why;
        ASSERT_TRUE(runUntil([&] { return window.finished.has_value(); }, 120));
        session.closePlayers();
        ASSERT_EQ(window.finished->result, ZAVExportResult::Success) << window.finished->errorText;
        const fs::path wav = out / "sound.wav";
        ASSERT_EQ(
            fixtures::run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", window.finished->outputFilePath,
                           "-vn", "-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le", wav.string()}),
            0);
        WavAudio sound;
        ASSERT_TRUE(readWavFile(wav.string(), sound));
        EXPECT_NEAR(sound.durationSeconds(), 2.0, 0.1);
        const double onset = fixtures::firstLoudSeconds(sound.samples16(), 2, 48000, 1000);
        if (c.silent) {
            EXPECT_EQ(onset, -1);
        } else {
            EXPECT_NEAR(onset, 0, 0.05);
        }
    }
}

// `ostrel export` leaves the host's hand-over file (the export folders it chose) for the window: the file is
// still there after the tool's run, and the window's open then takes it.
TEST(SessionOpen, AToolRunLeavesTheHostsHandOverForTheWindow) {
    app();
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.width = 160;
    spec.height = 120;
    const std::string movie = fixtures::makeMovie(spec).string();
    const fs::path chosen = fixtures::scratchDir("session-handover-chosen");
    const fs::path handOver = CommonUtility::getFoldersMultiViewFilePath();
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>QORFolderMultiViewKey</key><array><string>" +
                            chosen.string() + "</string></array></dict></plist>\n";
    fixtures::writeFileAtomically(handOver, std::vector<std::uint8_t>(xml.begin(), xml.end()));

    const fs::path out = fixtures::scratchDir("session-handover-tool");
    std::string printed;
    ASSERT_EQ(fixtures::run({OSTREL_TOOL, "export", "--f", movie, "--out", out.string(), "--setting", "2"}, &printed),
              0);
    EXPECT_EQ(fs::path(printed.substr(0, printed.find('\n'))).parent_path(), out);
    EXPECT_TRUE(fs::exists(handOver));

    Window window;
    ZAVController session;
    ASSERT_TRUE(openAsTheWindowDoes(session, window, {movie}));
    session.closePlayers();
    EXPECT_EQ(session.contents().itemList()[0]->exportDir(), chosen.string());
    EXPECT_FALSE(fs::exists(handOver));
}

// The same on a real sound server (a private PulseAudio with a null sink): the measured wait for the main
// sound is printed, and the other movie does not run ahead of it.
TEST(SessionTransportPulse, OthersStartWithTheMainSoundOnARealServer) {
    if (!pulsetest::haveProgram("pulseaudio"))
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup-deps.sh installs it)";
    pulsetest::Server server;
    ASSERT_TRUE(server.ready()) << "the private sound server did not start:\n" << server.log();
    Rig rig(2, [&](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
        return std::make_unique<PulseAudioDevice>(server.address(), pulsetest::Server::kSink);
    });
    ZAVController& s = rig.session;
    for (auto& sink : rig.window.sinks) sink->clear();
    const double asked = std::chrono::duration<double>(std::chrono::steady_clock::now() - rig.window.origin).count();
    s.play();
    // Which players play the moment play() returns: the main one alone while the others wait for it. Said on
    // a failure, it tells a gate never closed from one opened too early.
    const std::string started = std::string("right after play(): main ") +
                                (s.player(0)->isPlayingMovie() ? "playing" : "stopped") + ", other " +
                                (s.player(1)->isPlayingMovie() ? "playing" : "waiting");
    ASSERT_TRUE(runUntil(
        [&] { return firstWallPast(*rig.window.sinks[0], 1.0) && firstWallPast(*rig.window.sinks[1], 1.0); }, 20));
    s.pause();
    const double main = *firstWallPast(*rig.window.sinks[0], 0.2);
    const double other = *firstWallPast(*rig.window.sinks[1], 0.2);
    std::printf("main sound's picture moved %.3f s after play, the other movie's %.3f s\n", main - asked,
                other - asked);
    EXPECT_GT(other, main - 0.15) << "main " << main << " other " << other << "; " << started;
    EXPECT_LT(other, main + 0.3) << "main " << main << " other " << other << "; " << started;  // nor lags far behind
}

// The one hand-over: work from a worker runs on the main thread in the order posted, a waiting post
// returns once its work has run, and work still queued when the queue goes is dropped, never run.
TEST(SessionQueue, WorkersReachTheMainThreadInOrderAndNothingOutlivesTheQueue) {
    app();
    const QThread* main = QThread::currentThread();
    std::vector<int> order;
    bool offMain = false;
    {
        ZAVMainThreadQueue queue;
        EXPECT_TRUE(queue.isMainThread());
        bool waited = false;
        std::thread worker([&] {
            EXPECT_FALSE(queue.isMainThread());
            for (int i = 0; i < 50; ++i)
                queue.post([&, i] {
                    offMain |= QThread::currentThread() != main;
                    order.push_back(i);
                });
            queue.postAndWait([&] { waited = true; });
            EXPECT_TRUE(waited);
        });
        ASSERT_TRUE(runUntil([&] { return waited; }, 10));
        worker.join();
        EXPECT_EQ(order.size(), 50u);
        queue.post([&] { order.push_back(-1); });
    }
    runFor(0.05);
    EXPECT_FALSE(offMain);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}
