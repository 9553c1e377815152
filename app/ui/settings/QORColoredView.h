// A view that fills itself with one colour (the palette's window colour until told otherwise).
#pragma once

#include <QColor>
#include <QWidget>

class QORColoredView : public QWidget {
    Q_OBJECT
  public:
    explicit QORColoredView(QWidget* parent = nullptr);
    QColor colored() const { return colour_; }
    // Redraws when the colour changes.
    void setColored(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor colour_;
};
