/*
 * Joins the playback session to the main window: the window's signals become controller calls, and
 * the controller's reports come back through the listener overrides, many of which update the
 * window and then go on to the registered listeners. Results produced on other threads pass
 * through a shared gate into the controller's main-thread queue, and the destructor shuts that
 * gate before the controller goes away. The GPS overlay is pushed to the theme's layers when a
 * value differs from the last one shown or when overlayDirty_ is set, and layoutTheme then hands
 * the result to the preview area. An export runs inside the progress window's modal loop, which
 * the finish report ends.
 */
#include "ZAVAppDelegate.h"

#include "ZAVMainWindow.h"

#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"
#include "app/VAQ/service/VAQServiceAvailability.h"
#include "app/content/ZAVOpenFlow.h"
#include "app/content/ZAVPlayerItem.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/platform/MediaAsset.h"
#include "app/soundmatching/extraction/ZAVConvertWaveSoundController.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "app/ui/common/ZAVDesktopSession.h"
#include "app/ui/common/ZAVUiText.h"
#include "app/ui/export/ZAVExportProgressWindow.h"
#include "app/ui/launch/ZAVAlerts.h"
#include "app/ui/launch/ZAVLaunchProgressWindow.h"
#include "app/ui/launch/ZAVOpenPanel.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace {

// Set by the constructor and cleared by the destructor, so appDelegate() returns null outside the
// delegate's life. It owns nothing.
ZAVAppDelegate* gDelegate = nullptr;
// Limits for the box as displayed. playerOutput applies them before it swaps the sides of a
// quarter-turned movie, so such a proxy may be up to 720 wide and 1280 high.
constexpr double kLargestProxyWidth = 1280, kLargestProxyHeight = 720;

QString q(const std::string& text) { return QString::fromStdString(text); }

// Calls in order of registration. The copy holds plain pointers: a listener removed during a round
// is still called if its turn has not come, so it has to stay alive until the round ends. One
// added during a round first hears the next report.
template <typename F> void forEachListener(const std::vector<ZAVControllerListener*>& listeners, F&& call) {
    const auto copy = listeners;  // a listener may remove itself while being told
    for (ZAVControllerListener* l : copy) call(*l);
}

}  // namespace

// Held by shared_ptr so that a callback kept on another thread can outlive the delegate: it then
// still owns a valid lock and finds a null queue, instead of reaching for a controller that is
// gone.
struct ZAVAppDelegate::MainThreadGate {
    std::mutex lock;
    ZAVMainThreadQueue* queue = nullptr;  // guarded by lock; null once the delegate is going
};

void ZAVAppDelegate::postToMainThread(const std::shared_ptr<MainThreadGate>& gate, std::function<void()> work) {
    // The lock covers both the test and the post. If it were released in between, the destructor
    // could clear the queue and destroy the controller that owns it just before the post.
    std::lock_guard lock(gate->lock);
    if (gate->queue) gate->queue->post(std::move(work));
}

