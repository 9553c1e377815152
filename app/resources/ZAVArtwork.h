// The application's named pictures, drawn by code the first time they are asked for and kept.
// Names are those the layers ask for ("qor_qz_meter_base_A.png", "qor_qz_meter_anime_A_small_030",
// ...); the ".png" suffix is optional. Sizes are the design sizes of the 1920 × 1080 reference frame,
// so an export at 1080p draws them one to one.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace ZAVArtwork {

// The picture of that name; a null image for an unknown name.
QImage image(const QString& name);
// Every name this table can draw (for the artwork sheet and the tests).
QStringList names();

}  // namespace ZAVArtwork
