/*
 * Computes a complete chooser arrangement from the window size, the movies in place order, the
 * direction and the GPS flag, without touching a widget. It first fits a 16:9 working area into
 * the window, then picks one cell per place by movie count and direction, and fits each movie into
 * its cell. The buttons and text come last because they are centred in the space the thumbnails
 * leave. As y runs upwards, a larger y means higher on screen.
 */
#include "ZAVLayoutChooserGeometry.h"

#include <algorithm>

namespace ZAVLayoutChooserGeometry {

ZAVChooserLayout layout(double W, double H, const std::vector<ZAVChooserPlaceMovie>& movies, int direction,
                        bool gpsShown) {
    using namespace ZAVLayoutGeometry;
    ZAVChooserLayout out;
    const size_t n = movies.size();
    // The margins are 50 at the sides and 100 above and below. A window of 1060 × 740 leaves a box
    // of 960 × 540, so s becomes 0.5.
    const ZAVRect A = fitMovieFrameOf({1920, 1080}, {50, 100, W - 100, H - 200});
    out.workingArea = A;
    const double ax = A.x, ay = A.y, aw = A.width, ah = A.height;
    const double s = aw / 1920.0;
    std::vector<ZAVRect> cells(n);
    out.small.assign(n, false);
    auto fit = [&](size_t p, const ZAVRect& cell) { return fitMovieFrameOf(movies[p].displaySize, cell); };

    if (n == 1) {
        out.thumbnails.push_back(fitMovieFrameOf({1920, 1080}, {0, 0, W - 100, H - 200}));
    } else if (n == 2 && direction == 0) {
        for (size_t p = 0; p < 2; ++p) {
            // Both cells are half the area's height and as wide as their movie's shape asks,
            // centred at one and three quarters of the width. In a 960 × 540 area a 1920 × 1080
            // movie gets 480 × 270. The lower bound of 1 avoids dividing by a zero height.
            const double h = ah / 2;
            const double w = h * movies[p].displaySize.width / std::max(1.0, movies[p].displaySize.height);
            const double cx = ax + (p == 0 ? aw / 4 : 3 * aw / 4), cy = ay + ah / 2;
            out.thumbnails.push_back(fit(p, {cx - w / 2, cy - h / 2, w, h}));
        }
    } else if (n == 2 && direction == 1) {
        out.thumbnails.push_back(fit(0, {ax, ay + ah / 2, aw, ah / 2}));
        out.thumbnails.push_back(fit(1, {ax, ay, aw, ah / 2}));
    } else if (n == 2) {  // picture in picture
        out.small[1] = true;
        out.thumbnails.push_back(fit(0, A));
        const double r = movies[1].displaySize.height / std::max(1.0, movies[1].displaySize.width);
        const double s2 = ah / 1080.0;
        double w, h;
        // A landscape inset is sized by width and a portrait one by height, so neither grows too
        // large. In a 960 × 540 area a 16:9 movie becomes 200 × 112.5, and a 1080 × 1920 movie
        // about 104 × 185.
        if (!movies[1].isPortrait) {
            w = aw * 400 / 1920;
            h = w * r;
        } else {
            h = ah * 370 / 1080;
            w = h / r;
        }
        ZAVRect inset;
        if (gpsShown) {
            // Top right corner, 40 design units from both edges.
            inset = {ax + 1880 * s2 - w, ay + 1040 * s2 - h, w, h};
        } else {
            // Bottom right corner. The 42 leaves room for the 34-high button strip that setFrame
            // adds under a small thumbnail, plus 8. The large movie's buttons sit in the same
            // corner, so they must move left by the inset's width.
            inset = {ax + 1920 * s2 - 8 - w, ay + 42, w, h};
            out.largeButtonsOffset = w;
        }
        out.thumbnails.push_back(fit(1, inset));
    } else if (n == 3 && direction == 3) {
        out.thumbnails.push_back(fit(0, {ax + aw / 4, ay, aw / 2, ah / 2}));
        out.thumbnails.push_back(fit(1, {ax, ay + ah / 2, aw / 2, ah / 2}));
        out.thumbnails.push_back(fit(2, {ax + aw / 2, ay + ah / 2, aw / 2, ah / 2}));
    } else if (n == 3) {
        out.small[1] = out.small[2] = true;
        out.thumbnails.push_back(fit(0, A));
        // Top left and top right: 770 + 270 ends 40 units below the top, and 1400 + 480 ends 40
        // units from the right.
        out.thumbnails.push_back(fit(1, {ax + 40 * s, ay + 770 * s, 480 * s, 270 * s}));
        out.thumbnails.push_back(fit(2, {ax + 1400 * s, ay + 770 * s, 480 * s, 270 * s}));
    } else if (direction == 5) {
        ZAVRect c[4];
        if (gpsShown) {
            // Frees a strip of a ninth of the height at the bottom and narrows the grid to match,
            // so the cells stay 16:9: a 960 × 540 area gives cells of about 426.7 × 240.
            const double b = ah / 9, m = aw / 18, cw = (aw - 2 * m) / 2, ch = (ah - b) / 2;
            c[0] = {ax + m, ay + b + ch, cw, ch};
            c[1] = {ax + m + cw, ay + b + ch, cw, ch};
            c[2] = {ax + m, ay + b, cw, ch};
            c[3] = {ax + m + cw, ay + b, cw, ch};
        } else {
            c[0] = {ax, ay + ah / 2, aw / 2, ah / 2};
            c[1] = {ax + aw / 2, ay + ah / 2, aw / 2, ah / 2};
            c[2] = {ax, ay, aw / 2, ah / 2};
            c[3] = {ax + aw / 2, ay, aw / 2, ah / 2};
        }
        for (size_t p = 0; p < n && p < 4; ++p) out.thumbnails.push_back(fit(p, c[p]));
    } else {
        // The large movie fills the lower 810 units, and up to three small ones share the 270
        // above it, starting at 240, 720 and 1200. Places after the fourth get no thumbnail.
        out.thumbnails.push_back(fit(0, {ax + 240 * s, ay, 1440 * s, 810 * s}));
        for (size_t p = 1; p < n && p < 4; ++p) {
            out.small[p] = true;
            out.thumbnails.push_back(fit(p, {ax + (240 + 480 * double(p - 1)) * s, ay + 810 * s, 480 * s, 270 * s}));
        }
    }

    double bottom = 1080, top = 0;
    for (const auto& r : out.thumbnails) {
        bottom = std::min(bottom, r.y);
        top = std::max(top, r.y + r.height);
    }
    // A quarter of the free height is the middle of one margin when the thumbnails are centred.
    // With H = 740 and thumbnails from 100 to 640, g is 50: the buttons are centred at 50 and the
    // text at 690.
    const double g = (H - (top - bottom)) / 4;
    out.okButton = {W / 2 - 8 - 80, g - 21 / 2.0, 80, 21};
    out.cancelButton = {W / 2 + 8, g - 21 / 2.0, 80, 21};
    out.textCentreY = top + g;
    return out;
}

}  // namespace ZAVLayoutChooserGeometry
