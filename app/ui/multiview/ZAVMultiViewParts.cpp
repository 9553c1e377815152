/*
 * Ties the right panel, the layout chooser, the map and the start point run to the session. User
 * choices arrive as signals or delegate calls, change the contents or the controller, and reach
 * the preview through relayout() and refreshMap(). A new order or new start points need new
 * players: the time to show is kept in pendingSeek_, and playerReadyToPlay() applies it as they
 * become ready. keepSidePanel_ is raised around some of these remakes, so that playersChanged()
 * leaves the side panel as it is.
 */
#include "ZAVMultiViewParts.h"

#include "app/content/ZAVContents.h"
#include "app/gps/ZAVGPSTraceFinder.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/platform/MediaAsset.h"
#include "app/resources/ZAVLocalization.h"
#include "app/session/ZAVController.h"
#include "app/soundmatching/SoundMatchingGenerator.h"
#include "app/soundmatching/extraction/SoundMatchingExtraction.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/map/ZAVGPSMapWindow.h"
#include "app/ui/sidepanel/ZAVOneMoviePanel.h"
#include "app/ui/startpoint/ZAVStartPointRun.h"
#include "app/ui/themes/ZAVGPSChoiceRow.h"
#include "app/ui/themes/ZAVThemePanel.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// The window is the QObject parent and destroys this object. Panels are built first, then the map
// and chooser on the preview area, then the signals; the listener is added and the first filling
// done last, when all the members they use exist.
ZAVMultiViewParts::ZAVMultiViewParts(ZAVMainWindow& window) : QObject(&window), window_(window) {
    right_ = new QWidget;
    right_->setObjectName(QStringLiteral("multiViewRightPanel"));
    right_->setFixedWidth(243);
    auto* column = new QVBoxLayout(right_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    side_ = new ZAVSidePanel(right_);
    themes_ = new ZAVThemePanel(right_);
    oneMovie_ = new ZAVOneMoviePanel(right_);
    // Shares the column with the side and theme panels; setUpForMovies shows either this panel or
    // those two.
    oneMovie_->hide();
    column->addWidget(side_);
    column->addWidget(themes_, 1);
    column->addWidget(oneMovie_, 1);
    window.setRightPanel(right_);

    ZAVPreviewArea* area = window.previewArea();
    map_ = new ZAVGPSMapWindow(area);
    chooser_ = new ZAVLayoutWindowController(area);
    chooser_->setDelegate(this);
    chooser_->setRightPanel(right_);
    side_->setDelegate(this);
    SoundMatchingExtraction::install();
    run_ = new ZAVStartPointRun(SoundMatchingGenerator::generator(), &window);
    // Makes this object the owner, so the run does not outlive the callback target it is given in
    // startAdjustcall.
    run_->setParent(this);

    connect(side_, &ZAVSidePanel::layoutRequested, this, &ZAVMultiViewParts::layoutButtonClicked);
    connect(side_, &ZAVSidePanel::adjustPlaybackRequested, this, &ZAVMultiViewParts::adjustSetting);
    connect(themes_, &ZAVThemePanel::themeApplied, this, [this](int type, int direction) {
        // The session takes the direction only with two or more movies, but the map needs it in
        // either case for its corner. relayout() reads the direction back from the session, so it
        // has to come last.
        if (ZAVController* c = controller(); c && c->playerCount() > 1) c->setLayoutDirection(direction);
        map_->setMeterThemeType(type);
        map_->setThemeParamLayout(direction);
        relayout();
    });
    connect(themes_, &ZAVThemePanel::titleChanged, this, [this](const QString&) {
        auto& tc = ZAVThemeController::themeController();
        tc.titleLayer->updateHidden();
        // With the GPS overlays off, a title edit leaves the preview's overlay alone.
        if (gpsShown()) window_.previewArea()->setOverlayFromTheme(&tc);
    });
    connect(themes_, &ZAVThemePanel::gpsDisplayChanged, this, [this](bool shown) {
        if (ZAVController* c = controller()) c->contents().setNotDisplayGPS(!shown);
        relayout();
    });

    if (QMenu* view = window.menu(ZAVMainWindow::Menu::View)) {
        // The menu items take their text from the panel's buttons and call the same slots, so both
        // act alike.
        QAction* layout = view->addAction(side_->layoutButton()->text() + QStringLiteral("…"));
        layout->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
        connect(layout, &QAction::triggered, this, &ZAVMultiViewParts::layoutButtonClicked);
        QAction* adjust = view->addAction(side_->adjustPlaybackButton()->text() + QStringLiteral("…"));
        adjust->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        connect(adjust, &QAction::triggered, this, &ZAVMultiViewParts::adjustSetting);
    }
    // What the preview shows goes into the movie: the theme's style, the title and the GPS switch (the
    // layout is the session's, set by the theme choice).
    window.setExportChoices([this] {
        // Runs when the choices are asked for, so it reads the state of that moment. Without a
        // title layer or a session, the matching fields keep their defaults.
        ZAVExportChoices choices;
        const ZAVThemeController& theme = ZAVThemeController::themeController();
        choices.meterThemeType = static_cast<int>(theme.currentMeterThemeType);
        if (theme.titleLayer) choices.title = theme.titleLayer->title();
        if (ZAVController* c = controller()) choices.showGPS = !c->contents().notDisplayGPS();
        return choices;
    });
    window.addSessionListener(this);
    // First filling, from whatever the session holds now, which may be nothing; later ones come
    // through playersChanged().
    setUpForMovies(true);
}

// Goes with the main window's children, after the application's delegate (which holds the listener
// list) is gone: nothing here may call into the window or the session any more.
ZAVMultiViewParts::~ZAVMultiViewParts() = default;

ZAVController* ZAVMultiViewParts::controller() const { return window_.controller(); }

// The one test for GPS overlays, used by the title, the map, the preview and the chooser. It needs
// a session with players, contents with GPS, and the display not switched off.
bool ZAVMultiViewParts::gpsShown() const {
    ZAVController* c = controller();
    return c && c->playerCount() > 0 && c->contents().hasGPS() && !c->contents().notDisplayGPS();
}

ZAVAdjustSelect* ZAVMultiViewParts::adjustSelect() {
    // Made on first use and then kept, so adjustSelect_ can be null; code that only wants to look
    // must test the pointer.
    if (!adjustSelect_) {
        adjustSelect_ = new ZAVAdjustSelect(&window_);
        adjustSelect_->setDelegate(this);
    }
    return adjustSelect_;
}

// Refills the chooser and the panels from the present contents. Without a session it works with
// zero movies and empty lists. Passing false leaves the side panel untouched, for callers whose
// change it already shows.
void ZAVMultiViewParts::setUpForMovies(bool sidePanelToo) {
    ZAVController* c = controller();
    const int n = c ? c->playerCount() : 0;
    const bool hasGPS = c && c->contents().hasGPSForAll();
    std::vector<ZAVSidePanelMovie> sideMovies;
    std::vector<ZAVChooserMovie> chooserMovies;
    if (c) {
        for (const auto& item : c->contents().itemList()) {
            const QImage frame = item->thumbnailImageIsReverse(false);
            sideMovies.push_back({frame, item->hasGPS(), item->isReverse()});
            ZAVChooserMovie m;
            m.firstFrame = frame;
            m.hasGPS = item->hasGPS();
            m.place.isPortrait = item->isPortrait();
            // A movie may have no asset or no video track; its display size then keeps the
            // default.
            const MediaTrack* video = item->asset() ? item->asset()->firstVideoTrack() : nullptr;
            if (video && video->naturalWidth > 0 && video->naturalHeight > 0)
                m.place.displaySize = {double(video->naturalWidth), double(video->naturalHeight)};
            // Turns the track's size into the displayed one: a portrait movie with a 1920 × 1080
            // track counts as 1080 × 1920.
            if (item->isPortrait()) std::swap(m.place.displaySize.width, m.place.displaySize.height);
            chooserMovies.push_back(m);
        }
    }
    if (sidePanelToo) side_->setUp(sideMovies, hasGPS, c ? c->contents().mainSoundContentIndex() : 0);
    chooser_->initWithMovies(chooserMovies);
    // Without GPS overlays the panel says why, movie by movie: a plain copy of the card is the usual cause.
    QString why;
    if (c && !hasGPS) {
        const auto& items = c->contents().itemList();
        for (std::size_t i = 0; i < items.size(); ++i) {
            ZAVPlayerItem& item = *items[i];
            const ZAVGPSMovie movie{item.url(), item.hasGPSTrackLog(), item.dateTaken(), item.startTime()};
            const ZAVGPSAbsence absence = ZAVGPSTraceFinder::whyNoGPS(movie, c->contents().minDuration());
            // Movies with nothing to explain get no line, so the text may have fewer lines than
            // there are movies. The number in each line is the item index plus 1, which still
            // tells which movie is meant.
            if (absence == ZAVGPSAbsence::None) continue;
            if (!why.isEmpty()) why += "\n";
            why += ZAVLocalization::localizedString(QStringLiteral("NO_GPS_MOVIE_CPT")).arg(i + 1) + " " +
                   QString::fromUtf8(ZAVGPSTraceFinder::describe(absence));
        }
    }
    themes_->setNoGPSReasons(why);
    // With no movies the theme list is set up as for one, since the count passed is at least 1.
    themes_->initSelectThemeScrollViewWithNumMovie(std::max(n, 1), hasGPS);
    // One movie without GPS leaves no control to offer: the panel says what GPS tracking would add.
    const bool oneMovieOnly = n == 1 && !hasGPS;
    oneMovie_->setNoGPSReasons(why);
    side_->setVisible(!oneMovieOnly);
    themes_->setVisible(!oneMovieOnly);
    oneMovie_->setVisible(oneMovieOnly);
    refreshMap();
}

// Brings the preview in line with the session. Direction and GPS state are set before
// updateLayoutView(), so one pass lays out both; a single movie uses direction 0 whatever the
// session's own value is.
void ZAVMultiViewParts::relayout() {
    ZAVController* c = controller();
    ZAVPreviewArea* area = window_.previewArea();
    area->setLayoutDirection(c && c->playerCount() > 1 ? c->layoutDirection() : 0);
    area->setGPSShown(gpsShown());
    area->updateLayoutView();
    refreshMap();
}

void ZAVMultiViewParts::refreshMap() {
    ZAVController* c = controller();
    // GPS being switched on is not enough: without positions, or with an empty list, the map is
    // hidden.
    const bool shown = gpsShown() && c->gpsPositions() && !c->gpsPositions()->empty();
    if (c && shown) {
        // Track and time are handed over before the map is placed, so it does not appear with old
        // data.
        map_->setPosList(c->gpsPositions());
        if (ZAVGPSTrackStatistics* s = c->gpsStatistics()) map_->setCurrentTime(s->currentTime());
    }
    map_->updatePlacement(shown);
}

void ZAVMultiViewParts::playersChanged(int count) {
    // When no players are left the panels keep their last state.
    if (count <= 0) return;
    setUpForMovies(!keepSidePanel_);
}

void ZAVMultiViewParts::openFinished(int) { relayout(); }

void ZAVMultiViewParts::playerReadyToPlay(int index) {
    // A new player shows its movie from the file's start until it is first placed; once it can be,
    // put it where the timeline is (its own start point added).
    ZAVController* c = controller();
    // Without a pending time this is not a remake, and the player stays where it is.
    if (!c || !pendingSeek_) return;
    if (ZAVPlayer* p = c->player(index)) p->seekToTime(*pendingSeek_);
    // Counts the reports: with two players the second one ends the wait, and later reports no
    // longer move a player.
    if (++readyAfterRemake_ >= c->playerCount()) {
        pendingSeek_.reset();
        readyAfterRemake_ = 0;
    }
}

void ZAVMultiViewParts::gpsMapTimeChanged(std::int64_t) {
    if (ZAVController* c = controller(); c && c->gpsStatistics())
        map_->setCurrentTime(c->gpsStatistics()->currentTime());
}

void ZAVMultiViewParts::gpsPositionsChanged() { refreshMap(); }

void ZAVMultiViewParts::selectNextTheme() { themes_->keyDownArrow(); }

void ZAVMultiViewParts::selectPreviousTheme() { themes_->keyUpArrow(); }

bool ZAVMultiViewParts::isModalWindowVisible() const {
    // A disabled right panel counts as a modal state too. The dialog is tested through its
    // pointer, so asking does not create it.
    return chooser_->isOpen() || !right_->isEnabled() || (adjustSelect_ && adjustSelect_->isVisible());
}

// --- Layout chooser ---------------------------------------------------------------------------------------

void ZAVMultiViewParts::layoutButtonClicked() {
    ZAVController* c = controller();
    // A press while the chooser is open is ignored. One movie is enough to open it, with direction
    // 0 passed on.
    if (!c || c->playerCount() < 1 || chooser_->isOpen()) return;
    const ZAVContents& contents = c->contents();
    chooser_->layoutButtonClicked(window_.previewArea()->rect(), static_cast<int>(contents.mainGPSContentIndex()),
                                  contents.mainSoundContentIndex(), c->playerCount() > 1 ? c->layoutDirection() : 0,
                                  gpsShown());
}

std::vector<bool> ZAVMultiViewParts::itemIsReverse() {
    std::vector<bool> flags;
    if (ZAVController* c = controller())
        for (const auto& item : c->contents().itemList()) flags.push_back(item->isReverse());
    return flags;
}

// Applies the chooser's result if it covers the present items, then closes the chooser whether or
// not anything was changed.
void ZAVMultiViewParts::changeLayout(ZAVLayoutWindowController& chooser) {
    ZAVController* c = controller();
    const ZAVLayoutChoice choice = chooser.choice();
    // The order must have one entry for each item; a choice of another length is not applied.
    if (c && c->playerCount() > 1 && choice.order.size() == c->contents().itemList().size()) {
        ZAVContents& contents = c->contents();
        // A negative gpsPlace means no GPS movie was chosen, so the current index is passed on
        // instead.
        const std::int64_t gps = choice.gpsPlace >= 0 ? choice.gpsPlace : contents.mainGPSContentIndex();
        if (contents.reorderContents(choice.order, choice.soundPlace, gps)) {
            // `mirrored` is indexed by the new places, so it can be applied only after the
            // reordering has succeeded.
            for (std::size_t p = 0; p < choice.mirrored.size(); ++p)
                contents.itemList()[p]->setIsReverse(choice.mirrored[p]);
            remakePlayers();
            if (choice.gpsPlace >= 0) c->setMainGPSContentIndex(choice.gpsPlace);
        }
    }
    chooser.closeChooser();
}

void ZAVMultiViewParts::cancelChangeLayout(ZAVLayoutWindowController& chooser) { chooser.closeChooser(); }

void ZAVMultiViewParts::changeGPSMainItem() { themes_->changeGPSMainItem(); }

// Makes the players again while keeping the timeline's position and whether it was playing. The
// time is read before the old players are replaced.
void ZAVMultiViewParts::remakePlayers() {
    ZAVController* c = controller();
    if (!c) return;
    const bool playing = c->isPlayingMovie();
    if (playing) c->pause();
    const double t = c->timeline().currentTime();
    // Set before the new players exist, so that a ready report arriving early already finds it.
    // The seek below moves the session, while this value serves players that become ready later.
    pendingSeek_ = t;
    readyAfterRemake_ = 0;
    c->initMovieLayoutForContentNumber(static_cast<int>(c->contents().itemList().size()));
    c->seekToTime(t);
    relayout();
    if (playing) c->playAgainWithDelayTime();
}

// --- Side panel -------------------------------------------------------------------------------------------

void ZAVMultiViewParts::swapMovies() {
    ZAVController* c = controller();
    if (!c || c->contents().itemList().size() < 2) return;
    c->contents().swapContents();
    keepSidePanel_ = true;  // the panel already shows the swapped state
    remakePlayers();
    keepSidePanel_ = false;
}

// Returns the new mirror state, or false if there is no session or no such movie. The flag goes to
// the item and straight to its player, so no remake is needed.
bool ZAVMultiViewParts::toggleMirror(int movie) {
    ZAVController* c = controller();
    if (!c || movie < 0 || static_cast<std::size_t>(movie) >= c->contents().itemList().size()) return false;
    auto& item = *c->contents().itemList()[static_cast<std::size_t>(movie)];
    item.setIsReverse(!item.isReverse());
    if (ZAVPlayer* p = c->player(movie)) p->setIsReverse(item.isReverse());
    return item.isReverse();
}

void ZAVMultiViewParts::gpsChoiceChanged(int index) {
    ZAVController* c = controller();
    if (!c) return;
    // "None" switches the GPS overlays off; choosing a movie again brings them back with its log.
    if (index == ZAVGPSChoiceRow::kNoGPS) {
        themes_->setGPSDisplayOn(false);
        // Stored directly as well, so that the relayout() below reads the right state even if the
        // theme panel does not report the change.
        c->contents().setNotDisplayGPS(true);
    } else {
        c->setMainGPSContentIndex(index);
        c->contents().setNotDisplayGPS(false);
        themes_->setGPSDisplayOn(true);
    }
    relayout();
}

// --- Playback point ---------------------------------------------------------------------------------------

void ZAVMultiViewParts::adjustSetting() {
    ZAVController* c = controller();
    // Matching needs at least two movies, and a run still in progress must end before another can
    // be chosen.
    if (!c || c->playerCount() < 2 || run_->isRunning()) return;
    ZAVAdjustSelect* dialog = adjustSelect();
    dialog->raise();
    dialog->exec();
}

void ZAVMultiViewParts::startAdjustcall(int row) {
    ZAVController* c = controller();
    if (!c) return;
    std::vector<std::string> wavs;
    // Takes the movie's sound file if there is one, else the movie itself. The list keeps the
    // order of the items, so positions in it are movie indexes.
    for (const auto& item : c->contents().itemList()) wavs.push_back(item->wavFile().value_or(item->url()));
    run_->start(
        row, wavs, ZAVStartPointRun::longestAssetDuration(c->contents()),
        [this](std::optional<std::vector<float>> offsets, bool forward) { adjustStartPoint(offsets, forward); });
}

// Receives the result of the run and moves the session to the new start points. Playback is paused
// meanwhile, and the timeline goes back to 0 instead of its former position.
void ZAVMultiViewParts::adjustStartPoint(std::optional<std::vector<float>> offsets, bool bringForward) {
    ZAVController* c = controller();
    if (!c) return;
    window_.raise();
    if (bringForward) window_.activateWindow();
    const bool playing = c->isPlayingMovie();
    if (playing) c->pause();
    ZAVContents& contents = c->contents();
    // The offsets are stored first, the start points are then worked out from the contents, and
    // only after that is minDuration() read, so the timeline gets the length that fits the new
    // points.
    contents.setStartTimeInterval(std::move(offsets));
    ZAVStartPointRun::adjustStartPoint(contents, c->timeline(), true);
    c->setTimelineDuration(contents.minDuration());
    // The GPS stretch follows the new start points.
    if (contents.isValidMovieIndex(contents.mainGPSContentIndex()))
        c->setMainGPSContentIndex(static_cast<int>(contents.mainGPSContentIndex()));
    // A player places its movie by the start point it was made with: make them again, at 0.
    keepSidePanel_ = true;
    // The same steps as in remakePlayers(), but with time 0, so each new player begins at its own
    // start point.
    pendingSeek_ = 0.0;
    readyAfterRemake_ = 0;
    c->initMovieLayoutForContentNumber(static_cast<int>(contents.itemList().size()));
    keepSidePanel_ = false;
    c->seekToTime(0);
    c->segmentsChanged();
    relayout();
    // Resumes only if it was playing before, once players, position and layout are all renewed.
    if (playing) c->playAgainWithDelayTime();
}

// The bare `new` needs no owner here: the constructor makes the object a child of the window.
void installMultiViewParts(ZAVMainWindow& window) { new ZAVMultiViewParts(window); }
