// One player's live picture. The player converts each picture to BGRA at this view's size (swscale), the
// view wraps those pixels without a copy as a QImage::Format_RGB32 and paints them unscaled in an opaque
// widget; the GPS overlay pieces that fall on the view are drawn on top. A picture's arrival wakes the view
// (update()); nothing polls.
//
// Threading: a widget of the main thread. showFrame() is called on the player's presentation thread: it
// keeps the newest picture under the lock and queues one repaint; a picture replaced before it was painted
// counts as dropped. The counters may be read from any thread.
#pragma once

#include "app/platform/PlayerSink.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One overlay picture placed in the preview area's coordinates (top-left origin).
struct ZAVOverlayPiece {
    QImage image;  // premultiplied ARGB
    QRect rect;
};
using ZAVOverlayPieces = std::shared_ptr<const std::vector<ZAVOverlayPiece>>;

class ZAVMovieView : public QWidget, public PlayerSink {
  public:
    explicit ZAVMovieView(int index, QWidget* parent = nullptr);
    ~ZAVMovieView() override;

    int index() const { return index_; }
    // Presentation thread.
    void showFrame(const PlayerFrame& frame) override;

    // Mirrored left to right (the swap-and-mirror choice); a picture the player marks flipped is mirrored too.
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }
    // Black border of the small views of picture-in-picture layouts, in pixels.
    void setBorderWidth(int pixels);
    // The overlay pieces and where this view sits in the area that owns them.
    void setOverlay(ZAVOverlayPieces pieces, QPoint originInArea);
    // Forgets the picture (after the players closed): the view shows black.
    void clear();

    // The size the player is to convert pictures to for this view: its size in device pixels, made even;
    // empty while the view is too small to show a picture.
    QSize conversionSize() const;
    // Told the new conversion size once a run of resizes has settled (kResizeSettleMs after the last), so
    // that a window dragged larger gets sharp pictures and one made smaller cheap ones; until then the
    // pictures of the old size are fitted into the view.
    void setConversionSizeChanged(std::function<void(QSize)> changed) { sizeChanged_ = std::move(changed); }
    static constexpr int kResizeSettleMs = 150;

    bool hasPicture() const { return shownCount_.load() > 0; }
    std::uint64_t shownCount() const { return shownCount_.load(); }
    std::uint64_t droppedCount() const { return droppedCount_.load(); }
    std::uint64_t arrivedCount() const { return arrivedCount_.load(); }
    // Milliseconds since the process clock's start of the first painted picture; 0 while none.
    std::int64_t firstPictureMs() const { return firstPictureMs_.load(); }
    // The picture last painted, as a copy (tests and screenshots).
    QImage currentPicture() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    const int index_;
    bool mirrored_ = false;
    int borderWidth_ = 0;
    ZAVOverlayPieces overlay_;
    QPoint originInArea_;
    QTimer resizeSettle_;
    std::function<void(QSize)> sizeChanged_;

    mutable std::mutex mutex_;                   // guards pending_ and pendingFlipped_
    std::shared_ptr<const VideoFrame> pending_;  // newest picture not yet painted
    bool pendingFlipped_ = false;
    std::atomic<bool> repaintQueued_{false};

    std::shared_ptr<const VideoFrame> current_;  // main thread: the picture on screen
    bool currentFlipped_ = false;
    std::atomic<std::uint64_t> arrivedCount_{0}, shownCount_{0}, droppedCount_{0};
    std::atomic<std::int64_t> firstPictureMs_{0};
};
