// The multi-view editing controls of the main window and what they do to the session: the right panel
// (layout and playback-point commands, swap and mirror views, the sound and GPS movie rows, the GPS
// display switch, the title and the theme list), the track map over the preview, the layout chooser
// over the preview and the playback-point dialog with its run.
//
// Threading: main thread only (the matching run's worker reaches it through queued calls).
#pragma once

#include "app/session/ZAVControllerListener.h"
#include "app/ui/layoutchooser/ZAVLayoutWindowController.h"
#include "app/ui/sidepanel/ZAVSidePanel.h"
#include "app/ui/startpoint/ZAVAdjustSelect.h"

#include <QObject>
#include <QPointer>

#include <optional>

class ZAVAdjustSelect;
class ZAVController;
class ZAVGPSMapWindow;
class ZAVMainWindow;
class ZAVOneMoviePanel;
class ZAVStartPointRun;
class ZAVThemePanel;

class ZAVMultiViewParts : public QObject,
                          public ZAVControllerListener,
                          public ZAVLayoutWindowDelegate,
                          public ZAVSidePanelDelegate,
                          public ZAVAdjustSelectDelegate {
    Q_OBJECT
  public:
    explicit ZAVMultiViewParts(ZAVMainWindow& window);
    ~ZAVMultiViewParts() override;

    ZAVThemePanel* themePanel() const { return themes_; }
    ZAVSidePanel* sidePanel() const { return side_; }
    QWidget* rightPanel() const { return right_; }
    // In the side and theme panels' place while one movie without GPS is open.
    ZAVOneMoviePanel* oneMoviePanel() const { return oneMovie_; }
    ZAVGPSMapWindow* mapWindow() const { return map_; }
    ZAVLayoutWindowController* layoutChooser() const { return chooser_; }
    ZAVAdjustSelect* adjustSelect();
    ZAVStartPointRun* startPointRun() const { return run_; }

    // Commands (the buttons and the menu entries).
    void layoutButtonClicked();
    void adjustSetting();

    // ZAVControllerListener
    void playersChanged(int count) override;
    void openFinished(int result) override;
    void playerReadyToPlay(int index) override;
    void gpsMapTimeChanged(std::int64_t seconds) override;
    void gpsPositionsChanged() override;
    void selectNextTheme() override;
    void selectPreviousTheme() override;
    bool isModalWindowVisible() const override;

    // ZAVLayoutWindowDelegate
    void changeLayout(ZAVLayoutWindowController& chooser) override;
    void cancelChangeLayout(ZAVLayoutWindowController& chooser) override;
    void changeGPSMainItem() override;
    std::vector<bool> itemIsReverse() override;

    // ZAVSidePanelDelegate
    void swapMovies() override;
    bool toggleMirror(int movie) override;
    void gpsChoiceChanged(int index) override;

    // ZAVAdjustSelectDelegate
    void startAdjustcall(int row) override;
    // Applies the start points after a run (also what a run with no answer does: all at 0).
    void adjustStartPoint(std::optional<std::vector<float>> offsets, bool bringForward);

  private:
    ZAVController* controller() const;
    bool gpsShown() const;
    // The layout set-up for the open movies: theme lists, side panel, chooser thumbnails, map.
    void setUpForMovies(bool sidePanelToo);
    // Re-makes the players in the content model's (new) order, keeping the play position and state.
    void remakePlayers();
    void relayout();
    void refreshMap();

    ZAVMainWindow& window_;
    QWidget* right_;
    ZAVSidePanel* side_;
    ZAVThemePanel* themes_;
    ZAVOneMoviePanel* oneMovie_;
    ZAVGPSMapWindow* map_;
    ZAVLayoutWindowController* chooser_;
    QPointer<ZAVAdjustSelect> adjustSelect_;
    ZAVStartPointRun* run_;
    bool keepSidePanel_ = false;
    // Timeline time the players made again are to be placed at once they are ready.
    std::optional<double> pendingSeek_;
    int readyAfterRemake_ = 0;
};

// Installs the parts into the main window (registered with OSTREL_WINDOW_PARTS).
void installMultiViewParts(ZAVMainWindow& window);
