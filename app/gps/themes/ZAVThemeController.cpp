/*
 * Holds the overlay layers drawn over the movie picture and decides where they sit and which are
 * visible. The constructor fills every layer pointer, so the other methods use them without null
 * checks. loadThemeType records the style and direction and passes them to each layer, while
 * updateThemeLayout reads the stored direction to place the layers, so a change of direction takes
 * full effect only after both have run in that order. Hiding and showing also happens in
 * updateThemeLayout, from the GPS flag and the direction.
 */
#include "ZAVThemeController.h"

#include "app/ZAVUtility.h"
#include "app/resources/ZAVLocalization.h"

namespace {

std::shared_ptr<ZAVThemeParamLayer> box(const char* captionKey) {
    auto layer = ZAVThemeParamLayer::getNewLayer();
    layer->setParameterName(ZAVLocalization::localizedString(QString::fromLatin1(captionKey)));
    return layer;
}

}  // namespace

ZAVThemeController::ZAVThemeController() {
    velocimeterLayer = ZAVThemeVelocimeterLayer::getNewLayer();
    averageSpeedLayer = box("AVERAGE_SPEED_CPT");
    distanceLayer = box("DISTANCE_CPT");
    timeLayer = box("CLOCK_CPT");
    durationTimeLayer = box("DURATION_CPT");
    durationTimeLayer->setParameterValue(QStringLiteral("00:00:00"));
    totalTimeLayer = box("TOTAL_TIME_CPT");
    dateTimeLayer = box("DATE_CPT");
    titleLayer = ZAVThemeTitleLayer::getNewLayer();
    dateTimeDateTakenLayer = ZAVThemeDateTimeLayer::getNewLayer();
    // Comes after distanceLayer is created, because it writes into that layer.
    resetDistanceText();
}

void ZAVThemeController::resetDistanceText() {
    const QString unit = ZAVLocalization::localizedString(ZAVUtility::getcurrentSpeedSetting()
                                                              ? QStringLiteral("DISTANCE_KM_UNIT_CPT")
                                                              : QStringLiteral("DISTANCE_MILE_UNIT_CPT"));
    distanceLayer->setParameterValue(QStringLiteral("0.0 %1").arg(unit));
}

// The shared instance is built on the first call and lives until the program ends. The constructor
// is public, so separate instances are possible too.
ZAVThemeController& ZAVThemeController::themeController() {
    static ZAVThemeController shared;
    return shared;
}

// The date line follows the title here, so adding the layers in this order draws it over the
// title; reorderTitleLayer changes that.
std::vector<std::shared_ptr<ZAVThemeLayer>> ZAVThemeController::layers() const {
    return {velocimeterLayer, averageSpeedLayer, distanceLayer,         timeLayer, durationTimeLayer, totalTimeLayer,
            dateTimeLayer,    titleLayer,        dateTimeDateTakenLayer};
}

bool ZAVThemeController::loadThemeType(std::int64_t type, std::int64_t direction) {
    currentMeterThemeType = type;
    currentThemeParamLayoutDirection = direction;
    // Each layer lays itself out again inside its present frame; moving the frames is left to
    // updateThemeLayout.
    for (const auto& layer : layers()) layer->updateThemeType(type, direction);
    return true;
}

void ZAVThemeController::updateThemeLayout(const QRectF& picture, bool gpsShown) {
    // Without a parent the layers are still arranged and shown or hidden, just not attached.
    if (parentLayer)
        for (const auto& layer : layers()) parentLayer->addSublayer(layer);
    const std::vector<std::shared_ptr<ZAVThemeParamLayer>> statistics = {averageSpeedLayer, distanceLayer,
                                                                         durationTimeLayer, totalTimeLayer};
    if (!gpsShown) {
        for (const auto& layer : statistics) layer->setHidden(true);
        // Clearing the flag as well as hiding the layer matters: setTitle recomputes visibility
        // from it, so a later title change would otherwise bring the title back.
        titleLayer->showTitle = false;
        titleLayer->setHidden(true);
        dateTimeDateTakenLayer->setHidden(true);
        timeLayer->setHidden(true);
        dateTimeLayer->setHidden(true);
        // The gauge is put away by an empty frame and its hidden flag stays as it was; the
        // placement below brings it back.
        velocimeterLayer->setFrame(QRectF());
        return;
    }
    for (const auto& layer : statistics) layer->setHidden(false);
    dateTimeLayer->setHidden(false);
    dateTimeDateTakenLayer->setHidden(false);
    timeLayer->setHidden(false);
    titleLayer->showTitle = true;
    // Goes through updateHidden so that an empty title stays hidden even though titles are
    // switched on.
    titleLayer->updateHidden();

    // Design units are those of a 1920 × 1080 picture. A 1440 × 1080 picture gives u = 0.75 and v
    // = 1.
    const float u = static_cast<float>(picture.width()) / 1920.0f;
    const float v = static_cast<float>(picture.height()) / 1080.0f;
    const double X = picture.x(), Y = picture.y();
    auto place = [&](const ZAVLayer::Ptr& layer, double x, double y, double w, double h) {
        layer->setFrame(QRectF(X + x, Y + y, w, h));
    };
    place(titleLayer, 0, 840 * v, 1200 * u, 200 * v);
    // Direction 1 stacks boxes in two side columns. Their heights use u, so they keep the 320:120
    // shape at any picture ratio, and steps of 135 leave a gap of 15 between boxes.
    if (currentThemeParamLayoutDirection == 1) {
        place(velocimeterLayer, 0, 0, 500 * u, 317 * v);
        place(averageSpeedLayer, 0, 467 * u, 320 * u, 120 * u);
        place(distanceLayer, 0, 602 * u, 320 * u, 120 * u);
        place(durationTimeLayer, 1520 * u, 405 * u, 320 * u, 120 * u);
        place(totalTimeLayer, 1520 * u, 270 * u, 320 * u, 120 * u);
        place(dateTimeLayer, 1520 * u, 135 * u, 320 * u, 120 * u);
        place(timeLayer, 1520 * u, 0, 320 * u, 120 * u);
        dateTimeDateTakenLayer->setHidden(true);
    } else {
        place(velocimeterLayer, 0, 0, 1920 * u, 317 * v);
        // The four boxes form one unbroken row: they start at 466, 786, 1106 and 1426 and end at
        // 1746, which is also where the 1280 wide date line ends.
        place(averageSpeedLayer, 1106 * u, 0, 320 * u, 120 * v);
        place(distanceLayer, 1426 * u, 0, 320 * u, 120 * v);
        place(durationTimeLayer, 786 * u, 0, 320 * u, 120 * v);
        place(totalTimeLayer, 466 * u, 0, 320 * u, 120 * v);
        // The date line replaces these two boxes here. The hiding must follow the general unhiding
        // above.
        dateTimeLayer->setHidden(true);
        timeLayer->setHidden(true);
        place(dateTimeDateTakenLayer, 466 * u, 120 * u, 1280 * u, 45 * u);
    }
    titleLayer->textLayer->setForegroundColor(Qt::white);
    for (const auto& layer :
         {averageSpeedLayer, distanceLayer, timeLayer, durationTimeLayer, totalTimeLayer, dateTimeLayer})
        layer->setParamNameColor(179, 179, 179);
}

void ZAVThemeController::reorderTitleLayer() {
    ZAVLayer* parent = titleLayer->superlayer();
    if (!parent) return;
    // The parent is read before this removal, since it is needed to add the title back as the
    // last, topmost sublayer. The member pointer keeps the title alive in between.
    titleLayer->removeFromSuperlayer();
    parent->addSublayer(titleLayer);
}
