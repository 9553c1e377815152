// The right-hand scrolling panel that holds the theme list. While disabled (the layout chooser is open)
// it takes no clicks and is drawn at 0.4 opacity.
#pragma once

#include <QScrollArea>

class QGraphicsOpacityEffect;

class ZAVRightPanelView : public QScrollArea {
    Q_OBJECT
  public:
    explicit ZAVRightPanelView(QWidget* parent = nullptr);
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled);
    double drawnOpacity() const;

  private:
    bool disabled_ = false;
    QGraphicsOpacityEffect* opacity_;
};