ZAVAppDelegate::ZAVAppDelegate(ZAVMainWindow& window)
    : window_(window), controller_(std::make_unique<ZAVController>()), desktop_(std::make_unique<ZAVDesktopSession>()),
      mainThreadGate_(std::make_shared<MainThreadGate>()) {
    gDelegate = this;
    // The queue belongs to controller_, which is destroyed with the members after the destructor's
    // body. The gate therefore has to be shut in that body.
    mainThreadGate_->queue = &controller_->mainThread();
    controller_->setListener(this);
    ZAVGPSUnitTexts units;
    units.distanceKm = ZAVUiText::text("DISTANCE_KM_UNIT_CPT");
    units.distanceMile = ZAVUiText::text("DISTANCE_MILE_UNIT_CPT");
    units.speedKmh = ZAVUiText::text("SPEED_KMH_UNIT_CPT");
    units.speedMph = ZAVUiText::text("SPEED_MPH_UNIT_CPT");
    controller_->setUnitTexts(units);
    window_.setSession(controller_.get(), this);
    connectWindow();
    // A filter on the application object sees events for the objects of every window, so
    // eventFilter has to pick out those of the main window itself.
    qApp->installEventFilter(this);
    if (!qEnvironmentVariableIsEmpty("OSTREL_VIEW_STATS")) {
        // The benchmark reads the views' counters while they play, four times a second.
        auto* statsTimer = new QTimer(this);
        connect(statsTimer, &QTimer::timeout, this, [this] { writeViewStatistics(); });
        statsTimer->start(250);
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

ZAVAppDelegate::~ZAVAppDelegate() {
    {
        // Taking the lock waits for a post already under way; posts that come later find no queue
        // and are dropped.
        std::lock_guard lock(mainThreadGate_->lock);
        mainThreadGate_->queue = nullptr;  // a report still on its way from another thread tells nobody
    }
    qApp->removeEventFilter(this);
    // Detached before the players close, so reports caused by the closing do not call back into an
    // object that is being torn down.
    controller_->setListener(nullptr);
    controller_->closePlayers();
    // A newer delegate may have taken the pointer over; only its present holder clears it.
    if (gDelegate == this) gDelegate = nullptr;
}

ZAVAppDelegate* ZAVAppDelegate::appDelegate() { return gDelegate; }

// Null and repeated registrations are ignored, so a listener hears each report once however often
// it is added.
void ZAVAppDelegate::addSessionListener(ZAVControllerListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

// Removing a listener that was never added does nothing. Calling this from inside a report is
// allowed because forEachListener walks a copy.
void ZAVAppDelegate::removeSessionListener(ZAVControllerListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void ZAVAppDelegate::connectWindow() {
    connect(window_.playPauseButton(), &QToolButton::clicked, this, [this] { controller_->clickPlaybackButton(); });
    connect(window_.soundButton(), &QToolButton::clicked, this, [this] { controller_->soundOnOffClicked(); });
    // The slider counts in hundredths: 75 becomes 0.75. volumeChanged does the reverse conversion.
    connect(window_.volumeSlider(), &QSlider::valueChanged, this,
            [this](int value) { controller_->volumeSliderDidChange(static_cast<float>(value) / 100.0f); });
    connect(window_.exportButton(), &QToolButton::clicked, this, [this] { performExport(); });
    connect(window_.openAction(), &QAction::triggered, this, [this] { openDocument(); });
    window_.setResized([this] { controller_->windowDidResize(); });
    window_.setScreenChanged([this] { controller_->windowDidChangeScreen(); });
    window_.setClosing([this] {
        // The views go with the window: their counters are written, and the players stop first.
        writeViewStatistics();
        controller_->cancelExport();
        controller_->closePlayers();
    });
    // This callback is also how layoutTheme is entered again after it changes the area's GPS
    // setting.
    window_.previewArea()->setLayoutChanged([this] { layoutTheme(); });
}

// --- Launch and opening ---------------------------------------------------------------------------------

void ZAVAppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    if (!controller_->applicationDidFinishLaunching(arguments)) {
        // The session showed the alert and asked to terminate.
        if (!terminating_) terminateApplication();
    }
}

// The panel starts in the folder of the first open movie, or with an empty folder when none is
// open. Choosing nothing leaves the open movies as they are.
void ZAVAppDelegate::openDocument() {
    std::string folder;
    const auto& items = controller_->contents().itemList();
    if (!items.empty()) folder = std::filesystem::path(items.front()->url()).parent_path().string();
    const std::vector<std::string> chosen = ZAVOpenPanel::chooseMovies(&window_, folder);
    if (!chosen.empty()) controller_->openContentList(chosen);
}

void ZAVAppDelegate::checkVAQServiceAvailable() {
    vaqServiceAvailable_ = false;
    // Numbers the checks so that only the newest may set the flag. If check 1 answers after check
    // 2 has begun, 1 no longer equals serviceCheck_ and the answer is ignored.
    const unsigned check = ++serviceCheck_;
    // Nothing waits for it: the request runs on the network thread, and its answer is handed to the main
    // thread.
    VAQServiceAvailability::shared().checkVAQServiceAvailable(
        [this, gate = mainThreadGate_, check](const VAQServiceCheckResult& result) {
            // On the network thread only the gate and copied values are used; the delegate's
            // members are touched inside the posted work, on the main thread.
            postToMainThread(gate, [this, check, available = result.available] {
                if (check == serviceCheck_) vaqServiceAvailable_ = available;
            });
        });
    // Listeners are told that a check has started, not what it found; the answer is read through
    // isVAQServiceAvailable().
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.checkVAQServiceAvailable(); });
}

void ZAVAppDelegate::showAlert(const ZAVAlertText& alert) {
    // During launch the main window may still be hidden, and the alert then stands alone without a
    // parent.
    QWidget* parent = window_.isVisible() ? &window_ : nullptr;
    ZAVAlerts::showWarning(parent, q(alert.informativeText), q(alert.buttonText));
}

void ZAVAppDelegate::terminateApplication() {
    terminating_ = true;
    // Queued for two reasons: the calls now on the stack finish first, and an exit requested
    // before the event loop runs would have no effect, whereas a queued one waits for the loop.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void ZAVAppDelegate::showExtractionWindow(ZAVConvertWaveSoundController& controller) {
    if (!extractionWindow_)
        extractionWindow_ = new ZAVLaunchProgressWindow(ZAVLaunchProgressWindow::Kind::Extraction, nullptr);
    // The converter may keep its callback longer than the window lives. The QPointer turns null
    // when the window is deleted, and it is tested on the main thread, where the deletion happens.
    QPointer<ZAVLaunchProgressWindow> window = extractionWindow_;
    // The converter reports on its worker thread: each value is handed to the window on the main thread.
    controller.setProgressDisplay([window, gate = mainThreadGate_](double percent) {
        postToMainThread(gate, [window, percent] {
            // The converter reports percent while the window takes a fraction: 42 becomes 0.42.
            if (window) window->updateProgress(percent / 100.0);
        });
    });
    extractionWindow_->showProgress();
}

void ZAVAppDelegate::closeExtractionWindow() {
    if (extractionWindow_) {
        extractionWindow_->close();
        // Deletion waits for the event loop, so events being handled for the window can finish.
        // Clearing the member makes the next showExtractionWindow build a new window.
        extractionWindow_->deleteLater();
        extractionWindow_ = nullptr;
    }
}

void ZAVAppDelegate::showMatchingSoundProgress() {
    if (!matchingWindow_)
        matchingWindow_ = new ZAVLaunchProgressWindow(ZAVLaunchProgressWindow::Kind::SoundMatching, nullptr);
    matchingWindow_->showProgress();
}

void ZAVAppDelegate::updateMatchingSoundProgress(double fraction) {
    // Progress that arrives before the window is shown or after it is closed is ignored.
    if (matchingWindow_) matchingWindow_->updateProgress(fraction);
}

void ZAVAppDelegate::closeMatchingSoundProgress() {
    if (matchingWindow_) {
        matchingWindow_->close();
        matchingWindow_->deleteLater();
        matchingWindow_ = nullptr;
    }
}

void ZAVAppDelegate::bringMainWindowForward() {
    // Only a hidden window is centred; one already on screen keeps the place the user gave it.
    if (!window_.isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            QRect frame = window_.frameGeometry();
            // Only the copied rectangle moves, and its corner then places the window: a 1000 x 600
            // frame on a 1920 x 1040 area at the origin gets its top left at (460, 220).
            frame.moveCenter(available.center());
            window_.move(frame.topLeft());
        }
        window_.show();
    }
    // Qt settles layouts lazily. Activating this one now gives the child widgets their real sizes,
    // which playerOutput relies on when it reads the preview area.
    if (window_.centralWidget() && window_.centralWidget()->layout()) window_.centralWidget()->layout()->activate();
    window_.raise();
    window_.activateWindow();
    // Closed only after the main window is up, so the application is not left for a moment without
    // a visible window, which Qt can take as the last one closing.
    closeExtractionWindow();
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.bringMainWindowForward(); });
}

