// The side panel's controls for the first two movies: the swap button, two mirror views, the sound
// row and the GPS movie row (with its "none" cell), plus the layout and playback-point commands.
// The panel keeps its own controls in step; the delegate changes the players and the content model.
#pragma once

#include <QImage>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class ZAVGPSChoiceRow;
class ZAVSelectMirrorView;

class ZAVSidePanelDelegate {
  public:
    virtual ~ZAVSidePanelDelegate() = default;
    // Exchange players 0 and 1 and items 0 and 1 (with the main indices), lay out, resume playback.
    virtual void swapMovies() = 0;
    // Negate item k's and player k's mirror flag; returns the item's new flag.
    virtual bool toggleMirror(int movie) = 0;
    // The GPS movie choice changed (0, 1, or 2 for none): refresh the map and overlays.
    virtual void gpsChoiceChanged(int index) = 0;
};

struct ZAVSidePanelMovie {
    QImage firstFrame;  // unmirrored
    bool hasGPS = false;
    bool isReverse = false;
};

class ZAVSidePanel : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVSidePanel(QWidget* parent = nullptr);
    void setDelegate(ZAVSidePanelDelegate* delegate) { delegate_ = delegate; }

    // Set-up when the movie layout is built; `hasGPSForAll`: some movie has GPS. The sound row shows
    // `soundMovie` (the movie that is heard; after a new layout it need not be the first).
    void setUp(const std::vector<ZAVSidePanelMovie>& movies, bool hasGPSForAll, int soundMovie = 0);

    void swapButtonClicked();
    void clickReverseButtonMirrorView(ZAVSelectMirrorView* view);
    void clickMainMovieMirrorView(ZAVSelectMirrorView* view, bool changeMain);

    ZAVSelectMirrorView* selectMirrorView(int k) const { return mirror_[k]; }
    QPushButton* swapButton() const { return swap_; }
    QPushButton* layoutButton() const { return layout_; }
    QPushButton* adjustPlaybackButton() const { return adjust_; }
    ZAVGPSChoiceRow* gpsMatrix() const { return gps_; }
    // Column of the sound row that is selected (0 or 1).
    int selectedSoundColumn() const;
    QRadioButton* soundCell(int k) const { return sound_[k]; }
    // Which mirror view is marked selected (0 or 1).
    int selectedMirrorView() const;

  signals:
    void layoutRequested();
    void adjustPlaybackRequested();

  private:
    void showPicture(int k);

    ZAVSidePanelDelegate* delegate_ = nullptr;
    std::vector<ZAVSidePanelMovie> movies_;
    QPushButton* swap_;
    QPushButton* layout_;
    QPushButton* adjust_;
    ZAVSelectMirrorView* mirror_[2];
    QLabel* soundCaption_;
    QButtonGroup* soundGroup_;
    QRadioButton* sound_[2];
    QLabel* gpsCaption_;
    ZAVGPSChoiceRow* gps_;
};
