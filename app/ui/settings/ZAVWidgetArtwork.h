// The pictures of the window widgets (button faces, their icons), drawn by code the first time a name is
// asked for and kept (main thread only). Names are the ones the windows ask for ("btn_add_hover.png",
// "btn_left_disable.png", "btn_icon_plus_press.png", ...); the ".png" suffix is optional.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace ZAVWidgetArtwork {

// The picture of that name at the given device pixel ratio; a null image for an unknown name.
QImage image(const QString& name, qreal devicePixelRatio = 1.0);
// Every name this table draws.
QStringList names();

}  // namespace ZAVWidgetArtwork
