/*
 * Checks the flow that takes movie paths from launch arguments or an open call and turns them into
 * loaded contents, mostly by comparing the ordered list of window calls it makes. The flow works
 * on a worker and hands its closing part over to the thread that built RecordingWindows. A test
 * therefore starts the flow, calls runMainThreadUntilHandOvers to run that part, and only then
 * reads the events and ZAVContents. ZAVContents is one shared instance, so state can carry over
 * between tests unless it is reset. RecordingMatching replaces sound matching except in the two
 * tests that use ZAVSoundMatchingDriverPass itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "ContentTestSupport.h"
#include "app/CommonUtility.h"
#include "app/content/ZAVContents.h"
#include "app/content/ZAVOpenFlow.h"
#include "app/content/ZAVSoundMatchingDriverPass.h"
#include "app/soundmatching/extraction/ZAVConvertWaveSoundController.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/SpeechFixture.h"

namespace fs = std::filesystem;
using namespace contenttest;

namespace {

// Records every window call in order; the test thread plays the main thread.
class RecordingWindows : public ZAVOpenFlowDelegate {
  public:
    // A worker may still be on its way out of performOnMainThreadAndWait.
    ~RecordingWindows() override {
        // The count drops to zero under the mutex once the worker has seen its done flag, so the
        // mutex and the condition variable are not destroyed while a worker sleeps on them. A
        // queued piece must have been run before the object goes, or this wait does not end.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ == 0; });
    }

    // On the main thread the work runs at once. From any other thread it is queued, and the caller
    // blocks until runMainThreadUntilHandOvers has run it, so code after this call can rely on the
    // work being finished in both cases.
    void performOnMainThreadAndWait(const std::function<void()>& work) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool onMain = std::this_thread::get_id() == mainThread_;
        // Uses record and not log because the mutex is already held here, and log would lock it a
        // second time.
        record(onMain ? "hand-over on the main thread" : "hand-over from a worker");
        if (onMain) {
            // The work calls back into methods such as log that take the mutex, so it must be
            // released before the work runs.
            lock.unlock();
            work();
            return;
        }
        bool done = false;
        // The lambda refers to work and done in this stack frame. That is valid because the frame
        // stays until done is true, and setting done is the last thing the lambda does with it.
        queue_.push_back([&] {
            work();
            // Setting the flag under the mutex means the worker cannot miss the wake-up between
            // testing done and going to sleep.
            std::lock_guard<std::mutex> doneLock(mutex_);
            done = true;
            changed_.notify_all();
        });
        // Counted before the wait and under the same lock, so the destructor sees this worker from
        // the moment its piece is queued.
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
        --waiting_;
        changed_.notify_all();
    }

    // Runs handed-over work on this thread until `count` pieces have run.
    void runMainThreadUntilHandOvers(int count) {
        // The count is a running total over the life of the object, because ran_ is not reset.
        // After a call with 1, a second flow on the same windows needs a call with 2, which runs
        // one more piece.
        std::unique_lock<std::mutex> lock(mutex_);
        while (ran_ < count) {
            // A safety net against a flow that never finishes, not a speed check.
            ASSERT_TRUE(changed_.wait_for(lock, std::chrono::minutes(3), [&] { return !queue_.empty(); }))
                << "the flow never handed over";
            // The piece is moved out of the queue before the lock is released, so a worker may
            // append to the queue while it runs.
            auto work = std::move(queue_.front());
            queue_.pop_front();
            // The piece locks the mutex itself, both through the window calls it makes and to set
            // its done flag, so holding it here would deadlock.
            lock.unlock();
            work();
            lock.lock();
            ++ran_;
        }
    }

    void checkVAQServiceAvailable() override { log("check service"); }
    void showAlert(const ZAVAlertText& alert) override {
        // The whole alert is kept for checks on its texts, while the event carries only the key,
        // which tests can compare exactly.
        alerts.push_back(alert);
        log("alert " + alert.informativeKey);
    }
    void terminateApplication() override { log("terminate"); }
    void showExtractionWindow(ZAVConvertWaveSoundController& controller) override {
        // The number of files becomes part of the event, so two movies give "show extraction 2"
        // and a wrong count fails the comparison of the event lists.
        log("show extraction " + std::to_string(controller.listFiles().size()));
    }
    void closeExtractionWindow() override { log("close extraction"); }
    void showMatchingSoundProgress() override { log("show matching"); }
    void updateMatchingSoundProgress(double fraction) override {
        // Fractions are kept apart from the events, so the expected event list does not depend on
        // how many progress steps are reported.
        std::lock_guard<std::mutex> lock(mutex_);
        matchingProgress.push_back(fraction);
    }
    void closeMatchingSoundProgress() override { log("close matching"); }
    void bringMainWindowForward() override { log("main window forward"); }
    void setTimelineDuration(float seconds) override {
        // The largest float is the mark for a timeline without a limit, and the exact comparison
        // is right because the value is passed on unchanged. Any other duration is logged simply
        // as "timeline", with its value kept in timelineDurations.
        log(seconds == std::numeric_limits<float>::max() ? "timeline unclipped" : "timeline");
        // log has released the mutex by now, so it can be taken again for the second list.
        std::lock_guard<std::mutex> lock(mutex_);
        timelineDurations.push_back(seconds);
    }
    void readGPSPositions() override { log("read GPS"); }
    void showGPSPositions() override { log("show GPS"); }
    void refreshOverlays() override { log("refresh overlays"); }
    void initMovieLayoutForContentNumber(int count) override { log("layout " + std::to_string(count)); }

    std::vector<std::string> events() {
        // Returns a copy made under the lock, so the caller can walk it while other threads go on
        // logging.
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool hasEvent(const std::string& name) {
        auto all = events();
        return std::find(all.begin(), all.end(), name) != all.end();
    }

    std::vector<ZAVAlertText> alerts;
    std::vector<double> matchingProgress;
    std::vector<float> timelineDurations;

  private:
    // For callers that do not hold the mutex; record is for those that do.
    void log(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        record(event);
    }
    // The caller must hold mutex_.
    void record(const std::string& event) { events_.push_back(event); }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::string> events_;
    // Set when the object is built, so the object must be built on the thread that later calls
    // runMainThreadUntilHandOvers.
    std::thread::id mainThread_ = std::this_thread::get_id();
    // Pieces run since construction, compared with the total passed to
    // runMainThreadUntilHandOvers.
    int ran_ = 0;
    // Workers now inside the waiting part of performOnMainThreadAndWait.
    int waiting_ = 0;
};

// Stands in for the sound-matching driver: answers on the calling (worker) thread as the driver does.
class RecordingMatching : public ZAVSoundMatchingPass {
  public:
    // Reports three progress values and then completes, all before returning, so completion has
    // already run when the caller gets control back.
    void synchronizeTimeInList(const std::vector<std::string>& movies, double searchTimeSeconds, Progress progress,
                               Completion completion) override {
        calls.push_back({movies, searchTimeSeconds});
        for (float p : {0.0f, 0.5f, 1.0f}) {
            // Starts as true so that the progress callback has to write false itself. A callback
            // that leaves the flag alone is noticed, and one such call is enough to turn
            // stopClearedEveryTime false for good.
            bool stop = true;
            progress(&stop, p);
            stopClearedEveryTime = stopClearedEveryTime && !stop;
        }
        completion(answer);
    }
    std::vector<std::pair<std::vector<std::string>, double>> calls;
    std::optional<std::vector<float>> answer;  // a search time of 0 finds nothing
    bool stopClearedEveryTime = true;
};

class OpenFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An earlier test may have stored offsets in the shared instance, and they would otherwise
        // still be there when this test reads start times. The loaded movies are not cleared here;
        // each test that reads them opens its own first.
        ZAVContents::getInstance().setStartTimeInterval(std::nullopt);
        ZAVContents::getInstance().setMainGPSContentIndex(0);
    }
    RecordingWindows windows;
    RecordingMatching matching;
};

// Callers pass 44100 and 48000, so extraction is run on both sample rates.
std::string soundMovie(double seconds, int rate) {
    fixtures::MovieSpec spec;
    spec.seconds = seconds;
    spec.width = 160;
    spec.height = 120;
    spec.audioRate = rate;
    return fixtures::makeMovie(spec).string();
}

// What the windows see of a launch with `movies` movies that opens the main window: the matching window
// comes only with two movies or more.
std::vector<std::string> launchEvents(int movies) {
    // With one movie the list has ten events. With two it has twelve: "show extraction 2" and
    // "layout 2" carry the count, "show matching" comes before the hand-over, and "close matching"
    // follows "close extraction".
    const std::string n = std::to_string(movies);
    const bool matching = movies > 1;
    std::vector<std::string> events = {"check service", "show extraction " + n};
    if (matching) events.push_back("show matching");
    for (const char* e : {"hand-over from a worker", "main window forward", "close extraction"}) events.push_back(e);
    if (matching) events.push_back("close matching");
    for (const char* e : {"timeline unclipped", "read GPS", "timeline", "refresh overlays"}) events.push_back(e);
    events.push_back("layout " + n);
    return events;
}

}  // namespace

// Pins how arguments are read. "--f" takes the next argument as a candidate whatever it looks
// like, and the walk goes on after that candidate. A candidate is kept only if it is an existing
// file, so a folder and a missing path both drop out. Order and duplicates are kept, and other
// arguments are skipped.
TEST(ZAVOpenFlowArguments, TheFWalk) {
    const std::string a = movieOfSeconds(1);
    const std::string b = movieOfSeconds(2);
    const std::string folder = fixtures::scratchDir("flow-args").string();
    // The scratch folder exists but nothing is written to this path, which separates the missing
    // case from the folder case.
    const std::string missing = folder + "/missing.mp4";
    struct {
        std::vector<std::string> args;
        std::vector<std::string> kept;
    } cases[] = {
        {{"OstrelUtility", "--f", a, "--f", b}, {a, b}},
        {{"OstrelUtility", "--f", b, "--f", a}, {b, a}},
        {{"OstrelUtility", "--f", a, "--f"}, {a}},  // "--f" last: nothing follows it
        {{"OstrelUtility", a, "--f", b}, {b}},      // no "--f" before a: ignored
        {{"OstrelUtility", "--f", folder, "--f", missing}, {}},
        {{"OstrelUtility", "--f", "--f", a}, {}},  // the second "--f" is the candidate; a is ignored
        {{"OstrelUtility", "--f", a, "-psn_0_1", "--f", a}, {a, a}},
        {{"OstrelUtility", "--F", a, "-f", b, "--f="}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZAVOpenFlow::moviePathsFromArguments(c.args), c.kept) << testing::PrintToString(c.args);
    }
}

TEST_F(OpenFlowTest, NoMovieShowsTheAlertAndQuits) {
    ZAVOpenFlow flow(windows, matching);
    const std::string folder = fixtures::scratchDir("flow-none").string();
    // The only "--f" candidate is a folder, and the real movie has no "--f" before it, so nothing
    // is kept. The call returns false with no hand-over, which is why the events can be read
    // straight away.
    EXPECT_FALSE(flow.applicationDidFinishLaunching({"OstrelUtility", "--f", folder, movieOfSeconds(1)}));
    EXPECT_EQ(windows.events(), (std::vector<std::string>{"check service", "alert SOME_MODULE_LOST_MSG", "terminate"}));
    ASSERT_EQ(windows.alerts.size(), 1u);
    const ZAVAlertText& alert = windows.alerts[0];
    EXPECT_EQ(alert.messageText, CommonUtility::getApplicationName());
    EXPECT_EQ(alert.buttonText, "OK");
    EXPECT_FALSE(alert.informativeText.empty());
    // The text shown has to differ from its key, so an alert that shows the bare key does not
    // pass.
    EXPECT_NE(alert.informativeText, "SOME_MODULE_LOST_MSG");
}

TEST_F(OpenFlowTest, OneMovieOpensWithoutTheMatchingWindow) {
    const std::string movie = soundMovie(2, 44100);
    ZAVOpenFlow flow(windows, matching);
    ASSERT_TRUE(flow.applicationDidFinishLaunching({"OstrelUtility", "--f", movie}));
    // The closing steps run inside this call, on this thread, so the event list is complete when
    // it returns.
    windows.runMainThreadUntilHandOvers(1);

    const std::vector<std::string> expected = launchEvents(1);
    EXPECT_EQ(windows.events(), expected);
    // One movie has nothing to be matched against, so the pass must not be called at all.
    EXPECT_TRUE(matching.calls.empty());
    ZAVContents& contents = ZAVContents::getInstance();
    ASSERT_EQ(contents.contentList(), std::vector<std::string>{movie});
    ASSERT_TRUE(contents.itemList()[0]->wavFile());
    const std::string wav = *contents.itemList()[0]->wavFile();
    EXPECT_TRUE(fs::exists(wav)) << wav;
    EXPECT_EQ(fs::path(wav).parent_path(), fs::path(ZAVConvertWaveSoundController::extractionFolder()));
    // The timeline is set twice: first to the largest float, so that nothing is clipped, then to
    // the shortest duration once the movie is loaded.
    ASSERT_EQ(windows.timelineDurations.size(), 2u);
    EXPECT_EQ(windows.timelineDurations[1], contents.minDuration());
    // The movie was made 2 seconds long; the tolerance leaves room for the encoded length to
    // differ slightly.
    EXPECT_NEAR(windows.timelineDurations[1], 2.0, 0.1);
}

TEST_F(OpenFlowTest, TwoMoviesRunTheMatchingPassWithWidthZeroAndStartAtZero) {
    const std::string a = soundMovie(2, 48000);
    const std::string b = movieOfSeconds(3);  // no sound: its WAV path is still handed on
    ZAVOpenFlow flow(windows, matching);
    ASSERT_TRUE(flow.applicationDidFinishLaunching({"OstrelUtility", "--f", a, "--f", b}));
    windows.runMainThreadUntilHandOvers(1);

    const std::vector<std::string> expected = launchEvents(2);
    EXPECT_EQ(windows.events(), expected);
    ASSERT_EQ(matching.calls.size(), 1u);
    EXPECT_EQ(matching.calls[0].first, (std::vector<std::string>{a, b}));
    // A launch passes a search time of 0, for which the pass finds no offsets.
    EXPECT_EQ(matching.calls[0].second, 0.0);
    EXPECT_TRUE(matching.stopClearedEveryTime);
    // These values are exact both as float and as double, so widening them leaves nothing to round
    // and plain equality is enough.
    EXPECT_EQ(windows.matchingProgress, (std::vector<double>{0.0, 0.5, 1.0}));

    ZAVContents& contents = ZAVContents::getInstance();
    // The pass answered with no offsets, so none are stored and each movie starts at 0.
    EXPECT_FALSE(contents.startTimeInterval());
    ASSERT_EQ(contents.itemList().size(), 2u);
    for (const auto& item : contents.itemList()) EXPECT_EQ(item->startTime(), 0);
    ASSERT_TRUE(contents.itemList()[0]->wavFile());
    // The second movie has a path but no sound, so only the first movie's WAV is checked for
    // existence.
    ASSERT_TRUE(contents.itemList()[1]->wavFile());
    EXPECT_TRUE(fs::exists(*contents.itemList()[0]->wavFile()));
}

TEST_F(OpenFlowTest, LaunchWithTheSharedDriverStartsEveryMovieAtZero) {
    // A list left from an earlier match must be replaced by the launch pass's answer (nothing at width 0).
    ZAVContents::getInstance().setStartTimeInterval(std::vector<float>{1.0f, 2.0f});
    const std::string a = soundMovie(2, 48000), b = soundMovie(3, 44100), c = movieOfSeconds(3);
    // The driver pass replaces the fixture's recording double, so this covers the launch together
    // with the matching code.
    ZAVSoundMatchingDriverPass driver;
    ZAVOpenFlow flow(windows, driver);
    ASSERT_TRUE(flow.applicationDidFinishLaunching({"OstrelUtility", "--f", a, "--f", b, "--f", c}));
    windows.runMainThreadUntilHandOvers(1);
    const std::vector<std::string> expected = launchEvents(3);
    EXPECT_EQ(windows.events(), expected);
    ZAVContents& contents = ZAVContents::getInstance();
    EXPECT_FALSE(contents.startTimeInterval());
    ASSERT_EQ(contents.itemList().size(), 3u);
    for (const auto& item : contents.itemList()) {
        EXPECT_EQ(item->startTime(), 0);
        // The movies last 2, 3 and 3 seconds, and each of them gets the shortest length, 2
        // seconds, for sound matching.
        EXPECT_EQ(item->durationSoundMatching(), contents.minDuration());
    }
    EXPECT_NEAR(contents.minDuration(), 2.0, 0.1);
    // Width 0 extracts nothing more: only the launch's own file per movie is there (the silent one's empty).
    std::vector<fs::path> wavs;
    for (const auto& entry : fs::directory_iterator(ZAVConvertWaveSoundController::extractionFolder())) {
        wavs.push_back(entry.path());
    }
    EXPECT_EQ(wavs.size(), 3u);
}

TEST(ZAVSoundMatchingDriverPass, AWidthMatchesMoviesThroughTheSharedExtractor) {
    // The same paragraph of speech, the second movie's starting 1.0 s later.
    fixtures::MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    // Both movies are 20 seconds long, and spec is reused so that only the audio source differs
    // between them.
    spec.seconds = 20;
    spec.audioSource = speech::paragraph().string();
    const std::string first = fixtures::makeMovie(spec).string();
    spec.audioSource = speech::derived(speech::paragraph(), "pad-1.0", {}, {"pad", "1.0"}).string();
    const std::string later = fixtures::makeMovie(spec).string();

    ZAVSoundMatchingDriverPass driver;
    // The promise lets the test wait for the answer whether completion runs inside the call or
    // later on another thread.
    std::promise<std::optional<std::vector<float>>> done;
    auto answer = done.get_future();
    std::vector<float> progress;
    driver.synchronizeTimeInList(
        {first, later}, 60.0, [&progress](bool*, float value) { progress.push_back(value); },
        [&done](std::optional<std::vector<float>> offsets) { done.set_value(std::move(offsets)); });
    const auto offsets = answer.get();
    ASSERT_TRUE(offsets);
    // Two movies give one offset, since one number is enough to place the pair against each other.
    ASSERT_EQ(offsets->size(), 1u);
    // The sound comes one second later in the second movie, which gives a negative offset. One
    // block is 256 / 8000 = 0.032 s, so values from about -1.032 to -0.968 pass.
    EXPECT_NEAR((*offsets)[0], -1.0f, 256.0f / 8000.0f);  // within one matching block
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(OpenFlowTest, MatchingOffsetsAreStoredAndApplied) {
    // One positive offset for two movies moves the start of the first to 0.5 and leaves the second
    // at 0.
    matching.answer = std::vector<float>{0.5f};
    const std::string a = movieOfSeconds(3);
    const std::string b = movieOfSeconds(2);
    ZAVOpenFlow flow(windows, matching);
    flow.openContentList({a, b});
    windows.runMainThreadUntilHandOvers(1);
    ZAVContents& contents = ZAVContents::getInstance();
    ASSERT_TRUE(contents.startTimeInterval());
    EXPECT_NEAR(contents.itemList()[0]->startTime(), 0.5, 1e-6);
    EXPECT_EQ(contents.itemList()[1]->startTime(), 0);
    ASSERT_FALSE(windows.timelineDurations.empty());
    // The first movie has 3 - 0.5 = 2.5 seconds left after its start and the second has 2, so the
    // timeline ends up at the shorter, 2 seconds.
    EXPECT_NEAR(windows.timelineDurations.back(), 2.0, 1e-5);
}

TEST_F(OpenFlowTest, UnsupportedMoviesStopTheOpenWithTheirAlert) {
    const std::string good = movieOfSeconds(1);
    const std::string bad = notAMovie();
    const std::string locked = encryptedMovie();
    // One unsupported movie of two gives the ONE alert, and two unsupported movies give the BOTH
    // alert. An encrypted movie counts as unsupported just like a file that is no movie.
    struct {
        std::vector<std::string> movies;
        std::string key;
    } cases[] = {
        {{good, bad}, "alert ONE_CONTENT_NO_SUPPORT_MSG"},
        {{locked, bad}, "alert BOTH_CONTENT_NO_SUPPORT_MSG"},
    };
    for (const auto& c : cases) {
        // Each case needs its own doubles, because events and the hand-over total add up over the
        // life of RecordingWindows.
        RecordingWindows w;
        RecordingMatching m;
        ZAVOpenFlow flow(w, m);
        flow.openContentList(c.movies);
        w.runMainThreadUntilHandOvers(1);
        const auto events = w.events();
        SCOPED_TRACE(c.key);
        ASSERT_FALSE(events.empty());
        // The alert has to be the last event: the steps that normally follow, such as reading GPS
        // and laying out the movies, must not run after it.
        EXPECT_EQ(events.back(), c.key);
        EXPECT_FALSE(w.hasEvent("read GPS"));
        EXPECT_FALSE(w.hasEvent("layout 2"));
        ASSERT_EQ(w.alerts.size(), 1u);
        EXPECT_EQ(w.alerts[0].messageText, CommonUtility::getApplicationName());
        EXPECT_EQ(w.alerts[0].buttonText, "OK");
        // The model holds the movies; the caller only stopped.
        EXPECT_EQ(ZAVContents::getInstance().contentList(), c.movies);
    }
}

TEST_F(OpenFlowTest, MissingPathsAreDroppedAndAnEmptyListChangesNothing) {
    const std::string kept = movieOfSeconds(1);
    const std::string folder = fixtures::scratchDir("flow-drop").string();
    ZAVOpenFlow flow(windows, matching);
    // The folder and the missing file go, and the one movie left opens as a single movie, without
    // a matching pass.
    flow.openContentList({folder, kept, folder + "/none.mp4"});
    windows.runMainThreadUntilHandOvers(1);
    EXPECT_EQ(ZAVContents::getInstance().contentList(), std::vector<std::string>{kept});
    EXPECT_TRUE(matching.calls.empty());

    // Nothing left (as after a cancelled panel): the open movie stays and no window appears.
    const auto before = windows.events().size();
    // With nothing left to open no work is handed over, so the event count can be compared at once
    // without running the main thread.
    flow.openContentList({folder, folder + "/none.mp4"});
    flow.openContentList({});
    EXPECT_EQ(windows.events().size(), before);
    EXPECT_EQ(ZAVContents::getInstance().contentList(), std::vector<std::string>{kept});
}

TEST_F(OpenFlowTest, ReopeningReplacesTheMovies) {
    const std::string first = movieOfSeconds(1);
    const std::string a = movieOfSeconds(2), b = movieOfSeconds(3);
    ZAVOpenFlow flow(windows, matching);
    flow.openContentList({first});
    windows.runMainThreadUntilHandOvers(1);
    flow.openContentList({a, b});
    // The total is 2 because the first open already used one hand-over; passing 1 would return at
    // once, before the second open has finished.
    windows.runMainThreadUntilHandOvers(2);
    EXPECT_EQ(ZAVContents::getInstance().contentList(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(ZAVContents::getInstance().itemList().size(), 2u);
    EXPECT_EQ(windows.events().back(), "layout 2");
}

TEST(ZAVOpenFlowQuit, RemovesConvertedTempFiles) {
    const std::string tmp = CommonUtility::temporaryDirectory();
    ASSERT_FALSE(tmp.empty());
    const fs::path converted = fs::path(tmp) / "Converted_TempFiles";
    // Lies beside the converted folder in the same temporary directory and must survive, which
    // shows that the removal is limited to that one folder.
    const fs::path neighbour = fs::path(tmp) / "OstrelExtractAudio-keep";
    fs::create_directories(converted / "inner");
    fs::create_directories(neighbour);
    // One file sits in a subfolder and one at the top, so the removal has to work through the
    // whole tree.
    fixtures::writeFileAtomically(converted / "inner" / "a.wav", {1, 2, 3});
    fixtures::writeFileAtomically(converted / "b.wav", {4});

    EXPECT_TRUE(ZAVOpenFlow::applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_FALSE(fs::exists(converted));
    EXPECT_TRUE(fs::exists(neighbour));
    // Nothing to remove: still yes.
    EXPECT_TRUE(ZAVOpenFlow::applicationShouldTerminateAfterLastWindowClosed());
}
