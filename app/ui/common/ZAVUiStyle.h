// The application's look: Qt's Fusion style with a dark palette that suits a movie editor, and the
// accent colour the window's own controls share.
#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace ZAVUiStyle {

void apply(QApplication& app);
QColor accent();
QColor panelBackground();
// The bold, light caption over a group of the right panels' controls.
QLabel* panelCaption(const QString& text, QWidget* parent);

}  // namespace ZAVUiStyle
