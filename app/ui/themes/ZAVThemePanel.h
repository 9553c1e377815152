// The overlay part of the right panel: the GPS display switch, the title field and the scrolling
// list of theme thumbnails (the GPS list or the no-GPS list). Choosing a theme loads it into the
// shared theme controller at once; typing a title sets the title layer's text at once. The main
// window re-lays the preview out on themeApplied and stores the GPS switch on gpsDisplayChanged.
#pragma once

#include "ZAVThemeSelection.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QScrollArea;
class ZAVSelectThemeImageView;
class ZAVTitleTextField;

class ZAVThemePanel : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVThemePanel(QWidget* parent = nullptr);

    // Builds both lists for `movieCount` movies and shows the GPS list when some movie has GPS and
    // the display switch is on. The title and the switch show only when some movie has GPS.
    void initSelectThemeScrollViewWithNumMovie(int movieCount, bool hasGPSForAll);
    // Applies a thumbnail of the shown list (a click on it does the same).
    void selectThemeFromImageView(ZAVSelectThemeImageView* view);
    // The main window's Up and Down keys; nothing while the panel is disabled. True when the
    // selection moved.
    bool keyDownArrow();
    bool keyUpArrow();

    // The GPS display switch (selectNoGPS when the user clicks it).
    bool isGPSDisplayOn() const;
    void setGPSDisplayOn(bool on);
    // After a change of GPS movie in the layout chooser: switches the display back on when it was off.
    void changeGPSMainItem();
    // Shows the GPS list when the switch is on and some movie has GPS, else the no-GPS list.
    void updateChangeSelectedGPS();

    const ZAVThemeSelection& selection() const { return selection_; }
    std::int64_t currentThemeLayoutDirection() const { return selection_.currentThemeLayoutDirection(); }
    std::int64_t currentMeterTheme() const { return selection_.currentMeterTheme(); }
    const std::vector<ZAVSelectThemeImageView*>& thumbnails() const { return views_; }
    ZAVTitleTextField* titleField() const { return title_; }
    QCheckBox* gpsCheckbox() const { return gpsCheckbox_; }
    // Shown in place of the GPS switch while no movie has GPS overlays: why, one line per movie.
    void setNoGPSReasons(const QString& text);
    QLabel* noGPSNote() const { return noGPSNote_; }
    QScrollArea* themeScrollView() const { return scroll_; }
    // Keeps the selected thumbnail inside the visible part of the list (after a resize).
    void scrollSelectionIntoView();

  signals:
    void themeApplied(int meterThemeType, int direction);
    void titleChanged(const QString& title);
    // The user switched the GPS display (notDisplayGPS = !shown).
    void gpsDisplayChanged(bool shown);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rebuildViews();
    void applySelection();

    ZAVThemeSelection selection_;
    bool hasGPS_ = false;
    QCheckBox* gpsCheckbox_;
    QLabel* noGPSNote_;
    QLabel* titleCaption_;
    ZAVTitleTextField* title_;
    QLabel* themeCaption_;
    QScrollArea* scroll_;
    QWidget* content_;
    std::vector<ZAVSelectThemeImageView*> views_;
};
