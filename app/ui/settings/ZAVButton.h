// The image button of the segment commands and the layout chooser: a thumbnail face that follows the
// pointer (normal, hover, pressed, disabled), an optional icon at the left and an optional centred title.
// It is a QAbstractButton, so keyboard focus, Space and the accessibility press action work as for any
// push button; its target and action are the clicked() signal.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class ZAVButton : public QAbstractButton {
    Q_OBJECT
  public:
    // Border of every image button and time control.
    static QColor borderColour() { return QColor(79, 95, 100); }
    // Title colour of a disabled button.
    static QColor disabledTitleColour() { return QColor(67, 96, 97); }

    explicit ZAVButton(QWidget* parent = nullptr);
    // Normal face plus the pressed, hover and disabled faces, by artwork name.
    ZAVButton(const QString& normalImage, QWidget* parent = nullptr);

    void setImage(const QString& normalImage);
    void setImageForButtonEvent(const QString& pressImage, const QString& hoverImage, const QString& disableImage);
    // The icon drawn at x = 5, vertically centred ("btn_icon_plus_*.png" follow the state); empty for none.
    void setIconImageBaseName(const QString& baseName);
    // The centred white title; empty for none.
    void setTitle(const QString& title);
    QString title() const { return title_; }
    // For captions of 18 characters or more: a smaller font, wrapped over two lines.
    void setAbnormalLanguage();
    bool isAbnormalLanguage() const { return abnormal_; }

    bool isHighlighted() const { return highlighted_; }
    // Which face is showing now: "normal", "hover", "press" or "disable".
    QString currentFace() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

  private:
    QString normal_, press_, hover_, disable_;
    QString iconBase_;
    QString title_;
    bool abnormal_ = false;
    bool highlighted_ = false;
};
