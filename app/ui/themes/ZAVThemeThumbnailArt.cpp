/*
 * Draws a theme's miniature from nothing but its number. thumbnail() looks in its cache first; on
 * a miss recipeFor() searches the selection tables for the number's movie count, direction and
 * style, and draw() paints the movie cells and, for GPS themes, the meters over them. Layout
 * rectangles have their origin at the bottom left and y pointing up, while QPainter's y points
 * down, so they pass through the flip lambda in draw().
 */
#include "ZAVThemeThumbnailArt.h"

#include "ZAVThemeSelection.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/resources/ZAVArtwork.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// What draw() needs to know: how many movies, the table entry, and whether it came from the GPS
// list.
struct Recipe {
    int movieCount = 1;
    ZAVThemeEntry entry;
    bool gps = false;
};

// Searches the tables for all four movie counts. Number 14, for example, is found under two movies
// as direction 1, style 1, with GPS. This works because a number occurs just once across the
// tables.
std::optional<Recipe> recipeFor(int number) {
    for (int count = 1; count <= 4; ++count) {
        for (const auto& e : ZAVThemeSelection::noGPSList(count))
            if (e.number == number) return Recipe{count, e, false};
        for (const auto& e : ZAVThemeSelection::gpsList(count))
            if (e.number == number) return Recipe{count, e, true};
    }
    return std::nullopt;
}

// A small daylight scene per movie, so the places of the movies read at a glance.
void drawScene(QPainter& p, const QRectF& r, int movie) {
    static const QColor skies[] = {QColor(86, 156, 214), QColor(222, 150, 84), QColor(118, 186, 140),
                                   QColor(170, 128, 206)};
    const QColor sky = skies[movie % 4];
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, sky.lighter(130));
    // The stops at 0.58 and 0.6 lie so close together that sky turns to ground almost at once,
    // which reads as a horizon.
    g.setColorAt(0.58, sky);
    g.setColorAt(0.6, QColor(64, 78, 60));
    g.setColorAt(1, QColor(38, 44, 36));
    p.fillRect(r, g);
    QPainterPath hill;
    hill.moveTo(r.left(), r.top() + r.height() * 0.62);
    hill.quadTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.35, r.left() + r.width() * 0.7,
                r.top() + r.height() * 0.6);
    hill.lineTo(r.right(), r.top() + r.height() * 0.55);
    hill.lineTo(r.right(), r.bottom());
    hill.lineTo(r.left(), r.bottom());
    hill.closeSubpath();
    p.fillPath(hill, QColor(52, 70, 52, 200));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // The digit is about a third of the cell height, 14 pixels in a cell 43 high, and is held at 7
    // or more so that it stays legible in small cells.
    f.setPixelSize(std::max(7, static_cast<int>(r.height() * 0.34)));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(r, Qt::AlignCenter, QString::number(movie + 1));
    p.setPen(QPen(QColor(0, 0, 0, 180), 1));
    p.setBrush(Qt::NoBrush);
    // Moving the edges in by half a unit keeps the one-unit outline inside the cell and off its
    // neighbours.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

