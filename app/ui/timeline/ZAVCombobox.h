// The rate button of the editing panel: a title ("Speed" or "Reverse") over the current rate string. A
// click (when enabled) asks for the rate drop-down; the panel opens it.
#pragma once

#include <QAbstractButton>

class ZAVCombobox : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ZAVCombobox(QWidget* parent = nullptr);

    QString titleText() const { return title_; }
    QString valueText() const { return value_; }
    void setTitleText(const QString& title);
    // The shown rate string.
    void updateValue(const QString& value);
    bool isHighlighted() const { return highlighted_; }

    QSize sizeHint() const override { return {96, 32}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    QString title_;
    QString value_;
    bool highlighted_ = false;
};
