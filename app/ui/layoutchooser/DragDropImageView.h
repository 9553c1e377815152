// The picture of a layout chooser thumbnail: a drag source and a drop target for one private drag
// type only. The drag carries the source thumbnail's identity as decimal text and offers copy only;
// anything else dragged over it is refused.
#pragma once

#include <QImage>
#include <QWidget>

class DragDropImageView;

class DragDropImageViewDelegate {
  public:
    virtual ~DragDropImageViewDelegate() = default;
    // A drop of another view's drag: `text` is the drag's decimal identity.
    virtual void dropComplete(DragDropImageView* view, const QString& text) = 0;
};

class DragDropImageView : public QWidget {
    Q_OBJECT
  public:
    static const char* const kPrivateDragUTI;  // "com.vesk.draganddroplayout"

    explicit DragDropImageView(QWidget* parent = nullptr);

    bool allowDrag = true;
    bool allowDrop = true;
    DragDropImageViewDelegate* delegate = nullptr;
    // The identity written into this view's drags.
    long dragIdentity = 0;

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // Line width of the drop highlight drawn now: 5 while an acceptable drag is over the view, else 0.
    double highlightWidth() const { return highlight_ ? 5.0 : 0.0; }
    // The picture's rectangle inside the view (fitted, centred).
    QRectF pictureRect() const;

    // Whether a drag with this data is accepted (private type and the copy operation offered).
    static bool acceptsDrag(const class QMimeData* data, Qt::DropActions actions);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QImage image_;
    bool highlight_ = false;
};
