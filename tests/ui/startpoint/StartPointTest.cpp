#include "app/content/ZAVContents.h"
#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"
#include "app/timeline/ZAVSlowObject.h"
#include "app/timeline/ZAVVideoMeterModel.h"
#include "app/ui/startpoint/ZAVAdjustController.h"
#include "app/ui/startpoint/ZAVAdjustSelect.h"
#include "app/ui/startpoint/ZAVStartPointRun.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/demo/DemoFootage.h"
#include "tests/ui/AccessibleNames.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct RowRecorder : ZAVAdjustSelectDelegate {
    std::vector<int> rows;
    void startAdjustcall(int row) override { rows.push_back(row); }
};

// Opens the two movies of 30 s and 95.5 s as the content model.
ZAVContents& openThirtyAndNinetyFive() {
    auto& contents = ZAVContents::getInstance();
    {
        fixtures::MovieSpec a, b;
        a.seconds = 30;
        b.seconds = 95.5;
        a.width = b.width = 64;
        a.height = b.height = 48;
        a.fps = b.fps = "10";
        b.toneHz = 660;
        EXPECT_EQ(
            contents.initContentList({fixtures::makeMovie(a).string(), fixtures::makeMovie(b).string()}, {"", ""}),
            ZAVContents::kContentsBuilt);
    }
    return contents;
}

TEST(AdjustSelect, SearchWidthByRowAndTheWholeLength) {
    EXPECT_EQ(ZAVAdjustSelect::optionForRow(0, 95.5f).searchWidthSeconds, 0.0f);
    EXPECT_FALSE(ZAVAdjustSelect::optionForRow(0, 95.5f).bringForward);
    EXPECT_EQ(ZAVAdjustSelect::optionForRow(1, 95.5f).searchWidthSeconds, 60.0f);
    EXPECT_EQ(ZAVAdjustSelect::optionForRow(2, 95.5f).searchWidthSeconds, 300.0f);
    EXPECT_TRUE(ZAVAdjustSelect::optionForRow(2, 95.5f).bringForward);
    auto& contents = openThirtyAndNinetyFive();
    const float longest = ZAVStartPointRun::longestAssetDuration(contents);
    EXPECT_NEAR(longest, 95.5f, 0.05f);
    EXPECT_EQ(ZAVAdjustSelect::optionForRow(3, longest).searchWidthSeconds, longest);
}

// Cancel after choosing another row: the next showing has the row of the last run (1 before any).
// Start remembers its row; closing by the window's own control leaves the row as it was left.
TEST(AdjustSelect, RowOfTheLastRunIsRemembered) {
    RowRecorder recorder;
    ZAVAdjustSelect dialog;
    dialog.setDelegate(&recorder);
    EXPECT_EQ(dialog.selectedRow(), 1);
    EXPECT_TRUE(accessiblenames::namedOnce(&dialog));
    dialog.show();
    dialog.rowButton(3)->click();
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.selectedRow(), 1);
    EXPECT_TRUE(recorder.rows.empty());
    dialog.show();
    dialog.rowButton(2)->click();
    dialog.startButton()->click();
    EXPECT_EQ(recorder.rows, std::vector<int>{2});
    EXPECT_EQ(ZAVAdjustSelect::lastRowSelected(), 2);
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    dialog.rowButton(0)->click();
    dialog.close();
    EXPECT_EQ(dialog.selectedRow(), 0);
    dialog.show();
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.selectedRow(), 2);
}

TEST(AdjustController, PercentText) {
    ZAVAdjustController window;
    window.showMatchingSoundProgress();
    EXPECT_TRUE(window.percentAdjusting()->text().isEmpty());
    window.updateProgress(0.427f);
    EXPECT_EQ(window.percentAdjusting()->text(), QStringLiteral("42%"));
    window.updateProgress(1.7f);
    EXPECT_EQ(window.percentAdjusting()->text(), QStringLiteral("100%"));
    EXPECT_EQ(window.progressBar()->value(), window.progressBar()->maximum());
    // The percentage is read out under a name of its own, apart from the bar's.
    EXPECT_TRUE(accessiblenames::namedOnce(&window, {window.percentAdjusting()}));
    window.closeWithoutAsking();
}

// Row 0: no matching; 0 % straight to 100 %, the window closes and nothing is offset.
TEST(StartPointRun, RowZeroGoesStraightToTheEnd) {
    SoundMatchingGenerator generator([](SoundMatchingGenerator::Stream, const std::string&) {});
    ZAVStartPointRun run(generator);
    run.closeDelayMs = 50;
    int applied = 0;
    std::optional<std::vector<float>> got{std::vector<float>{9}};
    bool forward = true;
    ASSERT_TRUE(run.start(0, {"a.wav", "b.wav"}, 30, [&](auto offsets, bool f) {
        ++applied;
        got = offsets;
        forward = f;
    }));
    ASSERT_TRUE(run.progressWindow());
    QPointer<ZAVAdjustController> window = run.progressWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied == 1; }, 20000));
    EXPECT_FALSE(got.has_value());
    EXPECT_FALSE(forward);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_FALSE(run.isRunning());
    // Fewer than two movies: nothing starts.
    EXPECT_FALSE(run.start(1, {"a.wav"}, 30, nullptr));
}

