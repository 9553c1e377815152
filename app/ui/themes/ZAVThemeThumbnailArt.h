// The theme thumbnails "qor_ostrel_thumbnail__001.png" … "__032.png": a miniature of the movie
// arrangement of the theme's layout direction with its meter artwork, drawn from the application's
// artwork and the layout geometry the first time each is asked for, then kept.
#pragma once

#include <QImage>
#include <QString>

namespace ZAVThemeThumbnailArt {

// 154 × 91 points, drawn at `devicePixelRatio`; a null image for a number outside 1-32.
QImage thumbnail(int number, double devicePixelRatio = 1.0);
// The image name for a number ("qor_ostrel_thumbnail__014.png").
QString imageName(int number);

}  // namespace ZAVThemeThumbnailArt