void ZAVAppDelegate::openFinished(int result) {
    // Result 0 means success, but the window counts as having movies only if at least one player
    // exists as well.
    window_.setMoviesOpen(result == 0 && controller_->playerCount() > 0);
    // Starts the count of ready players afresh: the launch options wait for as many reports after
    // this point as there are players.
    readyPlayers_.clear();
    forEachListener(listeners_, [result](ZAVControllerListener& l) { l.openFinished(result); });
}

void ZAVAppDelegate::applicationWillTerminate() {
    controller_->cancelExport();
    controller_->closePlayers();
    (void)ZAVOpenFlow::applicationShouldTerminateAfterLastWindowClosed();  // always yes: closing the window quits
}

// --- Players and views ----------------------------------------------------------------------------------

ZAVPlayerOutput ZAVAppDelegate::playerOutput(int index) {
    // The list covers every movie, not just the one asked for, because the size of one cell
    // depends on the whole set. quarterTurned runs parallel to movies and shares its indexes.
    ZAVPreviewArea* area = window_.previewArea();
    std::vector<ZAVLayoutMovie> movies;
    std::vector<bool> quarterTurned;
    for (const auto& item : controller_->contents().itemList()) {
        ZAVLayoutMovie movie;
        const MediaTrack* video = item->asset() ? item->asset()->firstVideoTrack() : nullptr;
        // As the export places it: upright, the pixel aspect applied.
        if (video) movie.displaySize = {video->displayWidth(), video->displayHeight()};
        // An item without a video track, or with an unusable size, is laid out as 16:9 so that the
        // layout never works with a zero side.
        if (movie.displaySize.width <= 0 || movie.displaySize.height <= 0) movie.displaySize = {1920, 1080};
        movies.push_back(movie);
        quarterTurned.push_back(video && video->preferredTransform.isQuarterTurn());
    }
    // Index 0 stands for a new set of movies and rebuilds the whole area; later indexes reuse the
    // views made then, unless theirs is missing. Direction and GPS are set before the movies so
    // that the new views are laid out with them.
    if (index == 0 || !area->view(index)) {
        area->setLayoutDirection(controller_->layoutDirection());
        area->setGPSShown(controller_->contents().hasGPS() && !controller_->contents().notDisplayGPS());
        area->setMovies(movies);
        for (std::size_t i = 0; i < movies.size() && i < controller_->contents().itemList().size(); ++i)
            area->view(static_cast<int>(i))->setMirrored(false);
    }
    ZAVPlayerOutput out;
    ZAVMovieView* view = area->view(index);
    // Without a view the default output goes back, with no sink and no sizes.
    if (!view) return out;
    out.sink = view;
    const QSize size = view->conversionSize();
    out.displayWidth = size.width();
    out.displayHeight = size.height();
    // Resized later (the window, a layout): the player converts to the new size, keeping what it plays.
    view->setConversionSizeChanged([this, index](QSize s) {
        // The player is looked up at each resize rather than captured, because the view's callback
        // can outlast the player it was set up for.
        if (ZAVPlayer* player = controller_->player(index)) player->setDisplaySize(s.width(), s.height());
    });
    // The proxy fits the cell as large as it gets: the window filling its screen (the preview area grows
    // by what the window can), so resizing never asks for another proxy. Never above 1280 x 720: a larger
    // one takes longer to make than the movie lasts on two cores, and one movie alone plays well enough
    // from it scaled up.
    const qreal ratio = window_.devicePixelRatioF();
    QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    if (screen && out.displayWidth > 0) {
        // What the window can still grow by. With 1920 x 1040 available and a 1200 x 800 frame the
        // room is 720 x 240, so an 800 x 450 area could become 1520 x 690. A window larger than
        // the screen gives a negative room, which the next line counts as 0.
        const QSize room = screen->availableGeometry().size() - window_.frameGeometry().size();
        const QSize largest = area->size() + QSize(std::max(0, room.width()), std::max(0, room.height()));
        const ZAVPreviewLayout layout = ZAVLayoutGeometry::previewLayout(
            movies, area->layoutDirection(),
            {0, 0, static_cast<double>(largest.width()), static_cast<double>(largest.height())}, area->gpsShown());
        if (index < static_cast<int>(layout.views.size())) {
            const ZAVRect& cell = layout.views[static_cast<std::size_t>(index)].frame;
            // Layout cells are in logical units and are multiplied by the pixel ratio. The present
            // size is the lower bound, in case the view is already larger than the computed cell.
            const double w = std::max<double>(out.displayWidth, cell.width * ratio);
            const double h = std::max<double>(out.displayHeight, cell.height * ratio);
            // One factor for both sides keeps the shape, and 1.0 as an upper limit prevents
            // enlarging: 1600 x 900 gets 0.8 and becomes 1280 x 720, while 2000 x 900 gets 0.64
            // and becomes 1280 x 576.
            const double scale = std::min({1.0, kLargestProxyWidth / w, kLargestProxyHeight / h});
            // Clearing the lowest bit rounds down to an even number, so 563 becomes 562; 2 is the
            // smallest side.
            out.proxyWidth = std::max(2, static_cast<int>(w * scale) & ~1);
            out.proxyHeight = std::max(2, static_cast<int>(h * scale) & ~1);
            // A proxy is made as the file holds its pictures, before their turn: a sideways movie's box too.
            if (quarterTurned[static_cast<std::size_t>(index)]) std::swap(out.proxyWidth, out.proxyHeight);
        }
    }
    return out;
}

