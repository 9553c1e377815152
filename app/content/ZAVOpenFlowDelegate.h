// The windows and later steps the open flow drives, implemented by the application (and by a recording stand-in
// in the tests). Calls come on the main thread unless a method says otherwise.
#pragma once

#include <functional>
#include <string>

class ZAVConvertWaveSoundController;

// A modal warning alert with one button; the texts are already looked up.
struct ZAVAlertText {
    std::string messageText;     // the application's display name
    std::string informativeKey;  // the localization key of the informative text
    std::string informativeText;
    std::string buttonText;
};

class ZAVOpenFlowDelegate {
  public:
    virtual ~ZAVOpenFlowDelegate() = default;

    // Called on a worker thread: runs `work` on the main thread and returns once it has run there.
    virtual void performOnMainThreadAndWait(const std::function<void()>& work) = 0;

    // Starts the online service check; nothing waits for it.
    virtual void checkVAQServiceAvailable() {}
    virtual void showAlert(const ZAVAlertText& /*alert*/) {}
    virtual void terminateApplication() {}

    // The extraction window shows the controller's progress until closeExtractionWindow.
    virtual void showExtractionWindow(ZAVConvertWaveSoundController& /*controller*/) {}
    virtual void closeExtractionWindow() {}
    // The sound-matching window: shown and updated from the worker thread (hop to the main thread yourself).
    virtual void showMatchingSoundProgress() {}
    virtual void updateMatchingSoundProgress(double /*fraction*/) {}
    virtual void closeMatchingSoundProgress() {}

    // Centre the main window, make it key, bring it and the application to the front.
    virtual void bringMainWindowForward() {}
    virtual void setTimelineDuration(float /*seconds*/) {}
    // The GPS positions of the opened movies into the contents; then, when the contents have GPS, to the map.
    virtual void readGPSPositions() {}
    virtual void showGPSPositions() {}
    // After the start points are applied and the timeline duration set: the rest of the main controller's
    // adjustStartPoint (play head 0, segments cut to the new duration, time controls, overlays, track map, every
    // movie seeked to 0).
    virtual void refreshOverlays() {}
    // One movie player per movie, laid out.
    virtual void initMovieLayoutForContentNumber(int /*count*/) {}
};
