#include "ZAVTitleTextField.h"

#include "app/gps/themes/ZAVThemeLayers.h"

QValidator::State ZAVTitleValidator::validate(QString& input, int&) const {
    return formatter_->isPartialStringValid(input) ? Acceptable : Invalid;
}

ZAVTitleTextField::ZAVTitleTextField(const ZAVTitleFieldFormatter* formatter, QWidget* parent) : QLineEdit(parent) {
    setValidator(new ZAVTitleValidator(formatter, this));
    setClearButtonEnabled(true);
}
