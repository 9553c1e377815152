// A set of pictures drawn by code, by name (".png" optional): each drawn once per name and device pixel
// ratio and then shared, as every button of a kind shows the same faces. Main thread only.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class ZAVDrawnImages {
  public:
    using Maker = std::function<QImage(qreal)>;
    explicit ZAVDrawnImages(QHash<QString, Maker> makers) : makers_(std::move(makers)) {}

    // The picture of `name` at the ratio; a null image for a name there is none of.
    QImage image(QString name, qreal devicePixelRatio) {
        if (name.endsWith(".png")) name.chop(4);
        const QString cacheKey = name + '@' + QString::number(devicePixelRatio);
        auto hit = cache_.constFind(cacheKey);
        if (hit != cache_.constEnd()) return hit.value();
        auto maker = makers_.constFind(name);
        if (maker == makers_.constEnd()) return {};
        QImage img = maker.value()(devicePixelRatio);
        cache_.insert(cacheKey, img);
        return img;
    }
    // Every name with ".png", sorted.
    QStringList names() const {
        QStringList all;
        for (auto it = makers_.constBegin(); it != makers_.constEnd(); ++it) all << it.key() + ".png";
        all.sort();
        return all;
    }

  private:
    QHash<QString, Maker> makers_;
    QHash<QString, QImage> cache_;
};
