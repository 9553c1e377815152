// The title entry: every change goes to the title layer at once; a keystroke that would make the
// title wider than the title box (the title layer's formatter) is refused.
#pragma once

#include <QLineEdit>
#include <QValidator>

class ZAVTitleFieldFormatter;

class ZAVTitleValidator : public QValidator {
  public:
    ZAVTitleValidator(const ZAVTitleFieldFormatter* formatter, QObject* parent)
        : QValidator(parent), formatter_(formatter) {}
    State validate(QString& input, int& pos) const override;

  private:
    const ZAVTitleFieldFormatter* formatter_;
};

class ZAVTitleTextField : public QLineEdit {
    Q_OBJECT
  public:
    // The formatter is the title layer's; it must outlive the field.
    explicit ZAVTitleTextField(const ZAVTitleFieldFormatter* formatter, QWidget* parent = nullptr);
};
