// One clickable picture with a selection border: a theme thumbnail in the theme list, and the movie
// picture of a side-panel mirror view. Unselected it has a black border of half the bezel size,
// selected a blue one of the full size (2 when the size is not positive).
#pragma once

#include <QImage>
#include <QWidget>

class ZAVSelectThemeImageView : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVSelectThemeImageView(QWidget* parent = nullptr);

    int themeParamLayoutDirection = 0;
    int meterThemeType = 0;
    int themeNumber = 0;

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    bool isSelecting() const { return selecting_; }
    void setIsSelecting(bool selected);
    float benzelSize() const { return benzelSize_; }
    void setBenzelSize(float size);
    // The border width drawn now.
    double borderWidth() const;

  signals:
    void clicked(ZAVSelectThemeImageView* view);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QImage image_;
    bool selecting_ = false;
    float benzelSize_ = 4.0f;
};