void ZAVAppDelegate::previewReportChanged(int index, const ZAVPreviewReport& report) {
    // A negative index belongs to no player and is only passed on. A report for index 2 when one
    // entry is stored grows the list to three, leaving entry 1 at its defaults.
    if (index >= 0) {
        if (previewReports_.size() <= static_cast<std::size_t>(index)) previewReports_.resize(index + 1);
        previewReports_[static_cast<std::size_t>(index)] = report;
    }
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.previewReportChanged(index, report); });
}

void ZAVAppDelegate::playersChanged(int count) {
    if (count == 0) window_.previewArea()->clearMovies();
    // Every report is reset, so the statistics of a new set never start with the state of the
    // movies before it.
    previewReports_.assign(static_cast<std::size_t>(std::max(count, 0)), ZAVPreviewReport{});
    window_.setMoviesOpen(count > 0);
    // Forces the next overlay values through even if they equal the last ones shown for the
    // previous movies.
    overlayDirty_ = true;
    layoutTheme();
    forEachListener(listeners_, [count](ZAVControllerListener& l) { l.playersChanged(count); });
}

void ZAVAppDelegate::applyLaunchOptions() {
    // Once every player shows its first picture (the timeline then has its length).
    if (!launchOptions_.segments.empty()) {
        // A segment that cannot be used is printed to stderr and does not stop the launch; the
        // play option below is still honoured.
        try {
            ZAVSegmentArgument::buildList(controller_->timeline(), launchOptions_.segments);
            controller_->segmentsChanged();
        } catch (const ZAVSegmentArgument::Error& e) {
            std::fprintf(stderr, "OstrelUtility: %s\n", e.what());
        }
        // Emptied whether or not it worked, so the segments are applied once and not again when
        // other movies are opened later. The play flag is cleared for the same reason.
        launchOptions_.segments.clear();
    }
    if (launchOptions_.play) {
        launchOptions_.play = false;
        controller_->play();
        // The button follows what the controller reports, which need not be playing just because
        // play() was called.
        window_.showPlaying(controller_->isPlayingMovie());
    }
}

