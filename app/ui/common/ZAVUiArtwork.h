// The pictures of the window's own buttons and the application icon, drawn by code at any size so they
// stay sharp on every screen scale (the artwork table holds the overlay pictures).
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace ZAVUiArtwork {

enum class Picture { Play, Pause, SoundOn, SoundMuted, Export, Open };

// The button picture in the given colour, for every size Qt asks.
QIcon icon(Picture picture, const QColor& colour = QColor(0xe8, 0xea, 0xed));
// The application icon: a rounded lens-and-timeline badge, size × size pixels, transparent corners.
QImage applicationIcon(int size);
QIcon applicationIconSet();

}  // namespace ZAVUiArtwork
