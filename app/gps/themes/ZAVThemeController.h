// The overlay theme of the picture: nine layers placed over the movie area for the chosen meter
// style and layout direction. One shared instance serves the preview; the export copies its layers.
#pragma once

#include "ZAVThemeLayers.h"
#include "ZAVThemeVelocimeterLayer.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZAVThemeController {
  public:
    ZAVThemeController();
    static ZAVThemeController& themeController();

    ZAVLayer::Ptr parentLayer;
    std::shared_ptr<ZAVThemeVelocimeterLayer> velocimeterLayer;
    std::shared_ptr<ZAVThemeParamLayer> averageSpeedLayer;
    std::shared_ptr<ZAVThemeParamLayer> distanceLayer;
    std::shared_ptr<ZAVThemeParamLayer> timeLayer;
    std::shared_ptr<ZAVThemeParamLayer> durationTimeLayer;
    std::shared_ptr<ZAVThemeParamLayer> totalTimeLayer;
    std::shared_ptr<ZAVThemeParamLayer> dateTimeLayer;
    std::shared_ptr<ZAVThemeTitleLayer> titleLayer;
    std::shared_ptr<ZAVThemeDateTimeLayer> dateTimeDateTakenLayer;
    std::int64_t currentMeterThemeType = 0;
    std::int64_t currentThemeParamLayoutDirection = 0;

    // The nine layers in the order they are added (and drawn).
    std::vector<std::shared_ptr<ZAVThemeLayer>> layers() const;

    bool loadThemeType(std::int64_t type, std::int64_t direction);
    // Adds the layers to parentLayer and arranges them over the picture rectangle; the meters show
    // only when `gpsShown` (the movies have GPS and the user has not switched it off).
    void updateThemeLayout(const QRectF& picture, bool gpsShown);
    // Draws the title above the others.
    void reorderTitleLayer();
    // Sets the distance box's first value for the unit setting.
    void resetDistanceText();
};
