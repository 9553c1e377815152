/*
 * Takes movie paths to a laid-out set of players, calling the delegate for windows and alerts.
 * openContentList starts the sound extraction and returns; its callback, on a worker thread, goes
 * straight to finishOpening for one movie and through the matching pass for more. finishOpening
 * runs on the main thread, closes the progress windows and has openSynchronizedFileList rebuild
 * the shared ZAVContents. The matching offsets travel through that shared model and not as
 * arguments, so they have to be stored before finishOpening runs.
 */
#include "ZAVOpenFlow.h"

#include <filesystem>
#include <limits>

#include "ZAVContents.h"
#include "app/CommonUtility.h"
#include "app/resources/ZAVLocalization.h"
#include "app/soundmatching/extraction/ZAVConvertWaveSoundController.h"

namespace {
std::string localized(const char* key) {
    return ZAVLocalization::localizedString(QString::fromUtf8(key)).toStdString();
}
}  // namespace

ZAVOpenFlow::ZAVOpenFlow(ZAVOpenFlowDelegate& windows, ZAVSoundMatchingPass& matching)
    : windows_(windows), matching_(matching) {}

ZAVOpenFlow::~ZAVOpenFlow() = default;

std::vector<std::string> ZAVOpenFlow::usablePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const auto& p : paths) {
        if (CommonUtility::fileExistsAtPath(p)) kept.push_back(p);
    }
    return kept;
}

std::vector<std::string> ZAVOpenFlow::moviePathsFromArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A "--f" at the very end has no path and is ignored. The path is stepped over once taken:
        // in "--f --f a.mov" the second "--f" is the path and a.mov is ignored.
        if (arguments[i] == "--f" && i + 1 < arguments.size()) {
            candidates.push_back(arguments[i + 1]);
            ++i;
        }
    }
    return usablePaths(candidates);
}

ZAVAlertText ZAVOpenFlow::alertText(const std::string& informativeKey, const std::string& argument) {
    ZAVAlertText alert;
    alert.messageText = CommonUtility::getApplicationName();
    alert.informativeKey = informativeKey;
    std::string text = localized(informativeKey.c_str());
    // Both placeholders are two characters long, hence the 2 below. The first occurrence of each
    // is replaced, and an empty argument just removes it.
    for (const char* placeholder : {"%@", "%1"}) {
        if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, 2, argument);
    }
    alert.informativeText = text;
    alert.buttonText = localized("OK_BTN");
    return alert;
}

bool ZAVOpenFlow::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    windows_.checkVAQServiceAvailable();
    const auto paths = moviePathsFromArguments(arguments);
    if (!paths.empty()) {
        openContentList(paths);
        return true;
    }
    windows_.showAlert(alertText("SOME_MODULE_LOST_MSG", CommonUtility::getApplicationName()));
    windows_.terminateApplication();
    return false;
}

void ZAVOpenFlow::openContentList(const std::vector<std::string>& paths) {
    const auto kept = usablePaths(paths);
    // Nothing left to open: the current movies stay, as after a cancelled panel.
    if (kept.empty()) return;
    // Held in a member because the extraction goes on after this method returns; finishOpening
    // releases it.
    extraction_ = std::make_unique<ZAVConvertWaveSoundController>(kept);
    windows_.showExtractionWindow(*extraction_);
    // The path list is captured by value, since the callback runs when this call's own variables
    // are gone.
    extraction_->extractWavFiles([this, kept](std::vector<std::string> wavPaths) {
        // On the extraction thread.
        if (kept.size() < 2) {
            // A single movie has nothing to be matched against, so the matching pass and its
            // window are left out.
            windows_.performOnMainThreadAndWait([&] { finishOpening(kept, wavPaths, false); });
            return;
        }
        windows_.showMatchingSoundProgress();
        matching_.synchronizeTimeInList(
            kept, 0.0,
            [this](bool* stop, float progress) {
                windows_.updateMatchingSoundProgress(progress);
                // This pass cannot be stopped by the user.
                if (stop) *stop = false;
            },
            [this, kept, wavPaths](std::optional<std::vector<float>> offsets) {
                // Stored before the hand-over to the main thread, because openSynchronizedFileList
                // turns these offsets into start points there.
                ZAVContents::getInstance().setStartTimeInterval(std::move(offsets));
                windows_.performOnMainThreadAndWait([&] { finishOpening(kept, wavPaths, true); });
            });
    });
}

void ZAVOpenFlow::finishOpening(const std::vector<std::string>& movies, const std::vector<std::string>& wavFiles,
                                bool withMatchingWindow) {
    windows_.bringMainWindowForward();
    windows_.closeExtractionWindow();
    if (withMatchingWindow) windows_.closeMatchingSoundProgress();
    // Comes after the extraction window is closed, as that window was opened with a reference to
    // this controller.
    extraction_.reset();
    // Its refusals are shown as alerts there.
    (void)openSynchronizedFileList(movies, wavFiles, ZAVContents::HandOver::Take);
}

int ZAVOpenFlow::openSynchronizedFileList(const std::vector<std::string>& movies,
                                          const std::vector<std::string>& wavFiles, ZAVContents::HandOver handOver) {
    // Nothing is clipped while the model is rebuilt.
    windows_.setTimelineDuration(std::numeric_limits<float>::max());
    ZAVContents& contents = ZAVContents::getInstance();
    const int result = contents.initContentList(movies, wavFiles, handOver);
    // A refusal returns before GPS, start points and layout, so the players are not laid out for a
    // set that holds an unsupported movie.
    if (result == ZAVContents::kOneContentUnsupported) {
        windows_.showAlert(alertText("ONE_CONTENT_NO_SUPPORT_MSG"));
        return result;
    }
    if (result == ZAVContents::kTwoContentsUnsupported) {
        windows_.showAlert(alertText("BOTH_CONTENT_NO_SUPPORT_MSG"));
        return result;
    }
    windows_.readGPSPositions();
    // Building the model does not reset its GPS flag, so the positions have to be read before the
    // flag is tested; otherwise it would still speak for the movies opened before.
    if (contents.hasGPS()) windows_.showGPSPositions();
    contents.adjustStartPointForItemList(true);
    // Follows the start point step, which sets the common duration that minDuration returns; taken
    // earlier, the timeline would not allow for the shifted starts.
    windows_.setTimelineDuration(contents.minDuration());
    windows_.refreshOverlays();
    windows_.initMovieLayoutForContentNumber(static_cast<int>(movies.size()));
    return result;
}

bool ZAVOpenFlow::applicationShouldTerminateAfterLastWindowClosed() {
    // Without the check an empty temporary path would make this "/Converted_TempFiles" at the root
    // of the disk. The error code overload keeps a failed removal from throwing during quit.
    if (const std::string tmp = CommonUtility::temporaryDirectory(); !tmp.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tmp + "/Converted_TempFiles", ignored);
    }
    return true;
}
