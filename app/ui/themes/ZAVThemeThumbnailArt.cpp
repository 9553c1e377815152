#include "ZAVThemeThumbnailArt.h"

#include "ZAVThemeSelection.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/resources/ZAVArtwork.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace {

struct Recipe {
    int movieCount = 1;
    ZAVThemeEntry entry;
    bool gps = false;
};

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
    static const QColor skies[] = {QColor(86, 156, 214), QColor(222, 150, 84), QColor(118, 186, 140), QColor(170, 128, 206)};
    const QColor sky = skies[movie % 4];
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, sky.lighter(130));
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
    f.setPixelSize(std::max(7, static_cast<int>(r.height() * 0.34)));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(r, Qt::AlignCenter, QString::number(movie + 1));
    p.setPen(QPen(QColor(0, 0, 0, 180), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

QImage draw(const Recipe& recipe, double dpr) {
    const QSizeF size(ZAVThemeSelection::kWidth, ZAVThemeSelection::kHeight);
    QImage img((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(QColor(24, 26, 31));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The 16:9 picture, centred; the layout's rectangles are bottom-left based.
    const ZAVRect pic = ZAVLayoutGeometry::getMovieExportFrameInContainer({0, 0, size.width(), size.height()},
                                                                          16.0f / 9.0f);
    const QRectF picture(pic.x, size.height() - pic.y - pic.height, pic.width, pic.height);
    p.fillRect(picture, QColor(8, 8, 10));
    const auto flip = [&](const ZAVRect& r) {
        return QRectF(picture.x() + r.x, picture.bottom() - r.y - r.height, r.width, r.height);
    };

    std::vector<ZAVLayoutMovie> movies(static_cast<size_t>(recipe.movieCount), ZAVLayoutMovie{{1920, 1080}});
    const int direction = recipe.movieCount == 1 ? ZAVLayoutGeometry::defaultDirectionForMovieCount(1)
                                                 : recipe.entry.direction;
    const auto rects = ZAVLayoutGeometry::exportRects(movies, direction, picture.width(), picture.height(), recipe.gps);
    for (size_t i = 0; i < rects.size(); ++i) drawScene(p, flip(rects[i]), static_cast<int>(i));

    if (recipe.gps) {
        static const char* letters[] = {"A", "B", "C"};
        const QString L = QString::fromLatin1(letters[std::clamp(recipe.entry.meterThemeType, 0, 2)]);
        const double u = picture.width() / 1920.0, v = picture.height() / 1080.0;
        const bool columns = recipe.entry.direction == 1;
        const QImage meter = ZAVArtwork::image(columns ? QStringLiteral("qor_qz_meter_base_%1_2st_vertical").arg(L)
                                                       : QStringLiteral("qor_qz_meter_base_%1").arg(L));
        const ZAVRect meterRect = columns ? ZAVRect{0, 0, 500 * u, 317 * v} : ZAVRect{0, 0, 1920 * u, 317 * v};
        p.drawImage(flip(meterRect), meter);
        const QImage title = ZAVArtwork::image(QStringLiteral("qor_ostrel_title_000_%1").arg(L));
        p.drawImage(flip({0, 840 * v, 1200 * u, 200 * v}), title);
        // The track map's corner: a short orange and white track.
        const QRectF map = flip({1520 * u, (columns ? 680 : 680) * v, 400 * u, 360 * v});
        QPainterPath track;
        track.moveTo(map.left() + map.width() * 0.15, map.bottom() - map.height() * 0.2);
        track.cubicTo(map.left() + map.width() * 0.4, map.top(), map.left() + map.width() * 0.6, map.bottom(),
                      map.right() - map.width() * 0.1, map.top() + map.height() * 0.25);
        p.setPen(QPen(QColor(0, 0, 0, 110), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(track);
        p.setPen(QPen(QColor(255, 115, 0), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(track);
    }
    p.end();
    return img;
}

}  // namespace

namespace ZAVThemeThumbnailArt {

QString imageName(int number) {
    return QStringLiteral("qor_ostrel_thumbnail__%1.png").arg(number, 3, 10, QChar('0'));
}

QImage thumbnail(int number, double devicePixelRatio) {
    static QHash<QString, QImage> cache;  // main thread only
    const QString key = imageName(number) + QString::number(devicePixelRatio);
    if (auto hit = cache.constFind(key); hit != cache.constEnd()) return hit.value();
    const auto recipe = recipeFor(number);
    if (!recipe) return {};
    QImage img = draw(*recipe, devicePixelRatio);
    cache.insert(key, img);
    return img;
}

}  // namespace ZAVThemeThumbnailArt
