// The timeline's pictures, drawn by code at first use and kept (main thread only): the play-head marker,
// the handles, the block fills of slow, fast and normal segments and the rows of reverse segments, each
// in its normal, hover and press state. Names are those the timeline asks for ("NowMarker.png",
// "fast_area_dragbar_r_press.png", "reverse_slow_back_area_selected_press.png", ...).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace ZAVTimelineArtwork {

QImage image(const QString& name, qreal devicePixelRatio = 1.0);
QStringList names();
// The base colour of a block of this kind ("slow", "fast", "normal"), for tests and legends.
QColor kindColour(const QString& kind);
// The editing panel's background (the application's panel colour) and the darker groove the segments
// and the time fields sit in.
QColor panelColour();
QColor grooveColour();

}  // namespace ZAVTimelineArtwork
