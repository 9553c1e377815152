// A plain container view. Qt's widgets already put the origin at the top left, so this only keeps the
// name the windows are described with.
#pragma once

#include <QWidget>

class ZAVFlippedView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    static constexpr bool isFlipped() { return true; }
};
