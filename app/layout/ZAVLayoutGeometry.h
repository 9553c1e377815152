// Layout geometry of the multi-view: the fit rules, the movie rectangles of the exported frame for
// every layout direction, and the cells of the on-screen preview. The one source of these numbers
// for the preview, the layout chooser and the export.
//
// Rectangles have their origin at the bottom left, y upwards. Directions: two movies 0 (side by
// side), 1 (one above the other), 2 (picture in picture); three movies 3, 4; four movies 5, 6.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ZAVGeometry.h"

// One movie as the layout sees it: its display size (natural size, width and height swapped when it
// is shown upright from a quarter-turned track).
struct ZAVLayoutMovie {
    ZAVSize displaySize;
    double ratio() const { return displaySize.height > 0 ? displaySize.width / displaySize.height : 1.0; }
};

// A placed player view of the preview.
struct ZAVPreviewView {
    ZAVRect frame;
    double borderWidth = 0;  // black border of the small views of directions 2, 4 and 6
    bool raised = false;     // drawn above the large view
};

struct ZAVPreviewLayout {
    ZAVRect themeFrame;  // where the overlay theme is laid out
    std::vector<ZAVPreviewView> views;
};

namespace ZAVLayoutGeometry {

// The largest rectangle of `ratio` (width ÷ height) inside `container`: full width when the ratio is
// wider than the container's, then at the bottom (alignBottom) or centred vertically; else full
// height, at the right edge (alignRight) or centred horizontally. Widths and heights in single precision.
ZAVRect rectangleInContainer(const ZAVRect& container, float ratio, bool alignBottom, bool alignRight);
// The same fit for the ratio of `movieSize`, centred.
ZAVRect fitMovieFrameOf(const ZAVSize& movieSize, const ZAVRect& container);
// The same fit for the ratio of `rect`, centred.
ZAVRect fitRect(const ZAVRect& rect, const ZAVRect& container);
// The largest rectangle of `ratio` centred in the container, in the container's own coordinates.
ZAVRect getMovieExportFrameInContainer(const ZAVRect& container, float ratio);

// The layout a movie count uses when none was chosen (and the one the export takes for one movie).
int defaultDirectionForMovieCount(int movieCount);

// Which layouts a movie count can be shown in: two movies 0-2, three 3-4, four 5-6; one movie has no
// choice (it fills the frame, layout 2). The one rule for the layout command, render, export and the window.
std::vector<int> layoutsForMovieCount(int movieCount);
// Whether `direction` may be asked for with `movieCount` movies (any 0-6 for one movie, which ignores it).
bool layoutFitsMovieCount(int direction, int movieCount);
// The layout actually used: 2 for one movie, else `direction` (which must fit).
int effectiveLayout(int direction, int movieCount);
// Why `direction` does not fit, naming the layouts that do: "layout 3 does not fit 4 movies (4 movies take
// layout 5 or 6)"; empty when it fits.
std::string layoutMismatchMessage(int direction, int movieCount);

// The movie rectangles of an exported frame of width × height pixels. Empty when the direction does
// not fit the movie count (directions 0-2 with three or four movies), so nothing is drawn.
std::vector<ZAVRect> exportRects(const std::vector<ZAVLayoutMovie>& movies, int direction, double width, double height,
                                 bool gpsShown);

// The preview: player views placed in `playerArea` (updateLayoutView of the main controller).
ZAVPreviewLayout previewLayout(const std::vector<ZAVLayoutMovie>& movies, int direction, const ZAVRect& playerArea,
                               bool gpsShown);

}  // namespace ZAVLayoutGeometry
