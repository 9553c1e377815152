// The player area of the main window: black, holding one ZAVMovieView per open movie placed in the cells
// of the multi-view layout (ZAVLayoutGeometry::previewLayout), with the preview's GPS overlay pieces over
// the views and the band between them.
//
// Threading: main thread (the views' sinks excepted, see ZAVMovieView).
#pragma once

#include "ZAVMovieView.h"
#include "app/layout/ZAVLayoutGeometry.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ZAVThemeController;

class ZAVPreviewArea : public QWidget {
  public:
    explicit ZAVPreviewArea(QWidget* parent = nullptr);
    ~ZAVPreviewArea() override;

    // Makes one view per movie (display sizes of the movies, in order); the old views go. Returns the views.
    const std::vector<ZAVMovieView*>& setMovies(const std::vector<ZAVLayoutMovie>& movies);
    const std::vector<ZAVMovieView*>& views() const { return views_; }
    ZAVMovieView* view(int index) const;
    // Removes every view (after the players are closed).
    void clearMovies();

    void setLayoutDirection(int direction);
    int layoutDirection() const { return direction_; }
    void setGPSShown(bool shown);
    bool gpsShown() const { return gpsShown_; }
    // Places the views for the current size, direction and GPS choice (updateLayoutView).
    void updateLayoutView();
    // Where the overlay theme goes, in the area's own top-left coordinates, and in the layers' bottom-left
    // coordinates of this area's height.
    QRect themeFrame() const { return themeFrame_; }
    ZAVRect themeFrameBottomLeft() const { return themeFrameBottomLeft_; }
    // Each view's frame in the area's coordinates, as placed last.
    QRect viewFrame(int index) const;

    // The overlay: every visible layer of the theme drawn once into a piece; the views draw the pieces
    // that fall on them. Call after the layers' values or layout changed; null theme clears the overlay.
    void setOverlayFromTheme(const ZAVThemeController* theme);
    void setOverlayPieces(ZAVOverlayPieces pieces);
    const ZAVOverlayPieces& overlayPieces() const { return overlay_; }

    // Told after every re-layout (the theme controller lays the layers out over themeFrame then).
    void setLayoutChanged(std::function<void()> changed) { layoutChanged_ = std::move(changed); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<ZAVLayoutMovie> movies_;
    std::vector<ZAVMovieView*> views_;
    std::vector<QRect> frames_;
    int direction_ = 0;
    bool gpsShown_ = false;
    QRect themeFrame_;
    ZAVRect themeFrameBottomLeft_;
    ZAVOverlayPieces overlay_;
    std::function<void()> layoutChanged_;
};