void ZAVAppDelegate::playerDidPrepare(int index) {
    forEachListener(listeners_, [index](ZAVControllerListener& l) { l.playerDidPrepare(index); });
}

void ZAVAppDelegate::playerReadyToPlay(int index) {
    // A set counts a player once even if it reports twice. With three players, reports from 0, 1
    // and 1 again leave two entries, and the options wait for player 2.
    readyPlayers_.insert(index);
    if (static_cast<int>(readyPlayers_.size()) == controller_->playerCount()) applyLaunchOptions();
    forEachListener(listeners_, [index](ZAVControllerListener& l) { l.playerReadyToPlay(index); });
}

// --- Transport and labels -------------------------------------------------------------------------------

void ZAVAppDelegate::playingStatusChanged(bool playing) {
    window_.showPlaying(playing);
    // The flag pairs each hold with exactly one release, however often the same status is
    // repeated. An export takes its own hold, separate from this one.
    if (playing && !holdingForPlay_) {
        holdingForPlay_ = true;
        desktop_->hold(QStringLiteral("Playing movies"));
    } else if (!playing && holdingForPlay_) {
        holdingForPlay_ = false;
        desktop_->release();
    }
    forEachListener(listeners_, [playing](ZAVControllerListener& l) { l.playingStatusChanged(playing); });
}

void ZAVAppDelegate::playbackDidEnd() {
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.playbackDidEnd(); });
}

void ZAVAppDelegate::playerDidPlayToFrame(int index, double movieTime, bool isSlow) {
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.playerDidPlayToFrame(index, movieTime, isSlow); });
}

void ZAVAppDelegate::timelineChanged() {
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.timelineChanged(); });
}

void ZAVAppDelegate::elapsedTextChanged(const std::string& text) {
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.elapsedTextChanged(text); });
}

void ZAVAppDelegate::durationTextChanged(const std::string& text) {
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.durationTextChanged(text); });
}

void ZAVAppDelegate::segmentPanelChanged(const ZAVSegmentPanelState& state) {
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.segmentPanelChanged(state); });
}

void ZAVAppDelegate::segmentAddButtonsEnabled(bool enabled) {
    forEachListener(listeners_, [enabled](ZAVControllerListener& l) { l.segmentAddButtonsEnabled(enabled); });
}

void ZAVAppDelegate::timeControlsChanged() {
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.timeControlsChanged(); });
}

