// The layout chooser: a semi-transparent pane laid over the player area with one thumbnail per
// movie, arranged as the movies are in the current layout. Drag a thumbnail onto another to
// exchange their places; tick the GPS movie, the sound movie and the mirrored movies; OK hands it
// all to the delegate in one step, Cancel throws it away. While it is open the right panel is
// disabled. Like the map, it is a child of the main window rather than a window of its own, so it
// covers the player area exactly without a compositing manager.
//
// Main thread only.
#pragma once

#include "ZAVLayoutChooserGeometry.h"

#include <QImage>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class ZAVLayoutWindowController;
class ZAVThumbnailMovieView;

class ZAVLayoutWindowDelegate {
  public:
    virtual ~ZAVLayoutWindowDelegate() = default;
    // Apply the chooser's places and ticks (choice()); then close it with closeChooser().
    virtual void changeLayout(ZAVLayoutWindowController& chooser) = 0;
    virtual void cancelChangeLayout(ZAVLayoutWindowController& chooser) = 0;
    // The GPS tick moved to another movie (the GPS display is switched back on).
    virtual void changeGPSMainItem() {}
    // The items' own mirror flags, in item order (Cancel sets the ticks back to them).
    virtual std::vector<bool> itemIsReverse() = 0;
};

// One opened movie as the chooser shows it.
struct ZAVChooserMovie {
    QImage firstFrame;  // unmirrored
    ZAVChooserPlaceMovie place;
    bool hasGPS = false;
};

// What OK applies, by place p (0 … n − 1).
struct ZAVLayoutChoice {
    std::vector<int> order;  // movie (index in the item list as the window opened) now at place p
    int gpsPlace = -1;       // place carrying the GPS tick, −1 for none
    int soundPlace = -1;
    std::vector<bool> mirrored;  // the mirror tick of place p
};

class ZAVLayoutWindowController : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVLayoutWindowController(QWidget* parent = nullptr);

    void setDelegate(ZAVLayoutWindowDelegate* delegate) { delegate_ = delegate; }
    // The panel disabled while the chooser is open.
    void setRightPanel(QWidget* panel) { rightPanel_ = panel; }

    // New thumbnails for the movies, in item order; mirror ticks off.
    void initWithMovies(const std::vector<ZAVChooserMovie>& movies);
    // Opens over `frame` (the player area in the parent's coordinates): the GPS and sound ticks from
    // the main indices, the current layout direction and whether the GPS overlay is shown.
    void layoutButtonClicked(const QRect& frame, int mainGPSIndex, int mainSoundIndex, int direction, bool gpsShown);
    void updateInformation(int mainGPSIndex, int mainSoundIndex);
    void updateLayoutWithFrame(const QRect& frame);

    void swap(ZAVThumbnailMovieView* source, ZAVThumbnailMovieView* target);
    void clickGPS(ZAVThumbnailMovieView* thumbnail);
    void clickSound(ZAVThumbnailMovieView* thumbnail);
    void okButtonClicked();
    void cancelButtonClicked();
    // Restores the mirror ticks from the items' flags (Cancel, and after a change made elsewhere).
    void setMirrorTicks(const std::vector<bool>& itemIsReverse);
    // Hides the pane and enables the right panel again (the delegate's last step).
    void closeChooser();

    ZAVLayoutChoice choice() const;
    const std::vector<ZAVThumbnailMovieView*>& listThumbnailView() const { return list_; }
    ZAVThumbnailMovieView* thumbnailWithIdentity(long identity) const;
    QPushButton* buttonOK() const { return ok_; }
    QPushButton* buttonCancel() const { return cancel_; }
    QLabel* introduceTextField() const { return text_; }
    bool isOpen() const { return isVisible(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void updateTabOrder();

    ZAVLayoutWindowDelegate* delegate_ = nullptr;
    QWidget* rightPanel_ = nullptr;
    std::vector<ZAVChooserMovie> movies_;
    std::vector<ZAVThumbnailMovieView*> list_;
    std::vector<ZAVThumbnailMovieView*> lastList_;
    ZAVThumbnailMovieView* lastMainGpsMovieView_ = nullptr;
    int direction_ = 0;
    bool gpsShown_ = false;
    QLabel* text_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
