// From the launch arguments to the opened movies: the "--f" walk, the extraction of every soundtrack, the
// launch-time sound-matching pass (two or more movies), the content model, GPS positions, start points and the
// layout; and the clean-up at quit. Windows and not-yet-local steps go through ZAVOpenFlowDelegate.
//
// Threading: call on the main thread. The extraction and matching complete on worker threads; the flow hands the
// rest to the main thread through performOnMainThreadAndWait. The flow must outlive a running open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZAVContents.h"
#include "ZAVOpenFlowDelegate.h"
#include "ZAVSoundMatchingPass.h"

class ZAVConvertWaveSoundController;

class ZAVOpenFlow {
  public:
    ZAVOpenFlow(ZAVOpenFlowDelegate& windows, ZAVSoundMatchingPass& matching);
    ~ZAVOpenFlow();
    ZAVOpenFlow(const ZAVOpenFlow&) = delete;
    ZAVOpenFlow& operator=(const ZAVOpenFlow&) = delete;

    // The path after each "--f" (never itself read as an option), kept when a file that is not a folder is there;
    // in argument order. Everything else is ignored.
    static std::vector<std::string> moviePathsFromArguments(const std::vector<std::string>& arguments);

    // Starts the service check and opens the movies named by "--f"; with none, shows the "SOME_MODULE_LOST_MSG"
    // alert and terminates. True when an open was started.
    [[nodiscard]] bool applicationDidFinishLaunching(const std::vector<std::string>& arguments);

    // The paths of `paths` at which a file that is not a folder is, in order: what an open keeps.
    static std::vector<std::string> usablePaths(const std::vector<std::string>& paths);

    // Keeps the paths where a file is, extracts their sound, then (two or more) runs the matching pass with a
    // search time of 0, and opens the result on the main thread. Returns at once; an empty kept list changes
    // nothing.
    void openContentList(const std::vector<std::string>& paths);

    // Builds the content model and, when it holds playable movies, reads GPS positions, applies the start points
    // and lays the players out. Returns the model's result (1 and 2 are shown as alerts). The flow's own opens
    // (the window's) take the host's hand-over; the tools' leave it.
    [[nodiscard]] int openSynchronizedFileList(const std::vector<std::string>& movies,
                                               const std::vector<std::string>& wavFiles,
                                               ZAVContents::HandOver handOver);

    // Removes "Converted_TempFiles" from the temporary folder (errors ignored); always true.
    static bool applicationShouldTerminateAfterLastWindowClosed();

    // The alert for a localization key; "%@" or "%1" in its text is replaced by `argument`.
    static ZAVAlertText alertText(const std::string& informativeKey, const std::string& argument = std::string());

  private:
    void finishOpening(const std::vector<std::string>& movies, const std::vector<std::string>& wavFiles,
                       bool withMatchingWindow);

    ZAVOpenFlowDelegate& windows_;
    ZAVSoundMatchingPass& matching_;
    std::unique_ptr<ZAVConvertWaveSoundController> extraction_;
};
