// Every window of the launch and the export drawn as a person sees it: each must draw its texts (not an
// empty frame). With OSTREL_SCREENSHOT_DIR set, the pictures are also written there (docs/screenshots).
#include "app/ui/common/ZAVUiText.h"
#include "app/ui/export/ZAVExportProgressWindow.h"
#include "app/ui/launch/ZAVAlerts.h"
#include "app/ui/launch/ZAVLaunchProgressWindow.h"
#include "app/ui/launch/ZAVOpenPanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Distinct colours in the picture: a window that draws its texts and controls has many.
int colourCount(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return seen.size();
}

void keep(QWidget& window, const char* name) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    EXPECT_GT(colourCount(picture), 12) << name;
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        picture.save(dir + QStringLiteral("/%1.png").arg(QString::fromLatin1(name)));
    }
}

// The application's own alert, as ZAVAlerts shows it.
void alert(const char* name, const QString& informative) {
    const auto box = ZAVAlerts::makeWarning(nullptr, informative, ZAVUiText::text("OK_BTN"));
    keep(*box, name);
}

}  // namespace

TEST(WindowPictures, LaunchWindowsAndAlerts) {
    ZAVLaunchProgressWindow extraction(ZAVLaunchProgressWindow::Kind::Extraction);
    extraction.updateProgress(0.42);
    keep(extraction, "launch-extraction-progress");
    ZAVLaunchProgressWindow matching(ZAVLaunchProgressWindow::Kind::SoundMatching);
    matching.updateProgress(0.7);
    keep(matching, "launch-sound-matching-progress");
    EXPECT_DOUBLE_EQ(matching.shownFraction(), 0.7);

    alert("alert-no-movie", ZAVUiText::text("SOME_MODULE_LOST_MSG"));
    alert("alert-one-movie-not-supported", ZAVUiText::text("ONE_CONTENT_NO_SUPPORT_MSG"));
    alert("alert-both-movies-not-supported", ZAVUiText::text("BOTH_CONTENT_NO_SUPPORT_MSG"));
    alert("alert-export-disk-full", ZAVUiText::text("CONVERT_DISK_FULL_ERR"));
    alert("alert-export-cannot-write", ZAVUiText::text("CONVERT_CANNOT_WRITE_ERR"));
    alert("alert-export-failed", ZAVUiText::text("CONVERT_GENERAL_ERR"));
    alert("alert-before-export", ZAVUiText::text("REQUIRE_TIME_MSG"));
}

TEST(WindowPictures, ExportProgressAndOpenPanel) {
    ZAVExportProgressWindow progress;
    progress.setSavingDstStr(ZAVUiText::text("FILE_TARGET_01") + QStringLiteral("harbour-walk-A.mp4"));
    progress.setProgress(63);
    keep(progress, "export-progress-window");

    // A folder of a day's recordings (empty files: the panel lists names only).
    const QString folder =
        QDir::tempPath() + QStringLiteral("/ostrel-open-panel-%1/Harbour walk").arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    for (const char* name : {"harbour-walk-A.mp4", "harbour-walk-B.mp4", "pier-run.mp4", "notes.txt"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The application's own panel, made non-native so that the picture does not depend on the desktop.
    const auto panel = ZAVOpenPanel::makePanel(nullptr, folder.toStdString());
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->resize(760, 460);
    keep(*panel, "open-panel");
    QDir(QFileInfo(folder).path()).removeRecursively();
}