void ZAVAppDelegate::muteChanged(bool muted) {
    window_.showMuted(muted);
    forEachListener(listeners_, [muted](ZAVControllerListener& l) { l.muteChanged(muted); });
}

void ZAVAppDelegate::volumeChanged(float volume) {
    // Without the blocker, setValue would emit valueChanged and send the rounded value back to the
    // controller as if the user had moved the slider.
    const QSignalBlocker block(window_.volumeSlider());
    // Adding 0.5 before the cut rounds to the nearest step: 0.756 becomes 76.
    window_.volumeSlider()->setValue(static_cast<int>(volume * 100.0f + 0.5f));
    forEachListener(listeners_, [volume](ZAVControllerListener& l) { l.volumeChanged(volume); });
}

// --- GPS overlays ---------------------------------------------------------------------------------------

void ZAVAppDelegate::layoutTheme() {
    ZAVPreviewArea* area = window_.previewArea();
    const bool gpsShown =
        controller_->playerCount() > 0 && controller_->contents().hasGPS() && !controller_->contents().notDisplayGPS();
    // The nested call finds the two settings equal and does the rest of the work, so this outer
    // call stops here; that equality also ends the recursion.
    if (area->gpsShown() != gpsShown) {
        area->setGPSShown(gpsShown);  // lays out again and comes back here
        return;
    }
    // A null set of pieces takes down an overlay left from before.
    if (!gpsShown) {
        area->setOverlayPieces(nullptr);
        return;
    }
    ZAVThemeController& theme = ZAVThemeController::themeController();
    const ZAVRect f = area->themeFrameBottomLeft();
    theme.updateThemeLayout(QRectF(f.x, f.y, f.width, f.height), true);
    theme.reorderTitleLayer();
    // Comes last because the area takes the overlay from the theme as it stands, after its layout
    // and the order of its title have been settled.
    area->setOverlayFromTheme(&theme);
}

void ZAVAppDelegate::refreshOverlay() { layoutTheme(); }

void ZAVAppDelegate::gpsOverlayValuesChanged(const ZAVGPSOverlayValues& v) {
    // Pushing values into the layers and laying the theme out again is skipped while nothing
    // displayed has changed; overlayDirty_ overrides the comparison for a new set of movies or new
    // GPS positions.
    const bool changed = overlayDirty_ || v.speed != shownOverlay_.speed || v.distance != shownOverlay_.distance ||
                         v.averageSpeed != shownOverlay_.averageSpeed || v.elapsed != shownOverlay_.elapsed ||
                         v.totalTime != shownOverlay_.totalTime || v.clock != shownOverlay_.clock ||
                         v.date != shownOverlay_.date;
    if (changed) {
        shownOverlay_ = v;
        overlayDirty_ = false;
        ZAVThemeController& theme = ZAVThemeController::themeController();
        // The gauge gets no negative speed. Each layer is tested for null, so one that does not
        // exist is simply passed over.
        if (theme.velocimeterLayer) theme.velocimeterLayer->setSpeed(static_cast<float>(std::max(0.0, v.speed)));
        if (theme.distanceLayer) theme.distanceLayer->setParameterValue(v.distance);
        if (theme.averageSpeedLayer) theme.averageSpeedLayer->setParameterValue(v.averageSpeed);
        if (theme.durationTimeLayer) theme.durationTimeLayer->setParameterValue(v.elapsed);
        if (theme.totalTimeLayer) theme.totalTimeLayer->setParameterValue(v.totalTime);
        if (theme.timeLayer) theme.timeLayer->setParameterValue(v.clock);
        if (theme.dateTimeLayer) theme.dateTimeLayer->setParameterValue(v.date);
        // This layer shows date and time together and therefore takes both strings.
        if (theme.dateTimeDateTakenLayer) {
            theme.dateTimeDateTakenLayer->setDateString(v.date);
            theme.dateTimeDateTakenLayer->setTimeString(v.clock);
        }
        // Runs after all layers have their values, so the area receives them together in one
        // overlay.
        refreshOverlay();
    }
    // Listeners get every report, including those that changed nothing in the overlay.
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.gpsOverlayValuesChanged(v); });
}

void ZAVAppDelegate::gpsMapTimeChanged(std::int64_t seconds) {
    forEachListener(listeners_, [seconds](ZAVControllerListener& l) { l.gpsMapTimeChanged(seconds); });
}

