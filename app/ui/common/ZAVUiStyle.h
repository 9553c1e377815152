// The application's look: Qt's Fusion style with a dark palette that suits a movie editor, and the
// accent colour the window's own controls share.
#pragma once

#include <QColor>

class QApplication;

namespace ZAVUiStyle {

void apply(QApplication& app);
QColor accent();
QColor panelBackground();

}  // namespace ZAVUiStyle
