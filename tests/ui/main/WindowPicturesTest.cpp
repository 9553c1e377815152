// Every window of the launch and the export drawn as a person sees it: each must draw its texts (not an
// empty frame). With OSTREL_SCREENSHOT_DIR set, the pictures are also written there (docs/screenshots).
#include "app/ui/common/ZAVUiText.h"
#include "app/ui/export/ZAVExportProgressWindow.h"
#include "app/ui/launch/ZAVLaunchProgressWindow.h"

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

void alert(const char* name, QMessageBox::Icon icon, const QString& text, const QString& informative,
           std::initializer_list<const char*> buttons) {
    QMessageBox box;
    box.setWindowTitle(ZAVUiText::applicationName());
    box.setIcon(icon);
    box.setText(text);
    box.setInformativeText(informative);
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"
                                     "QLabel#qt_msgbox_label { font-weight: 600; }"));
    for (const char* key : buttons) box.addButton(ZAVUiText::text(key), QMessageBox::AcceptRole);
    keep(box, name);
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

    const QString app = ZAVUiText::applicationName();
    alert("alert-no-movie", QMessageBox::Warning, app, ZAVUiText::text("SOME_MODULE_LOST_MSG"), {"OK_BTN"});
    alert("alert-one-movie-not-supported", QMessageBox::Warning, app, ZAVUiText::text("ONE_CONTENT_NO_SUPPORT_MSG"),
          {"OK_BTN"});
    alert("alert-export-disk-full", QMessageBox::Warning, app, ZAVUiText::text("CONVERT_DISK_FULL_ERR"), {"OK_BTN"});
    alert("alert-before-export", QMessageBox::Warning, app, ZAVUiText::text("REQUIRE_TIME_MSG"), {"OK_BTN"});
}

TEST(WindowPictures, ExportProgressAndOpenPanel) {
    ZAVExportProgressWindow progress;
    progress.setSavingDstStr(ZAVUiText::text("FILE_TARGET_01") + QStringLiteral("harbour-walk-A.mp4"));
    progress.setProgress(63);
    keep(progress, "export-progress-window");

    QFileDialog panel(nullptr, QStringLiteral("Select movie contents."));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setNameFilter(QStringLiteral("MP4 movies (*.mp4 *.MP4)"));
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // A folder of a day's recordings (empty files: the panel lists names only).
    const QString folder =
        QDir::tempPath() + QStringLiteral("/ostrel-open-panel-%1/Harbour walk").arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    for (const char* name : {"harbour-walk-A.mp4", "harbour-walk-B.mp4", "pier-run.mp4", "notes.txt"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    panel.setDirectory(folder);
    panel.resize(760, 460);
    keep(panel, "open-panel");
    QDir(QFileInfo(folder).path()).removeRecursively();
}