QImage draw(const Recipe& recipe, double dpr) {
    const QSizeF size(ZAVThemeSelection::kWidth, ZAVThemeSelection::kHeight);
    // The image is allocated in device pixels, 308 x 182 at a ratio of 2. Setting the ratio before
    // the painter opens lets the drawing below work in points of 154 x 91.
    QImage img((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so it has to be filled before anything is drawn over
    // it.
    img.fill(QColor(24, 26, 31));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The 16:9 picture, centred; the layout's rectangles are bottom-left based.
    const ZAVRect pic =
        ZAVLayoutGeometry::getMovieExportFrameInContainer({0, 0, size.width(), size.height()}, 16.0f / 9.0f);
    const QRectF picture(pic.x, size.height() - pic.y - pic.height, pic.width, pic.height);
    p.fillRect(picture, QColor(8, 8, 10));
    // Turns a rectangle measured from the picture's bottom left corner into painter coordinates.
    // One with y 0 ends up resting on the picture's lower edge.
    const auto flip = [&](const ZAVRect& r) {
        return QRectF(picture.x() + r.x, picture.bottom() - r.y - r.height, r.width, r.height);
    };

    std::vector<ZAVLayoutMovie> movies(static_cast<size_t>(recipe.movieCount), ZAVLayoutMovie{{1920, 1080}});
    // The tables list a single movie under direction 0, so the geometry's own default direction
    // for one movie is used in its place.
    const int direction =
        recipe.movieCount == 1 ? ZAVLayoutGeometry::defaultDirectionForMovieCount(1) : recipe.entry.direction;
    // Laid out on the 1920 x 1080 export frame and shrunk: the four-up grid keeps its meter band 120 pixels
    // high at every size, which at this size would leave its cells no height at all.
    const double k = picture.width() / 1920.0;
    const auto rects = ZAVLayoutGeometry::exportRects(movies, direction, 1920.0, 1080.0, recipe.gps);
    for (size_t i = 0; i < rects.size(); ++i) {
        const ZAVRect& r = rects[i];
        drawScene(p, flip({r.x * k, r.y * k, r.width * k, r.height * k}), static_cast<int>(i));
    }

    if (recipe.gps) {
        static const char* letters[] = {"A", "B", "C"};
        // The clamp keeps the index inside letters, whatever style the entry holds.
        const int type = std::clamp(recipe.entry.meterThemeType, 0, 2);
        const QString L = QString::fromLatin1(letters[type]);
        const QColor accent = type == 0   ? QColor(255, 128, 24)
                              : type == 1 ? QColor(40, 200, 255)
                                          : QColor(170, 255, 60);
        // The overlay's positions are given on a 1920 x 1080 frame; u and v scale them down to the
        // picture, in x and in y.
        const double u = picture.width() / 1920.0, v = picture.height() / 1080.0;
        // Direction 1 takes the vertical artwork, 500 units wide at the left; the others get a
        // band across the full 1920.
        const bool columns = recipe.entry.direction == 1;
        // The style's own artwork first, then the meters' shapes made legible at this size.
        const QImage meter = ZAVArtwork::image(columns ? QStringLiteral("qor_qz_meter_base_%1_2st_vertical").arg(L)
                                                       : QStringLiteral("qor_qz_meter_base_%1").arg(L));
        const ZAVRect meterRect = columns ? ZAVRect{0, 0, 500 * u, 317 * v} : ZAVRect{0, 0, 1920 * u, 317 * v};
        p.drawImage(flip(meterRect), meter);
        const QImage title = ZAVArtwork::image(QStringLiteral("qor_ostrel_title_000_%1").arg(L));
        const QRectF titleRect = flip({0, 840 * v, 1200 * u, 200 * v});
        p.drawImage(titleRect, title);
        p.setPen(Qt::NoPen);
        // A plain bar over 42% of the title band stands in for the text, which could not be read
        // at this size.
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawRoundedRect(QRectF(titleRect.left() + 5, titleRect.center().y() - 1.5, titleRect.width() * 0.42, 3), 1.5,
                          1.5);

        // Velocimeter: an arc lit up to two thirds in the style's colour.
        const QRectF gauge =
            columns ? flip({40 * u, 20 * v, 420 * u, 280 * v}) : flip({40 * u, 10 * v, 300 * u, 300 * v});
        // The dial is the largest circle that fits the gauge area: 420 x 280 gives a diameter of
        // 280, centred.
        const double d = std::min(gauge.width(), gauge.height());
        const QRectF dial(gauge.center().x() - d / 2, gauge.center().y() - d / 2, d, d);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawEllipse(dial);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 90), std::max(1.2, d * 0.12), Qt::SolidLine, Qt::FlatCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. From
        // -45 over 270 degrees leaves the gap at the bottom.
        p.drawArc(dial.adjusted(d * 0.15, d * 0.15, -d * 0.15, -d * 0.15), -45 * 16, 270 * 16);
        p.setPen(QPen(accent, std::max(1.2, d * 0.12), Qt::SolidLine, Qt::FlatCap));
        // Starts at the lower left end, 225 degrees, and runs clockwise for 180 of the 270
        // degrees, which is the two thirds.
        p.drawArc(dial.adjusted(d * 0.15, d * 0.15, -d * 0.15, -d * 0.15), 225 * 16, -180 * 16);

        // Caption boxes: a row along the bottom, or the two columns of direction 1.
        std::vector<ZAVRect> boxes;
        if (columns) {
            boxes = {{0, 467 * u, 320 * u, 120 * u}, {0, 602 * u, 320 * u, 120 * u}};
            // Four boxes from the top down, at heights 405, 270, 135 and 0 above the picture's
            // lower edge.
            for (int i = 0; i < 4; ++i) boxes.push_back({1520 * u, (405 - 135 * i) * u, 320 * u, 120 * u});
        } else {
            // The boxes are 320 wide and 320 apart, so they touch; the first starts at 466, clear
            // of the dial, which ends at 340.
            for (double x : {466.0, 786.0, 1106.0, 1426.0}) boxes.push_back({x * u, 0, 320 * u, 120 * v});
        }
        for (const auto& b : boxes) {
            // The inset of 0.6 on each side opens a gap of 1.2 between touching boxes.
            const QRectF r = flip(b).adjusted(0.6, 0.6, -0.6, -0.6);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 150));
            p.drawRoundedRect(r, 1.5, 1.5);
            p.setBrush(QColor(179, 179, 179));
            // The short grey bar stands for the caption, the longer white one below it for the
            // value.
            p.drawRect(QRectF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.25, r.width() * 0.45,
                              std::max(0.8, r.height() * 0.12)));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.58, r.width() * 0.6,
                              std::max(1.0, r.height() * 0.2)));
        }
        // The track map's corner: a short track, orange where travelled.
        const QRectF map = flip({1520 * u, 680 * v, 360 * u, 330 * v});
        QPainterPath track;
        track.moveTo(map.left() + map.width() * 0.1, map.bottom() - map.height() * 0.15);
        track.cubicTo(map.left() + map.width() * 0.35, map.top(), map.left() + map.width() * 0.65, map.bottom(),
                      map.right() - map.width() * 0.05, map.top() + map.height() * 0.2);
        p.setBrush(Qt::NoBrush);
        // The same path is stroked twice: the dark 3.4 stroke shows 0.9 on either side of the
        // white 1.6 one, so the track stands out from any scene.
        p.setPen(QPen(QColor(0, 0, 0, 130), 3.4, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(track);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(track);
        // Starts where the track starts and ends at the centre of the map, which the track passes
        // very closely halfway along, so the orange appears to lie on it.
        QPainterPath travelled;
        travelled.moveTo(map.left() + map.width() * 0.1, map.bottom() - map.height() * 0.15);
        travelled.quadTo(map.left() + map.width() * 0.3, map.top() + map.height() * 0.2, map.center().x(),
                         map.center().y());
        p.setPen(QPen(QColor(255, 115, 0), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(travelled);
    }
    // Painting ends before the image is returned, so no painter is still active on it.
    p.end();
    return img;
}

}  // namespace

namespace ZAVThemeThumbnailArt {

// Pads the number with zeros to three digits, so 7 becomes 007.
QString imageName(int number) { return QStringLiteral("qor_ostrel_thumbnail__%1.png").arg(number, 3, 10, QChar('0')); }

QImage thumbnail(int number, double devicePixelRatio) {
    static QHash<QString, QImage> cache;  // main thread only
    // The ratio is part of the key because the same theme has a different pixel size on each kind
    // of screen.
    const QString key = imageName(number) + QString::number(devicePixelRatio);
    if (auto hit = cache.constFind(key); hit != cache.constEnd()) return hit.value();
    const auto recipe = recipeFor(number);
    // An unknown number is not cached, so asking again repeats the search and gives a null image
    // again.
    if (!recipe) return {};
    QImage img = draw(*recipe, devicePixelRatio);
    cache.insert(key, img);
    return img;
}

}  // namespace ZAVThemeThumbnailArt
