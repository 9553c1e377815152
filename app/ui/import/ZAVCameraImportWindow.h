// File > Import from camera…: asks for the camera's card and for the folder to copy it into, copies it
// on a worker thread behind a modal progress window (Cancel stops it; what was copied stays, with its
// table entries), then says what was imported and skipped and offers to open the imported movies.
//
// Threading: main thread. The copy runs on a thread of its own; its progress reaches the window through
// queued calls, and the window waits for the thread before it goes.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "app/VAQ/VAQCameraImport.h"

class QWidget;

class ZAVCameraImportWindow : public QObject {
  public:
    // Opens the movies (up to four) the user chose to open after the import.
    using OpenMovies = std::function<void(const std::vector<std::string>&)>;

    ZAVCameraImportWindow(QWidget* parent, OpenMovies openMovies);

    // The whole conversation: the two folder choices, the copy, the result. Returns when it is over.
    void run();
    // The copy with its progress window, for given folders (run() after the folder choices; the tests).
    VAQImportResult importWithProgress(const QString& card, const QString& destination);
    // The sentence the result alert shows.
    static QString summary(const VAQImportResult& result);

  private:
    QWidget* parent_;
    OpenMovies openMovies_;
};

class ZAVMainWindow;
// Adds the menu entry to the main window (registered as a window part).
void installImportParts(ZAVMainWindow& window);
