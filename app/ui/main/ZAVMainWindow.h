// The main window of OstrelUtility: the player area with the live movie views in the middle, a side panel
// slot at its left and a right panel slot at its right, the transport bar (play/pause, export, sound and
// volume) below it and the timeline area under that; the menus File, Edit, View, Playback and Help.
//
// Install points for the other window parts (each takes ownership of what it is given):
//   setTimelineArea(QWidget*)   the timeline, segment buttons, rate and time controls, elapsed/total labels
//   setRightPanel(QWidget*)     theme lists, title field, GPS toggles (shown at the right of the movies)
//   setSidePanel(QWidget*)      swap and mirror panel (left of the movies)
//   addTransportWidget(QWidget*, Side)  extra controls in the transport bar
//   menu(Menu)                  the QMenu to add QActions to (e.g. View > Layout…, Help > Help…)
//   previewArea()               the player area (cells, views, overlay pieces)
//   controller(), addSessionListener(ZAVControllerListener*)  the session and its reports
// A part installs itself from its own library: register a function `void f(ZAVMainWindow&)` in CMake with
//   set_property(GLOBAL APPEND PROPERTY OSTREL_WINDOW_PARTS "<library target>:<function name>")
// and the executable calls it once the window is built (see ZAVWindowParts.h).
//
// Threading: main thread only.
#pragma once

#include <QMainWindow>

#include <functional>
#include <vector>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class QVBoxLayout;
class ZAVAppDelegate;
class ZAVController;
class ZAVControllerListener;
class ZAVPreviewArea;

class ZAVMainWindow : public QMainWindow {
  public:
    enum class Menu { File, Edit, View, Playback, Help };
    enum class Side { Left, Right };

    explicit ZAVMainWindow(QWidget* parent = nullptr);
    ~ZAVMainWindow() override;

    // The one main window (AppDelegate::mainController's window); null before it is made.
    static ZAVMainWindow* instance();

    // --- Install points ------------------------------------------------------------------------------
    void setTimelineArea(QWidget* area);
    void setRightPanel(QWidget* panel);
    void setSidePanel(QWidget* panel);
    void addTransportWidget(QWidget* widget, Side side);
    QMenu* menu(Menu which) const;
    ZAVPreviewArea* previewArea() const { return preview_; }
    QWidget* timelineArea() const { return timelineArea_; }
    QWidget* rightPanel() const { return rightPanel_; }
    QWidget* sidePanel() const { return sidePanel_; }

    // --- The session ---------------------------------------------------------------------------------
    // The main job's controller (players, timeline, segment commands, export); null in widget tests.
    ZAVController* controller() const { return controller_; }
    // Another listener of the session's reports (not owned; remove it before it goes).
    void addSessionListener(ZAVControllerListener* listener);
    void removeSessionListener(ZAVControllerListener* listener);
    // The export's choices of the other parts (theme, title, GPS shown, layout), asked when Export is pressed.
    void setExportChoices(std::function<struct ZAVExportChoices()> choices);
    // Set once by the application's delegate.
    void setSession(ZAVController* controller, ZAVAppDelegate* delegate) {
        controller_ = controller;
        delegate_ = delegate;
    }

    // --- The window's own controls -------------------------------------------------------------------
    QToolButton* playPauseButton() const { return playPause_; }
    QToolButton* soundButton() const { return sound_; }
    QToolButton* exportButton() const { return export_; }
    QSlider* volumeSlider() const { return volume_; }
    QAction* openAction() const { return openAction_; }
    QAction* exportAction() const { return exportAction_; }
    QAction* playPauseAction() const { return playPauseAction_; }
    QAction* quitAction() const { return quitAction_; }

    // The play/pause button's picture and tooltip: playing shows pause and "PAUSE_BTN".
    void showPlaying(bool playing);
    // The sound button's picture: muted shows picture 1.
    void showMuted(bool muted);
    // Enables the controls that need open movies.
    void setMoviesOpen(bool open);

    // Told when the window moved to another screen or changed its size (the session pauses and restarts).
    void setScreenChanged(std::function<void()> changed) { screenChanged_ = std::move(changed); }
    void setResized(std::function<void()> resized) { resized_ = std::move(resized); }
    // Told when the window is closing (the players must stop before the views go).
    void setClosing(std::function<void()> closing) { closing_ = std::move(closing); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildMenus();
    QWidget* buildTransportBar();
    void replaceSlot(QWidget*& slot, QWidget* widget, QBoxLayout* layout, int position);

    ZAVController* controller_ = nullptr;
    ZAVAppDelegate* delegate_ = nullptr;
    ZAVPreviewArea* preview_ = nullptr;
    QHBoxLayout* middleRow_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* transportLeft_ = nullptr;
    QHBoxLayout* transportRight_ = nullptr;
    QWidget* timelineArea_ = nullptr;
    QWidget* rightPanel_ = nullptr;
    QWidget* sidePanel_ = nullptr;

    QToolButton* playPause_ = nullptr;
    QToolButton* sound_ = nullptr;
    QToolButton* export_ = nullptr;
    QSlider* volume_ = nullptr;

    std::vector<QMenu*> menus_;
    QAction* openAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* playPauseAction_ = nullptr;
    QAction* quitAction_ = nullptr;

    std::function<void()> screenChanged_;
    std::function<void()> resized_;
    std::function<void()> closing_;
    bool screenHooked_ = false;
};