// An extraction step that runs until it is told to stop (or 15 s pass), reporting progress.
SoundMatchingGenerator::Extraction slowExtraction(std::atomic<bool>* stopped) {
    return
        [stopped](const std::vector<std::string>& files, int, const SoundMatchingGenerator::ProgressHandler& progress,
                  std::string* error) -> std::optional<std::vector<std::string>> {
            for (int i = 0; i < 750; ++i) {
                bool stop = false;
                progress(&stop, float(i) / 1000.0f);
                if (stop) {
                    stopped->store(true);
                    if (error) *error = "stopped";
                    return std::nullopt;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return files;
        };
}

// Answers the cancel confirmation with the button titled `answer` as soon as it shows.
void answerConfirmation(ZAVAdjustController* window, const QString& answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [window, answer, timer] {
        if (!window || !window->cancelAlert()) return;
        for (auto* b : window->cancelAlert()->buttons())
            if (b->text() == answer) b->click();
        timer->deleteLater();
    });
    timer->start(20);
}

// "No" keeps the window and the run going; "Yes" closes it and the run never completes.
TEST(StartPointRun, CancelWithNoThenYes) {
    std::atomic<bool> stopped{false};
    SoundMatchingGenerator generator([](SoundMatchingGenerator::Stream, const std::string&) {});
    generator.setExtraction(slowExtraction(&stopped));
    ZAVStartPointRun run(generator);
    run.closeDelayMs = 50;
    int applied = 0;
    ASSERT_TRUE(run.start(1, {"a.wav", "b.wav"}, 30, [&](auto, bool) { ++applied; }));
    QPointer<ZAVAdjustController> window = run.progressWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->percentAdjusting()->text().isEmpty(); }, 5000));

    answerConfirmation(window, QStringLiteral("No"));
    window->cancelButton()->click();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isCancelled());
    EXPECT_TRUE(run.isRunning());
    const int before = window->progressBar()->value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window && window->progressBar()->value() > before; }, 5000));

    answerConfirmation(window, QStringLiteral("Yes"));
    window->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    generator.waitUntilIdle();
    QTest::qWait(100);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(run.isRunning());
}

// Applying new start points: a segment starting past the new common duration is removed, one
// ending past it is cut back to it; the play head returns to 0.
TEST(StartPointRun, SegmentsRemovedOrShortened) {
    auto& contents = openThirtyAndNinetyFive();
    ZAVVideoMeterModel timeline;
    timeline.initWithMovieDuration(95.5);
    auto& list = timeline.slowRegions();
    list.push_back(std::make_shared<ZAVSlowObject>(5.0, 8.0, 0.5f, "x 1/2", false));
    list.push_back(std::make_shared<ZAVSlowObject>(26.0, 40.0, 0.5f, "x 1/2", false));
    list.push_back(std::make_shared<ZAVSlowObject>(50.0, 60.0, 2.0f, "x 2", false));
    timeline.setCurrentTime(20);
    contents.setStartTimeInterval(std::vector<float>{2.5f});
    ZAVStartPointRun::adjustStartPoint(contents, timeline, true);
    const double common = contents.minDuration();
    EXPECT_LE(common, 30.0);
    EXPECT_GT(common, 26.0);
    EXPECT_DOUBLE_EQ(timeline.duration(), common);
    EXPECT_EQ(timeline.currentTime(), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(list[0]->endSlowTime(), 8.0);
    EXPECT_DOUBLE_EQ(list[1]->startSlowTime(), 26.0);
    EXPECT_DOUBLE_EQ(list[1]->endSlowTime(), common);
    // Movie 1 heard the common sound 2.5 s earlier: movie 0 starts 2.5 s in.
    EXPECT_NEAR(contents.itemList()[0]->startTime(), 2.5, 1e-6);
    EXPECT_EQ(contents.itemList()[1]->startTime(), 0);
    EXPECT_NEAR(common, 27.5, 0.05);
}

// The first-minute row on the demo footage (camera A began 2.5 s before camera B): the run finds
// the lead, and applying it starts camera A 2.5 s in and camera B at its beginning.
TEST(StartPointRun, FirstMinuteRowFindsTheDemoFootagesLead) {
    const demo::Footage footage = demo::footage();
    SoundMatchingGenerator generator([](SoundMatchingGenerator::Stream, const std::string&) {});
    generator.setExtraction(SoundMatchingExtraction::wavStreamExtraction());
    ZAVStartPointRun run(generator);
    run.closeDelayMs = 50;
    std::optional<std::optional<std::vector<float>>> got;
    ASSERT_TRUE(
        run.start(1, {footage.cameraA.string(), footage.cameraB.string()}, 27.5f, [&](auto offsets, bool forward) {
            got = offsets;
            EXPECT_TRUE(forward);
        }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 120000));
    EXPECT_FLOAT_EQ(run.lastSearchWidth(), 60.0f);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value());
    ASSERT_EQ((*got)->size(), 1u);
    EXPECT_NEAR((**got)[0], demo::kLeadSeconds, 0.1);

    auto& contents = ZAVContents::getInstance();
    ASSERT_EQ(contents.initContentList({footage.cameraA.string(), footage.cameraB.string()}, {"", ""}),
              ZAVContents::kContentsBuilt);
    contents.setStartTimeInterval(*got);
    ZAVVideoMeterModel timeline;
    ZAVStartPointRun::adjustStartPoint(contents, timeline, true);
    EXPECT_NEAR(contents.itemList()[0]->startTime(), demo::kLeadSeconds, 0.1);
    EXPECT_EQ(contents.itemList()[1]->startTime(), 0);
    EXPECT_NEAR(timeline.duration(), demo::kSceneSeconds - demo::kLeadSeconds, 0.2);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
