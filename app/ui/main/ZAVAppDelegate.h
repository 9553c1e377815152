// The application's delegate: owns the session (ZAVController) and is its one listener, turning what the
// session reports into the main window's pictures, labels and windows, and the window's events into
// session calls. Other window parts listen too (addSessionListener): every report is handed on to them.
//
// Threading: main thread only. The session hands worker-thread reports over through its queue before they
// arrive here. What the delegate is told on other threads itself (the extraction's progress, on the
// extraction thread; the online service check's answer, on the network thread) goes through the same queue.
// Pictures go straight from the players to the views (ZAVMovieView::showFrame).
#pragma once

#include "app/session/ZAVController.h"
#include "app/session/ZAVControllerListener.h"

#include <QObject>

#include <functional>

#include <memory>
#include <set>
#include <string>
#include <vector>

class ZAVDesktopSession;
class ZAVExportProgressWindow;
class ZAVLaunchProgressWindow;
class ZAVMainWindow;

class ZAVAppDelegate : public QObject, public ZAVControllerListener {
  public:
    explicit ZAVAppDelegate(ZAVMainWindow& window);
    ~ZAVAppDelegate() override;

    static ZAVAppDelegate* appDelegate();
    ZAVController& mainController() { return *controller_; }
    ZAVMainWindow& window() { return window_; }

    // Another listener of the session (a window part); not owned, must outlive the delegate or be removed.
    void addSessionListener(ZAVControllerListener* listener);
    void removeSessionListener(ZAVControllerListener* listener);

    // Options for trying the window out and for the benchmarks: speed segments ("slow:2-4:0.5", as `ostrel`
    // takes them) put on the timeline once the movies are open, and playing started then.
    struct LaunchOptions {
        std::vector<std::string> segments;
        bool play = false;
    };
    void setLaunchOptions(LaunchOptions options) { launchOptions_ = std::move(options); }

    // The launch (`--f` walk and the open flow); quits after the alert when no movie is usable.
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    // The Open panel, then the open flow for the chosen movies.
    void openDocument();
    // The export from the window: alert, progress window, result alert, notification.
    void performExport();
    // The launch's online service check: false until the service answers yes (Help's page depends on it).
    bool isVAQServiceAvailable() const { return vaqServiceAvailable_; }
    // What the window's other parts chose for the export (theme, title, GPS, layout); the defaults when unset.
    void setExportChoices(std::function<ZAVExportChoices()> choices) { exportChoices_ = std::move(choices); }
    // What an export started now would be given (the window's choices as they stand).
    ZAVExportChoices exportChoices() const { return exportChoices_ ? exportChoices_() : ZAVExportChoices{}; }
    // The progress window of the running export (tests); null while none.
    ZAVExportProgressWindow* exportWindow() const { return exportWindow_; }

    // The quit (the application's aboutToQuit): the export stops, the players go, and the open flow's
    // clean-up removes "Converted_TempFiles" from the temporary folder.
    void applicationWillTerminate();

    // ZAVControllerListener
    ZAVPlayerOutput playerOutput(int index) override;
    void playersChanged(int count) override;
    void playerDidPrepare(int index) override;
    void playerReadyToPlay(int index) override;
    void previewReportChanged(int index, const ZAVPreviewReport& report) override;
    void playingStatusChanged(bool playing) override;
    void playbackDidEnd() override;
    void playerDidPlayToFrame(int index, double movieTime, bool isSlow) override;
    void timelineChanged() override;
    void elapsedTextChanged(const std::string& text) override;
    void durationTextChanged(const std::string& text) override;
    void segmentPanelChanged(const ZAVSegmentPanelState& state) override;
    void segmentAddButtonsEnabled(bool enabled) override;
    void timeControlsChanged() override;
    void muteChanged(bool muted) override;
    void volumeChanged(float volume) override;
    void gpsOverlayValuesChanged(const ZAVGPSOverlayValues& values) override;
    void gpsMapTimeChanged(std::int64_t seconds) override;
    void gpsPositionsChanged() override;
    void selectNextTheme() override;
    void selectPreviousTheme() override;
    bool isModalWindowVisible() const override;
    void exportProgress(int percent) override;
    void exportFinished(const ZAVExportOutcome& outcome) override;
    void checkVAQServiceAvailable() override;
    void showAlert(const ZAVAlertText& alert) override;
    void terminateApplication() override;
    void showExtractionWindow(ZAVConvertWaveSoundController& controller) override;
    void closeExtractionWindow() override;
    void showMatchingSoundProgress() override;
    void updateMatchingSoundProgress(double fraction) override;
    void closeMatchingSoundProgress() override;
    void bringMainWindowForward() override;
    void openFinished(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void connectWindow();
    void layoutTheme();
    void refreshOverlay();
    void writeViewStatistics() const;
    void applyLaunchOptions();

    // Lets calls made on other threads (the extraction's progress, the service's answer) reach the main
    // thread through the session's queue only while the delegate lives.
    struct MainThreadGate;
    // Any thread: runs `work` on the main thread, in order with the session's other hand-overs; dropped
    // once the delegate has gone.
    static void postToMainThread(const std::shared_ptr<MainThreadGate>& gate, std::function<void()> work);

    ZAVMainWindow& window_;
    std::unique_ptr<ZAVController> controller_;
    std::unique_ptr<ZAVDesktopSession> desktop_;
    std::vector<ZAVControllerListener*> listeners_;
    ZAVLaunchProgressWindow* extractionWindow_ = nullptr;
    ZAVLaunchProgressWindow* matchingWindow_ = nullptr;
    ZAVExportProgressWindow* exportWindow_ = nullptr;
    bool holdingForPlay_ = false;
    bool vaqServiceAvailable_ = false;
    std::shared_ptr<MainThreadGate> mainThreadGate_;
    unsigned serviceCheck_ = 0;  // the latest check: an older one's late answer is not taken
    bool terminating_ = false;
    std::function<ZAVExportChoices()> exportChoices_;
    LaunchOptions launchOptions_;
    std::set<int> readyPlayers_;                    // players that showed their first picture since the last open
    std::vector<ZAVPreviewReport> previewReports_;  // per player, the last told (the benchmark's counters)
    ZAVGPSOverlayValues shownOverlay_;
    bool overlayDirty_ = true;
};