void ZAVAppDelegate::gpsPositionsChanged() {
    overlayDirty_ = true;
    layoutTheme();
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.gpsPositionsChanged(); });
}

void ZAVAppDelegate::selectNextTheme() {
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.selectNextTheme(); });
}

void ZAVAppDelegate::selectPreviousTheme() {
    forEachListener(listeners_, [](ZAVControllerListener& l) { l.selectPreviousTheme(); });
}

// True for a modal Qt widget of the application or as soon as one listener reports a modal window
// of its own.
bool ZAVAppDelegate::isModalWindowVisible() const {
    if (QApplication::activeModalWidget()) return true;
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [](const ZAVControllerListener* l) { return l->isModalWindowVisible(); });
}

// --- Export ---------------------------------------------------------------------------------------------

void ZAVAppDelegate::performExport() {
    // Only one export runs at a time, and there is nothing to export without players.
    if (controller_->isExporting() || controller_->playerCount() == 0) return;
    controller_->pause();
    window_.showPlaying(false);
    ZAVAlerts::showWarning(&window_, ZAVUiText::text("REQUIRE_TIME_MSG"), ZAVUiText::text("OK_BTN"));

    ZAVExportChoices choices = exportChoices();
    std::string refusal;
    // Taken before the start so that exportFinished has a hold to release even if the export ends
    // quickly. A refused start releases it in the branch below instead.
    desktop_->hold(QStringLiteral("Exporting a movie"));
    if (!controller_->startExport(choices, &refusal)) {
        desktop_->release();
        ZAVAlerts::showWarning(&window_, ZAVUiText::text("CONVERT_GENERAL_ERR") + QStringLiteral("\n") + q(refusal),
                               ZAVUiText::text("OK_BTN"));
        return;
    }
    auto* progress = new ZAVExportProgressWindow(&window_);
    // Stored before exec() so that reports arriving inside the modal loop can find the window.
    exportWindow_ = progress;
    const auto& items = controller_->contents().itemList();
    // "File: " + the first movie's name (the export takes its name, beside it).
    const std::string first = items.empty() ? std::string() : items.front()->url();
    progress->setSavingDstStr(ZAVUiText::text("FILE_TARGET_01") + q(std::filesystem::path(first).filename().string()) +
                              ZAVUiText::text("FILE_TARGET_02"));
    progress->setCancelRequested([this] { controller_->cancelExport(); });
    // Blocks here in a nested event loop, in which exportProgress and exportFinished are still
    // delivered. Controller state may therefore differ once it returns.
    progress->exec();
    // Cleared before the deferred deletion, so a late report no longer reaches the window.
    exportWindow_ = nullptr;
    progress->deleteLater();
}

void ZAVAppDelegate::exportProgress(int percent) {
    if (exportWindow_) exportWindow_->setProgress(percent);
    forEachListener(listeners_, [percent](ZAVControllerListener& l) { l.exportProgress(percent); });
}

void ZAVAppDelegate::exportFinished(const ZAVExportOutcome& outcome) {
    desktop_->release();
    // Lets exec() in performExport return. The result alert is queued with its own copy of the
    // outcome, as the reference need not last beyond this call.
    if (exportWindow_) exportWindow_->finish();
    forEachListener(listeners_, [&](ZAVControllerListener& l) { l.exportFinished(outcome); });
    // Shown after the progress window's modal run has ended.
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            // Listeners have already been told of the cancelled export; only the messages to the
            // user are left out.
            if (outcome.cancelled) return;  // the user asked for it: nothing failed
            const QString argument = q(outcome.messageArgument);
            if (outcome.result == ZAVExportResult::Success) {
                const QString title = ZAVUiText::text(
                    outcome.message.titleKey.empty() ? "SAVE_COMPLETE" : outcome.message.titleKey.c_str());
                // "The movie was saved to " + name + "." (the two keys are the pieces around the name).
                const QString name = q(std::filesystem::path(outcome.outputFilePath).filename().string());
                const QString text =
                    ZAVUiText::text("SAVE_COMPLETE_TARGET_01") + name + ZAVUiText::text("SAVE_COMPLETE_TARGET_02");
                // The desktop gets the full path, while the message shows only the file name:
                // "/videos/ride.mp4" reads as "ride.mp4".
                desktop_->announceExport(q(outcome.outputFilePath));
                desktop_->notify(title, text);
                ZAVAlerts::showInformation(&window_, title, text);
            } else {
                // Built from up to three parts: the message, the file name after a space if the
                // message takes one, and the error's own text after an empty line.
                QString text = ZAVUiText::text(outcome.message.key.c_str());
                if (outcome.message.takesFileName && !argument.isEmpty()) text += QStringLiteral(" ") + argument;
                if (!outcome.errorText.empty()) text += QStringLiteral("\n\n") + q(outcome.errorText);
                ZAVAlerts::showWarning(&window_, text, ZAVUiText::text("OK_BTN"));
            }
        },
        Qt::QueuedConnection);
}

