// The large speed gauge: a base picture, a gauge picture chosen from a frame sequence by the speed
// relative to the track's highest speed, the speed as a number and its unit.
#pragma once

#include "ZAVThemeLayers.h"

class ZAVThemeVelocimeterLayer : public ZAVThemeLayer {
  public:
    ZAVThemeVelocimeterLayer();
    static std::shared_ptr<ZAVThemeVelocimeterLayer> getNewLayer() {
        return std::make_shared<ZAVThemeVelocimeterLayer>();
    }

    ZAVLayer::Ptr backgroundMeterLayer;
    ZAVLayer::Ptr meterThemeLayer;
    ZAVTextLayer::Ptr paramNameLayer;
    ZAVTextLayer::Ptr paramValueLayer;
    ZAVTextLayer::Ptr paramUnitLayer;
    float speed = -1.0f;
    float maxSpeed = 0.0f;

    // Frames of the gauge sequence of a type beyond the first (60, 30, 6), or 0 for other types.
    static int frameCountForType(std::int64_t type);
    // The frame index for the stored speed and maximum.
    int frameIndex() const;
    // The sequence name of the current frame ("" when the type has none).
    QString currentFrameName() const;

    void setSpeed(float value);
    void setMaxSpeed(float value) { maxSpeed = value; }
    void setSpeedUnit(const QString& text) { paramUnitLayer->setString(text); }
    // The unit text from the unit setting (called when the settings change).
    void updateParamUnitString();
    void updateThemeType(std::int64_t type, std::int64_t layout) override;
    std::shared_ptr<ZAVThemeLayer> copyLayerToExport() const override;

  protected:
    void layoutSublayers() override;
};
