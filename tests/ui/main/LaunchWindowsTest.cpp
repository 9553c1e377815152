// The open flow's extraction window as the delegate shows it: the progress the extraction reports on its
// own thread reaches the window on the main thread, in order with the session's other hand-overs.
#include "app/soundmatching/extraction/ZAVConvertWaveSoundController.h"
#include "app/ui/launch/ZAVLaunchProgressWindow.h"
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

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