// --- Keys and mouse -------------------------------------------------------------------------------------

bool ZAVAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Returning true from the filter stops the event; returning false lets it go on to its
    // receiver.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only keys meant for the main window: dialogs (the Open panel, alerts) keep their arrows.
        if (!widget || widget->window() != &window_ || QApplication::activeModalWidget()) return false;
        // Each key event is offered to the filter once per receiver on its way up: take it at the first.
        if (widget != QApplication::focusWidget() && QApplication::focusWidget() &&
            QApplication::focusWidget()->window() == &window_)
            return false;
        // The result is inverted: when keyDown returns false the key stops here, and when it
        // returns true the focused widget still gets it.
        return !controller_->keyDown(key->key(), key->modifiers());
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() != Qt::LeftButton || !widget || widget->window() != &window_) return false;
        // A click outside the text field being edited ends the editing (the title field).
        auto* editing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // Clicks on the field itself or on a widget inside it, such as a button within the field,
        // leave the editing alone.
        if (editing && editing->window() == &window_ && widget != editing && !editing->isAncestorOf(widget)) {
            // Losing the focus makes a QLineEdit emit editingFinished, which is how the edited
            // text gets taken over.
            editing->clearFocus();
            // With the focus on the window itself, later key presses go to the session's shortcuts
            // instead of a text field.
            window_.setFocus(Qt::MouseFocusReason);
        }
    }
    // The click is not used up: the widget under the mouse still receives it.
    return false;
}

void ZAVAppDelegate::writeViewStatistics() const {
    // For the benchmark: each view's own counters, when asked for by OSTREL_VIEW_STATS=<file>.
    const QString path = qEnvironmentVariable("OSTREL_VIEW_STATS");
    if (path.isEmpty()) return;
    // Returns before the file is opened, so once the views are gone the last written numbers stay
    // in place.
    if (window_.previewArea()->views().empty()) return;
    QSaveFile file(path);  // the reader never sees half a file
    if (!file.open(QIODevice::WriteOnly)) return;
    // Indexed by the numeric value of the report's proxy state, so the order here has to follow
    // the order of that enum.
    static const char* const states[] = {"off", "waiting", "making", "ready", "failed"};
    for (ZAVMovieView* view : window_.previewArea()->views()) {
        const auto index = static_cast<std::size_t>(view->index());
        // A view whose player has reported nothing yet is written with default values, and one
        // without a player gets zero player counts, so every view has its line.
        const ZAVPreviewReport r = index < previewReports_.size() ? previewReports_[index] : ZAVPreviewReport{};
        // The player's own counts too: a picture it skipped never reaches the view to be counted there.
        const ZAVPlayer* p = view->index() < controller_->playerCount() ? controller_->player(view->index()) : nullptr;
        const PlayerMovieStats player = p ? p->pictureStats() : PlayerMovieStats{};
        file.write(QStringLiteral("view %1 shown %2 dropped %3 arrived %4 first_picture_ms %5 size %6x%7 proxy %8 "
                                  "made %9 too_slow %10 from_proxy %11 player_shown %12 player_dropped %13\n")
                       .arg(view->index())
                       .arg(view->shownCount())
                       .arg(view->droppedCount())
                       .arg(view->arrivedCount())
                       .arg(view->firstPictureMs())
                       .arg(view->width())
                       .arg(view->height())
                       .arg(QString::fromLatin1(states[static_cast<int>(r.proxy)]))
                       .arg(r.proxyFraction, 0, 'f', 2)
                       .arg(r.sourceTooSlow ? 1 : 0)
                       .arg(r.playingProxy ? 1 : 0)
                       .arg(static_cast<qulonglong>(player.shown))
                       .arg(static_cast<qulonglong>(player.dropped))
                       .toUtf8());
    }
    // Replaces the previous file in one step. Each write holds the current totals, not an addition
    // to earlier ones.
    file.commit();
}
