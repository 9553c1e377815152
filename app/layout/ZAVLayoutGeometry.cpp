/*
 * Works out where one to four movies go in a combined picture, for layouts numbered 0 to 6.
 * exportRects gives rectangles in output pixels and previewLayout gives them inside an on-screen
 * area, along with the frame for the overlay and the borders of small views. Both assign a cell to
 * a movie by its index and then shrink the movie into that cell with its aspect ratio kept. The
 * remaining functions tell which layouts suit a movie count. A single movie ignores the layout
 * number throughout.
 */
#include "ZAVLayoutGeometry.h"

namespace ZAVLayoutGeometry {

namespace {
// The cell tables below are written for a 1920 × 1080 picture and scaled from there.
constexpr double kReferenceWidth = 1920.0;
constexpr double kReferenceHeight = 1080.0;

ZAVRect scaled(const ZAVRect& r, double s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }
ZAVRect offset(const ZAVRect& r, const ZAVRect& origin) { return {r.x + origin.x, r.y + origin.y, r.width, r.height}; }
}  // namespace

// Returns the largest rectangle of the given ratio inside c. In 1920 × 1080, ratio 2 gives 1920 ×
// 960 at y = 60, and ratio 4:3 gives 1440 × 1080 at x = 240. Each flag matters only when there is
// spare room along its axis. "Bottom" is the edge at c.y, the smallest y.
ZAVRect rectangleInContainer(const ZAVRect& c, float ratio, bool alignBottom, bool alignRight) {
    const float containerRatio = c.height > 0 ? static_cast<float>(c.width / c.height) : 0.0f;
    // The division by ratio below is reached only when ratio is above the container's, so for
    // containers without negative sizes it cannot be zero.
    if (ratio > containerRatio) {
        const float w = static_cast<float>(c.width);
        const float h = w / ratio;
        const double y = alignBottom ? c.y : c.y + (c.height - h) / 2.0;
        return {c.x, y, w, h};
    }
    const float h = static_cast<float>(c.height);
    const float w = ratio * h;
    const double x = alignRight ? c.x + c.width - w : c.x + (c.width - w) / 2.0;
    return {x, c.y, w, h};
}

ZAVRect fitMovieFrameOf(const ZAVSize& movieSize, const ZAVRect& container) {
    // A movie without a height is treated as square.
    const float ratio = movieSize.height > 0 ? static_cast<float>(movieSize.width / movieSize.height) : 1.0f;
    return rectangleInContainer(container, ratio, false, false);
}

ZAVRect fitRect(const ZAVRect& rect, const ZAVRect& container) {
    return fitMovieFrameOf({rect.width, rect.height}, container);
}

// The result is relative to the container's own corner; the caller adds the container's x and y to
// place it.
ZAVRect getMovieExportFrameInContainer(const ZAVRect& container, float ratio) {
    ZAVRect local{0, 0, container.width, container.height};
    return rectangleInContainer(local, ratio, false, false);
}

int defaultDirectionForMovieCount(int movieCount) {
    switch (movieCount) {
    case 1: return 2;
    case 2: return 0;
    case 3: return 3;
    // Four movies land here, as does every count not listed above.
    default: return 5;
    }
}

std::vector<int> layoutsForMovieCount(int movieCount) {
    switch (movieCount) {
    case 1: return {2};
    case 2: return {0, 1, 2};
    case 3: return {3, 4};
    case 4: return {5, 6};
    default: return {};
    }
}

bool layoutFitsMovieCount(int direction, int movieCount) {
    if (direction < 0 || direction > 6) return false;
    // One movie fills the picture in any layout, so each number from 0 to 6 is accepted: layout 4
    // fits one movie but not two.
    if (movieCount == 1) return true;
    for (int d : layoutsForMovieCount(movieCount)) {
        if (d == direction) return true;
    }
    return false;
}

int effectiveLayout(int direction, int movieCount) { return movieCount == 1 ? 2 : direction; }

// An empty result means the layout fits. Layout 3 with two movies gives "layout 3 does not fit 2
// movies (2 movies take layout 0, 1 or 2)". The bracketed part is left out for counts that have no
// layouts.
std::string layoutMismatchMessage(int direction, int movieCount) {
    if (layoutFitsMovieCount(direction, movieCount)) return {};
    if (direction < 0 || direction > 6) return "the layout must be 0 to 6";
    const std::vector<int> fit = layoutsForMovieCount(movieCount);
    std::string which;
    for (std::size_t i = 0; i < fit.size(); ++i) {
        if (i > 0) which += i + 1 == fit.size() ? " or " : ", ";
        which += std::to_string(fit[i]);
    }
    std::string text =
        "layout " + std::to_string(direction) + " does not fit " + std::to_string(movieCount) + " movies";
    if (!which.empty()) text += " (" + std::to_string(movieCount) + " movies take layout " + which + ")";
    return text;
}

// Returns rectangles in the order of the movies. An empty result stands for no movies, an unknown
// direction, or too few or too many movies for the chosen case.
std::vector<ZAVRect> exportRects(const std::vector<ZAVLayoutMovie>& movies, int direction, double width, double height,
                                 bool gpsShown) {
    const size_t n = movies.size();
    std::vector<ZAVRect> rects;
    if (n == 0) return rects;
    // The scale comes from the width alone. At a width of 1280 the cell {960, 270, 960, 540}
    // becomes {640, 180, 640, 360}.
    const double s = width / kReferenceWidth;
    const ZAVRect whole{0, 0, kReferenceWidth, kReferenceHeight};
    auto fit = [&](size_t i, const ZAVRect& referenceContainer, bool alignBottom = false, bool alignRight = false) {
        rects.push_back(rectangleInContainer(scaled(referenceContainer, s), static_cast<float>(movies[i].ratio()),
                                             alignBottom, alignRight));
    };

    if (n == 1) {
        fit(0, whole);
        return rects;
    }
    switch (direction) {
    case 0:
        if (n != 2) return {};
        fit(0, {0, 270, 960, 540});
        fit(1, {960, 270, 960, 540});
        break;
    case 1:
        if (n != 2) return {};
        fit(0, {480, 540, 960, 540});
        fit(1, {480, 0, 960, 540});
        break;
    case 2:
        if (n != 2) return {};
        fit(0, whole);
        // The small movie keeps to the right edge of its cell. With GPS shown, a 9:16 movie is 370
        // high and about 208 wide, so it starts near 1672 and ends at 1880. Without GPS the cell
        // moves to the corner at x = 1920, y = 0.
        if (gpsShown) {
            fit(1, {1480, 670, 400, 370}, false, true);
        } else {
            fit(1, {1520, 0, 400, 370}, true, true);
        }
        break;
    case 3:
        // More than three movies are accepted, but only the first three get a rectangle.
        if (n < 3) return {};
        fit(0, {0, 0, 1920, 540});
        fit(1, {0, 540, 960, 540});
        fit(2, {960, 540, 960, 540});
        break;
    case 4:
        if (n < 3) return {};
        fit(0, whole);
        fit(1, {40, 770, 480, 270});
        fit(2, {1400, 770, 480, 270});
        break;
    case 5: {
        if (n < 4) return {};
        // In output pixels: the meter band stays 120 pixels high at every size.
        const double h = (height - 120.0) / 2.0;
        // This side margin gives the cells the ratio of the whole output. At 1920 × 1080, h is
        // 480, m about 106.7 and w about 853.3, which is again 16:9.
        const double m = (120.0 / height) * width / 2.0;
        const double w = (width - 2.0 * m) / 2.0;
        // The first two movies take the row with the larger y, the last two the row next to the
        // band.
        const ZAVRect cells[4] = {{m, h + 120, w, h}, {m + w, h + 120, w, h}, {m, 120, w, h}, {m + w, 120, w, h}};
        for (size_t i = 0; i < 4; ++i) {
            rects.push_back(rectangleInContainer(cells[i], static_cast<float>(movies[i].ratio()), false, false));
        }
        break;
    }
    case 6:
        if (n < 4) return {};
        fit(0, {240, 0, 1440, 810});
        fit(1, {240, 810, 480, 270});
        fit(2, {720, 810, 480, 270});
        fit(3, {1200, 810, 480, 270});
        break;
    default: return {};
    }
    return rects;
}

// Views come back in movie order, in the same coordinates as area. With no movies the result is
// left at its defaults.
ZAVPreviewLayout previewLayout(const std::vector<ZAVLayoutMovie>& movies, int direction, const ZAVRect& area,
                               bool gpsShown) {
    ZAVPreviewLayout out;
    const size_t n = movies.size();
    if (n == 0) return out;
    if (n == 1) {
        ZAVRect f = fitMovieFrameOf(movies[0].displaySize, area);
        // For a single movie the overlay covers the movie itself, whatever its ratio, rather than
        // a 16:9 frame.
        out.themeFrame = f;
        out.views.push_back({f, 0, false});
        return out;
    }

    // The fitted frame starts out relative to area and is then moved to it. An area of {100, 50,
    // 800, 600} gives 800 × 450 at y = 75 and so p = {100, 125, 800, 450}.
    ZAVRect p = getMovieExportFrameInContainer(area, 16.0f / 9.0f);
    p.x += area.x;
    p.y += area.y;
    out.themeFrame = p;
    const double s = p.width / kReferenceWidth;
    const double v = p.height / kReferenceHeight;
    const double border = 2.0 * p.height / kReferenceHeight;

    // Cells are measured from the corner of p; the loop at the end adds its position.
    std::vector<ZAVRect> cells;
    switch (direction) {
    case 0: {
        const double cw = p.width / 2.0, ch = cw * 9.0 / 16.0;
        const double cy = (p.height - ch) / 2.0;
        cells = {{0, cy, cw, ch}, {cw, cy, cw, ch}};
        break;
    }
    case 1: cells = {{0, p.height / 2.0, p.width, p.height / 2.0}, {0, 0, p.width, p.height / 2.0}}; break;
    case 2: {
        cells.push_back({0, 0, p.width, p.height});
        const ZAVSize d = movies[1].displaySize;
        // Wide and square movies are set to 400 units of width, tall ones to 370 units of height,
        // and the other side follows from the movie's ratio. The size checks avoid dividing by
        // zero.
        const bool landscape = d.width >= d.height;
        double w, h;
        if (landscape) {
            w = 400.0 * s;
            h = d.width > 0 ? w * d.height / d.width : 0;
        } else {
            h = 370.0 * v;
            w = d.height > 0 ? h * d.width / d.height : 0;
        }
        if (gpsShown) {
            // v can scale the x position too because p is 16:9, which makes it equal to s. The
            // right edge lies at 1880 units here and at 1920 without GPS.
            cells.push_back({1880.0 * v - w, 1040.0 * v - h, w, h});
        } else {
            cells.push_back({1920.0 * v - w, 0, w, h});
        }
        break;
    }
    case 3:
        cells = {{p.width / 4.0, 0, p.width / 2.0, p.height / 2.0},
                 {0, p.height / 2.0, p.width / 2.0, p.height / 2.0},
                 {p.width / 2.0, p.height / 2.0, p.width / 2.0, p.height / 2.0}};
        break;
    case 4:
        cells = {{0, 0, p.width, p.height}, scaled({40, 770, 480, 270}, s), scaled({1400, 770, 480, 270}, s)};
        break;
    case 5:
        if (gpsShown) {
            // The band is 120 of 1080 units. With side margins of an eighteenth, each cell is 4/9
            // of p in both directions and so stays 16:9.
            const double band = p.height / 9.0, m = p.width / 18.0;
            const double cw = (p.width - 2 * m) / 2.0, ch = (p.height - band) / 2.0;
            cells = {{m, band + ch, cw, ch}, {m + cw, band + ch, cw, ch}, {m, band, cw, ch}, {m + cw, band, cw, ch}};
        } else {
            const double cw = p.width / 2.0, ch = p.height / 2.0;
            cells = {{0, ch, cw, ch}, {cw, ch, cw, ch}, {0, 0, cw, ch}, {cw, 0, cw, ch}};
        }
        break;
    case 6:
        cells = {scaled({240, 0, 1440, 810}, s), scaled({240, 810, 480, 270}, s), scaled({720, 810, 480, 270}, s),
                 scaled({1200, 810, 480, 270}, s)};
        break;
    // An unknown direction still returns the overlay frame, but no views.
    default: return out;
    }
    const bool smallViewsBordered = direction == 2 || direction == 4 || direction == 6;
    // Stops at the shorter of the two lists, so extra movies get no view and spare cells stay
    // unused.
    for (size_t i = 0; i < n && i < cells.size(); ++i) {
        ZAVPreviewView view;
        view.frame = fitMovieFrameOf(movies[i].displaySize, offset(cells[i], p));
        // The first movie is the large one in these layouts; the others are raised and get a
        // border of 2 units in 1080.
        view.raised = smallViewsBordered && i > 0;
        view.borderWidth = view.raised ? border : 0.0;
        out.views.push_back(view);
    }
    return out;
}

}  // namespace ZAVLayoutGeometry
