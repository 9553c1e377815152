// Captions, tooltips and accessible names of the windows, all through the localization table, so that
// screen readers and the end-to-end tests find every control by the text a person sees.
#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace ZAVUiText {

// The localized text of `key` (the key itself when the table has none).
QString text(const char* key);
// The application's display name (window titles, alert titles).
QString applicationName();
// The control's accessible name (and, for buttons without a caption, its tooltip) from `key`.
void nameControl(QWidget* control, const char* key);
// The same with a text already looked up (a caption made of several keys).
void nameControlText(QWidget* control, const QString& text);

}  // namespace ZAVUiText
