// The open flow's windows and the quit as the delegate runs them: the progress the extraction reports on
// its own thread reaches the window on the main thread, in order with the session's other hand-overs; the
// quit removes the converted sound files and nothing beside them.
#include "app/CommonUtility.h"
#include "app/soundmatching/extraction/ZAVConvertWaveSoundController.h"
#include "app/ui/launch/ZAVLaunchProgressWindow.h"
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

ZAVLaunchProgressWindow* extractionWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<ZAVLaunchProgressWindow*>(w);
        if (window && window->isVisible() && window->kind() == ZAVLaunchProgressWindow::Kind::Extraction) return window;
    }
    return nullptr;
}

}  // namespace

TEST(LaunchWindows, ExtractionProgressFromItsThreadReachesTheWindowInOrder) {
    ZAVMainWindow window;
    ZAVAppDelegate delegate(window);
    ZAVConvertWaveSoundController extraction({"/nowhere/a.mp4"});
    delegate.showExtractionWindow(extraction);
    ZAVLaunchProgressWindow* shown = extractionWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shownFraction(), 0.0);

    // What the window showed when each marker the worker posted after a value ran on the main thread.
    std::vector<double> seen;
    std::thread worker([&] {
        for (double percent : {25.0, 50.0, 100.0}) {
            extraction.updateProgress(percent);
            delegate.mainController().mainThread().post([&] { seen.push_back(shown->shownFraction()); });
        }
    });
    worker.join();
    EXPECT_EQ(shown->shownFraction(), 0.0) << "a widget changed on the worker thread";
    const QDeadlineTimer deadline(10000);
    while (seen.size() < 3 && !deadline.hasExpired()) QTest::qWait(10);
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 1.0}));
    delegate.closeExtractionWindow();
}

TEST(LaunchWindows, TheQuitRemovesTheConvertedFilesAndNothingBeside) {
    namespace fs = std::filesystem;
    // A private temporary folder for this test only.
    std::optional<std::string> oldTmp;
    if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
    setenv("TMPDIR", fixtures::scratchDir("ui_quit_tmp").c_str(), 1);
    const std::string tmp = CommonUtility::temporaryDirectory();
    ASSERT_FALSE(tmp.empty());
    const fs::path converted = fs::path(tmp) / "Converted_TempFiles";
    const fs::path neighbour = fs::path(tmp) / "OstrelExtractAudio";
    fs::create_directories(converted / "inner");
    fs::create_directories(neighbour);
    fixtures::writeFileAtomically(converted / "inner" / "a.wav", {1, 2, 3});
    fixtures::writeFileAtomically(neighbour / "b.wav", {4});
    {
        ZAVMainWindow window;
        ZAVAppDelegate delegate(window);
        delegate.applicationWillTerminate();
        EXPECT_FALSE(fs::exists(converted));
        EXPECT_TRUE(fs::exists(neighbour / "b.wav"));
        delegate.applicationWillTerminate();  // nothing left to remove
    }
    if (oldTmp)
        setenv("TMPDIR", oldTmp->c_str(), 1);
    else
        unsetenv("TMPDIR");
}
