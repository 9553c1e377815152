/*
 * Copies a camera card to a folder and offers to open the result. run() asks for both folders,
 * hands them to importWithProgress() and chooses the closing alert from the returned result. The
 * copy runs on a worker thread while a local event loop keeps the window alive; progress travels
 * to the main thread as queued calls, and a cancel travels back through a shared atomic flag.
 * installImportParts() ties this to the File menu, building a new object for each import.
 */
#include "ZAVCameraImportWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <thread>

#include "app/session/ZAVController.h"
#include "app/ui/common/ZAVUiText.h"
#include "app/ui/launch/ZAVAlerts.h"
#include "app/ui/main/ZAVMainWindow.h"

namespace {
// Limits how many movies are handed over for opening: after an import of 12, the first 4 are
// passed on and the rest just stay in the folder.
constexpr std::size_t kMoviesOpenedAtOnce = 4;
}

ZAVCameraImportWindow::ZAVCameraImportWindow(QWidget* parent, OpenMovies openMovies)
    : QObject(parent), parent_(parent), openMovies_(std::move(openMovies)) {}

// Counts the movies with GPS for the first sentence, then adds one line with path and reason per
// skipped file. With nothing skipped, that second part is left out.
QString ZAVCameraImportWindow::summary(const VAQImportResult& result) {
    int withGPS = 0;
    for (const auto& movie : result.imported) withGPS += movie.hasGPS ? 1 : 0;
    QString text = ZAVUiText::text("IMPORT_DONE_MSG").arg(result.imported.size()).arg(withGPS);
    if (!result.skipped.empty()) {
        text += "\n\n" + ZAVUiText::text("IMPORT_SKIPPED_MSG").arg(result.skipped.size());
        for (const auto& file : result.skipped)
            text += "\n• " + QString::fromStdString(file.path) + ": " + QString::fromStdString(file.why);
    }
    return text;
}

// Blocks its caller until the worker has ended, yet events are still handled meanwhile, so the
// window repaints and Cancel works.
VAQImportResult ZAVCameraImportWindow::importWithProgress(const QString& card, const QString& destination) {
    QProgressDialog progress(ZAVUiText::text("IMPORT_PROGRESS_MSG"), ZAVUiText::text("CANCEL_BTN"), 0, 1000, parent_);
    progress.setWindowTitle(ZAVUiText::text("IMPORT_WINDOW_TITLE"));
    progress.setWindowModality(Qt::WindowModal);
    // Shows the window without the delay QProgressDialog has by default.
    progress.setMinimumDuration(0);
    // With auto close and auto reset on, reaching 1000 would hide the window although the worker
    // may still be busy.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    ZAVUiText::nameControl(&progress, "IMPORT_WINDOW_TITLE");
    progress.setValue(0);

    // Written on the main thread and read on the worker, hence atomic. Each lambda holds its own
    // share, so the flag lives as long as any of them.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&progress, &QProgressDialog::canceled, [cancelled] { cancelled->store(true); });
    VAQImportResult result;
    QPointer<QProgressDialog> shown(&progress);
    QEventLoop loop;
    // result and loop are captured by reference, which holds only because join() below runs before
    // either goes out of scope.
    std::thread worker([&result, &loop, card, destination, cancelled, shown] {
        result = VAQCameraImport::importCard(card.toStdString(), destination.toStdString(),
                                             [cancelled, shown](double fraction) {
                                                 const int value = static_cast<int>(fraction * 1000.0);
                                                 // This callback runs on the worker, where widgets
                                                 // must not be touched, so the value is posted to the
                                                 // main thread. A fraction of 0.256 arrives there as
                                                 // 256 of 1000.
                                                 QMetaObject::invokeMethod(
                                                     qApp,
                                                     [shown, value] {
                                                         // Values still queued after a cancel are dropped, so
                                                         // they cannot bring the dialog back.
                                                         if (shown && !shown->wasCanceled()) shown->setValue(value);
                                                     },
                                                     Qt::QueuedConnection);
                                                 // A false answer is how the cancel reaches the copy,
                                                 // at its next progress call.
                                                 return !cancelled->load();
                                             });
        // Queued, so it is seen even when the copy ends before the loop starts.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // Only after the join is the worker's writing of result complete and visible to this thread.
    worker.join();
    // Progress calls still queued hold a guarded pointer to the window: they are dropped once it goes.
    progress.close();
    return result;
}

void ZAVCameraImportWindow::run() {
    const QString card = QFileDialog::getExistingDirectory(parent_, ZAVUiText::text("IMPORT_CHOOSE_CARD_MSG"),
                                                           QDir::homePath(), QFileDialog::ShowDirsOnly);
    // An empty path means the user dismissed the folder dialog, which ends the import quietly.
    if (card.isEmpty()) return;
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty()) movies = QDir::homePath();
    const QString destination = QFileDialog::getExistingDirectory(
        parent_, ZAVUiText::text("IMPORT_CHOOSE_DESTINATION_MSG"), movies, QFileDialog::ShowDirsOnly);
    if (destination.isEmpty()) return;

    const VAQImportResult result = importWithProgress(card, destination);
    // The user asked for the stop, so no alert follows.
    if (result.cancelled) return;
    if (result.error) {
        ZAVAlerts::showWarning(parent_,
                               ZAVUiText::text("IMPORT_FAILED_MSG") + "\n" + QString::fromStdString(*result.error),
                               ZAVUiText::text("OK_BTN"));
        return;
    }
    // With no movie to open there is no question to ask, but the summary still tells why files
    // were skipped.
    if (result.imported.empty()) {
        ZAVAlerts::showWarning(parent_, summary(result), ZAVUiText::text("OK_BTN"));
        return;
    }
    if (!openMovies_ ||
        !ZAVAlerts::askYesNo(parent_, summary(result) + "\n\n" + ZAVUiText::text("IMPORT_OPEN_QUESTION")))
        return;
    std::vector<std::string> paths;
    for (const auto& movie : result.imported) {
        if (paths.size() == kMoviesOpenedAtOnce) break;
        paths.push_back(movie.movie);
    }
    openMovies_(paths);
}

void installImportParts(ZAVMainWindow& window) {
    QMenu* file = window.menu(ZAVMainWindow::Menu::File);
    if (!file) return;
    QAction* import = new QAction(ZAVUiText::text("MENU_IMPORT_CAMERA"), file);
    // Beside Open: both bring movies in.
    const auto actions = file->actions();
    // The entry goes before the action that follows Open: with Open at 0 it is inserted before
    // action 1. If Open is last or not in the menu (indexOf gives -1), the null position appends
    // it at the end.
    const int at = static_cast<int>(actions.indexOf(window.openAction()));
    file->insertAction(at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr, import);
    ZAVMainWindow* owner = &window;
    // With the window as context, the connection ends when the window is destroyed. The import
    // object can live on the stack because run() returns only when all is over.
    QObject::connect(import, &QAction::triggered, owner, [owner] {
        ZAVCameraImportWindow dialog(owner, [owner](const std::vector<std::string>& paths) {
            // The controller is fetched when the movies are opened, not when the menu is built,
            // and may be null.
            if (ZAVController* controller = owner->controller()) controller->openContentList(paths);
        });
        dialog.run();
    });
}
