// One movie in the layout chooser: its first-frame picture (a drag source and drop target) and the
// GPS, sound and mirror ticks. Buttons sit on the picture of a large place and below a small one.
#pragma once

#include "DragDropImageView.h"

#include <QWidget>

class QToolButton;
class ZAVLayoutWindowController;

class ZAVThumbnailMovieView : public QWidget, public DragDropImageViewDelegate {
    Q_OBJECT
  public:
    ZAVThumbnailMovieView(ZAVLayoutWindowController* delegate, int movieIndex, QWidget* parent);

    DragDropImageView* thumbnailImageView() const { return picture_; }
    QToolButton* gpsButton() const { return gps_; }
    QToolButton* soundButton() const { return sound_; }
    QToolButton* reverseButton() const { return reverse_; }

    int movieIndex = 0;
    // Names the picture and the ticks after movieIndex, so each movie's controls can be told apart.
    void nameForMovie();
    bool isMainGPS() const { return isMainGPS_; }
    bool isMainSound() const { return isMainSound_; }
    bool isReverse() const { return isReverse_; }
    bool isSmallMovie = false;
    bool hasGPS() const { return hasGPS_; }
    void setHasGPS(bool hasGPS);

    // The movie's first frame, unmirrored; the picture shows it mirrored while the mirror tick is on.
    void setFirstFrame(const QImage& image);
    void tickGPS(bool on);
    void tickSound(bool on);
    void tickReverse(bool on);

    // Requested frame in the chooser's coordinates with the origin at the bottom left of a parent
    // `parentHeight` high; a small thumbnail widens itself and grows downwards for its buttons.
    void setFrame(double x, double y, double w, double h, double parentHeight);
    // The frame as set, bottom-left origin, and the picture's frame inside it.
    struct Frames {
        double x, y, w, h;
        double px, py, pw, ph;
        double gpsX, gpsY, soundX, soundY, mirrorX, mirrorY;
    };
    const Frames& frames() const { return frames_; }
    // Moves a large thumbnail's buttons `d` to the left (an inset stands over them).
    void reorderButtons(double d);

    void dropComplete(DragDropImageView* view, const QString& text) override;

  private:
    void placeButtons(double offset);

    ZAVLayoutWindowController* delegate_;
    DragDropImageView* picture_;
    QToolButton* gps_;
    QToolButton* sound_;
    QToolButton* reverse_;
    QImage firstFrame_;
    bool isMainGPS_ = false, isMainSound_ = false, isReverse_ = false, hasGPS_ = false;
    Frames frames_{};
};
