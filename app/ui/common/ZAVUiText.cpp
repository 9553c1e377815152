/*
 * Looks up texts by key and puts them on controls; nameControl() goes through text() to
 * nameControlText(). An empty application name is replaced by a fixed one, so titles are not
 * blank.
 */
#include "ZAVUiText.h"

#include "app/ZAVUtility.h"
#include "app/resources/ZAVLocalization.h"

#include <QAbstractButton>
#include <QWidget>

namespace ZAVUiText {

QString text(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

QString applicationName() {
    const QString name = QString::fromStdString(ZAVUtility::getApplicationName());
    return name.isEmpty() ? QStringLiteral("Ostrel Utility") : name;
}

void nameControlText(QWidget* control, const QString& caption) {
    if (!control) return;
    control->setAccessibleName(caption);
    auto* button = qobject_cast<QAbstractButton*>(control);
    // A button that shows its own text needs no tooltip; other widgets, and buttons with only a
    // picture, get one.
    if (!button || button->text().isEmpty()) control->setToolTip(caption);
}

void nameControl(QWidget* control, const char* key) { nameControlText(control, text(key)); }

}  // namespace ZAVUiText
