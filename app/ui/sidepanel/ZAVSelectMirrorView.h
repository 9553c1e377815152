// One of the side panel's two movie views: the movie's first frame (click it to select the movie)
// and a check box that mirrors the movie left to right.
#pragma once

#include <QWidget>

class QCheckBox;
class ZAVSelectThemeImageView;

class ZAVSelectMirrorView : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVSelectMirrorView(int movie, QWidget* parent = nullptr);

    ZAVSelectThemeImageView* imageView() const { return image_; }
    QCheckBox* reverseButton() const { return reverse_; }

  signals:
    void pictureClicked(ZAVSelectMirrorView* view);
    void reverseClicked(ZAVSelectMirrorView* view);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    ZAVSelectThemeImageView* image_;
    QCheckBox* reverse_;
};
