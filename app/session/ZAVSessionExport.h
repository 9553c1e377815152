// The export as the session runs it: what the user chose beyond the open model, the controller's inputs
// taken from the model, and how it ended. The window runs it on a worker thread through
// ZAVController::startExport; `ostrel export` runs the same job on its own thread with run().
//
// Threading: a job is prepared on the main thread (it reads the content model and the timeline); run()
// blocks the thread that calls it; cancel() may be called from any thread. The progress callback is called
// on the export's writer thread (ZAVController hands it over to the main thread before the listener sees it).
#pragma once

#include "app/export/ZAVEditMovieController.h"
#include "app/export/ZAVExportGPSOverlays.h"
#include "app/export/ZAVExportResult.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the user chose for this export; every field has the window's default.
struct ZAVExportChoices {
    std::optional<int> layout;       // nothing: the layout the open movies have (one movie: always 2)
    int meterThemeType = 0;          // the overlay theme (0, 1, 2)
    QString title;                   // drawn with the GPS overlays only
    int exportSetting = -1;          // 0, 1, 2; -1: the user default
    std::optional<bool> kilometres;  // nothing: the user default
    bool showGPS = true;             // false leaves the overlays (and the title) out
    std::string outputFolder;        // empty: each movie's export folder, else the first movie's folder
    std::string x264Preset = "medium";
};

// How an export ended, with what the user is to be told.
struct ZAVExportOutcome {
    ZAVExportResult result = ZAVExportResult::GeneralError;
    bool cancelled = false;
    std::string outputFilePath;      // the finished movie; empty unless Success
    std::string errorText;           // one line on why it failed; empty on success
    ZAVExportMessage message;        // the alert's keys (ZAVExportResults::messageFor)
    std::string messageArgument;     // the file name the message names, if it takes one
    std::vector<std::string> notes;  // what the export had to mend (a sound filled with silence), to be said
};

class ZAVExportJob {
  public:
    using Progress = std::function<void(int percent)>;  // on the writer thread

    ~ZAVExportJob();
    ZAVExportJob(const ZAVExportJob&) = delete;
    ZAVExportJob& operator=(const ZAVExportJob&) = delete;

    // The controller with every input set (items, start points, common duration, segments, layout,
    // sound, overlays); for the tool's notes and the tests. Do not change it once run() has begun.
    ZAVEditMovieController& controller() { return controller_; }
    const ZAVEditMovieController& controller() const { return controller_; }
    // True when the overlays (and with them the title) are drawn.
    bool overlaysShown() const { return overlays_ != nullptr; }
    int layout() const { return controller_.layout; }
    // The overlays the export burns in (prepared by the controller for its size), null without them.
    ZAVExportGPSOverlays* overlays() const { return overlays_.get(); }

    // Runs the export to its end on this thread.
    ZAVExportOutcome run(Progress progress = {});
    // Any thread: stops a running export at its next check (the outcome is then cancelled).
    void cancel();

  private:
    friend class ZAVController;
    ZAVExportJob();

    class ProgressDelegate;
    ZAVEditMovieController controller_;
    std::unique_ptr<ZAVExportGPSOverlays> overlays_;
    std::unique_ptr<ProgressDelegate> delegate_;
    std::atomic<bool> cancelled_{false};
    std::mutex cancelLock_;
    std::condition_variable cancelChanged_;
    int movieCount_ = 1;
};
