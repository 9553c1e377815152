/*
 * Tests importing a camera card through its window, and the menu entry that offers it. The first
 * test builds a demo card, imports it twice into one folder and checks the result, the summary
 * text and the files; the second import relies on what the first left behind. The file has its own
 * main because widgets need a QApplication that lives through all the tests.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>

#include <filesystem>

#include "app/VAQ/VAQHashGenerator.h"
#include "app/ui/import/ZAVCameraImportWindow.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/demo/DemoFootage.h"

namespace fs = std::filesystem;

TEST(CameraImportWindow, CopiesTheCardBehindItsProgressWindowAndSaysWhatItDid) {
    const fs::path root = fixtures::scratchDir("ui-import");
    const demo::Card card = demo::makeCard(demo::footage(), root / "card");
    const fs::path dest = root / "Movies";

    QWidget parent;
    ZAVCameraImportWindow window(&parent, {});
    // The progress window is up while the copy runs.
    bool sawProgress = false;
    QTimer probe;
    // The timer fires only while events are processed, so this runs inside importWithProgress(),
    // on the same thread; a plain bool is enough.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) sawProgress = true;
    });
    probe.start(1);
    const VAQImportResult result =
        window.importWithProgress(QString::fromStdString(card.card.string()), QString::fromStdString(dest.string()));
    probe.stop();
    EXPECT_TRUE(sawProgress);
    // The error is read only if the check fails, which is when there is one.
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.imported.size(), 2u);
    EXPECT_TRUE(result.imported[0].hasGPS);
    VAQHashGenerator::releaseInstance();
    EXPECT_TRUE(VAQHashGenerator::hasGPSTrackLog((dest / "SCENE_A.MP4").string()));
    EXPECT_EQ(ZAVCameraImportWindow::summary(result), "2 movie(s) imported, 1 with a GPS log.");

    // Imported again with a user's own file under a card movie's name: it is listed, not replaced.
    fs::remove(dest / "SCENE_B.MP4");
    fixtures::writeFileAtomically(dest / "SCENE_B.MP4", {1, 2, 3});
    const VAQImportResult again =
        window.importWithProgress(QString::fromStdString(card.card.string()), QString::fromStdString(dest.string()));
    // SCENE_A is still there from the first import and counts as imported; only the file that
    // differs is skipped.
    EXPECT_EQ(again.imported.size(), 1u);
    ASSERT_EQ(again.skipped.size(), 1u);
    EXPECT_NE(ZAVCameraImportWindow::summary(again).indexOf("1 file(s) were not imported"), -1);
    EXPECT_EQ(fs::file_size(dest / "SCENE_B.MP4"), 3u);
}

TEST(CameraImportWindow, TheFileMenuOffersItBesideOpen) {
    ZAVMainWindow window;
    installImportParts(window);
    const auto actions = window.menu(ZAVMainWindow::Menu::File)->actions();
    const auto open = actions.indexOf(window.openAction());
    ASSERT_GE(open, 0);
    // Makes sure an entry follows Open before it is looked up.
    ASSERT_GT(actions.size(), open + 1);
    EXPECT_EQ(actions[open + 1]->text(), "&Import from Camera…");
}

int main(int argc, char** argv) {
    // Both variables must be set before QApplication is constructed. A platform chosen by the
    // caller is kept, but the scale is always forced to 1.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
