// The overlay layers of a theme that carry text: caption boxes, the title, the date-and-time line,
// and the title field's width rule. Geometry is in design units scaled by the frame (see .cpp).
#pragma once

#include "app/platform/layers/ZAVLayer.h"

#include <cstdint>
#include <memory>

// Shared by every overlay layer: the style and arrangement it is drawn for.
class ZAVThemeLayer : public ZAVLayer {
  public:
    std::int64_t meterThemeType = 0;
    std::int64_t themeParamLayout = 0;
    // Sets the layout, then the type, and lays the layer out again.
    virtual void updateThemeType(std::int64_t type, std::int64_t layout);
    virtual std::shared_ptr<ZAVThemeLayer> copyLayerToExport() const = 0;
};

// A 320 × 120 box with a caption and a value.
class ZAVThemeParamLayer : public ZAVThemeLayer {
  public:
    ZAVThemeParamLayer();
    static std::shared_ptr<ZAVThemeParamLayer> getNewLayer() { return std::make_shared<ZAVThemeParamLayer>(); }

    ZAVLayer::Ptr backgroundLayer;
    ZAVTextLayer::Ptr paramNameLayer;
    ZAVTextLayer::Ptr paramValueLayer;

    void setParameterName(const QString& text) { paramNameLayer->setString(text); }
    void setParameterValue(const QString& text) { paramValueLayer->setString(text); }
    void setParamNameColor(int red, int green, int blue) {
        paramNameLayer->setForegroundColor(QColor(red, green, blue));
    }

    std::shared_ptr<ZAVThemeLayer> copyLayerToExport() const override;
    void updateThemeType(std::int64_t type, std::int64_t layout) override;

  protected:
    void layoutSublayers() override;
};

// Accepts a title only while it fits the title box.
class ZAVTitleFieldFormatter {
  public:
    float ratio = 1.0f;
    double maxWidth = 0;
    // The width of the text in the application font at its default size, scaled to a height of 67.
    static double scaledWidth(const QString& text);
    bool isPartialStringValid(const QString& proposed) const { return scaledWidth(proposed) <= maxWidth; }
};

class ZAVThemeTitleLayer : public ZAVThemeLayer {
  public:
    ZAVThemeTitleLayer();
    static std::shared_ptr<ZAVThemeTitleLayer> getNewLayer() { return std::make_shared<ZAVThemeTitleLayer>(); }

    ZAVLayer::Ptr backgroundLayer;
    ZAVTextLayer::Ptr textLayer;
    ZAVTitleFieldFormatter titleFormatter;
    bool showTitle = false;

    void setTitle(const QString& text);
    QString title() const { return textLayer->string(); }
    // Hidden when the text is empty or the title is switched off.
    void updateHidden();

    std::shared_ptr<ZAVThemeLayer> copyLayerToExport() const override;
    void updateThemeType(std::int64_t type, std::int64_t layout) override;

  protected:
    void layoutSublayers() override;
};

// One line with the date and the clock.
class ZAVThemeDateTimeLayer : public ZAVThemeLayer {
  public:
    ZAVThemeDateTimeLayer();
    static std::shared_ptr<ZAVThemeDateTimeLayer> getNewLayer() { return std::make_shared<ZAVThemeDateTimeLayer>(); }

    ZAVLayer::Ptr backgroundLayer;
    ZAVTextLayer::Ptr dateLayer;
    ZAVTextLayer::Ptr timeLayer;

    void setDateString(const QString& text) { dateLayer->setString(text); }
    void setTimeString(const QString& text) { timeLayer->setString(text); }

    std::shared_ptr<ZAVThemeLayer> copyLayerToExport() const override;

  protected:
    void layoutSublayers() override;
};
