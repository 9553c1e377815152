#include "ZAVTitleTextField.h"

#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/ui/common/ZAVUiText.h"

#include <QAbstractButton>

QValidator::State ZAVTitleValidator::validate(QString& input, int&) const {
    return formatter_->isPartialStringValid(input) ? Acceptable : Invalid;
}

ZAVTitleTextField::ZAVTitleTextField(const ZAVTitleFieldFormatter* formatter, QWidget* parent) : QLineEdit(parent) {
    setValidator(new ZAVTitleValidator(formatter, this));
    setClearButtonEnabled(true);
    // Qt's clear button carries no text: without a name a screen reader announces a bare button.
    for (auto* button : findChildren<QAbstractButton*>()) ZAVUiText::nameControl(button, "TITLE_CLEAR_BTN");
}
