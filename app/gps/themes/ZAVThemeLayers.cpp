/*
 * Builds the text layers of the overlay and scales their contents to whatever frame they are
 * given. Each constructor creates its children and adds the background first, so the text is drawn
 * over it. layoutSublayers turns fixed design coordinates into frame coordinates with a single
 * factor, and updateThemeType stores the style before causing that layout to run.
 * copyLayerToExport builds a separate layer with its own children and carries the state over
 * through the setters, so later changes to the preview do not reach the copy.
 */
#include "ZAVThemeLayers.h"

#include "app/resources/ZAVArtwork.h"

#include <QFont>
#include <QFontMetricsF>

namespace {

// The controller and the gauge use the same grey as literal numbers, so a change here has to be
// repeated there to keep the captions alike.
const QColor kCaptionGrey(179, 179, 179);

ZAVTextLayer::Ptr shadowedText(ZAVTextLayer::Alignment alignment, const QColor& colour) {
    auto t = ZAVTextLayer::textLayer();
    t->setAlignment(alignment);
    t->setForegroundColor(colour);
    t->setShadowOpacity(1.0f);
    return t;
}

}  // namespace

void ZAVThemeLayer::updateThemeType(std::int64_t type, std::int64_t layout) {
    themeParamLayout = layout;
    meterThemeType = type;
    // Assigning the unchanged frame is what triggers the new layout, so both fields must be set
    // before it.
    setFrame(frame());
}

// ---- caption box ----

ZAVThemeParamLayer::ZAVThemeParamLayer() {
    backgroundLayer = ZAVLayer::layer();
    // The same translucent plate for every style keeps the row readable over bright footage.
    backgroundLayer->setBackgroundColor(QColor(0, 0, 0, 90));
    paramNameLayer = shadowedText(ZAVTextLayer::Alignment::Left, kCaptionGrey);
    paramValueLayer = shadowedText(ZAVTextLayer::Alignment::Right, Qt::white);
    addSublayer(backgroundLayer);
    addSublayer(paramNameLayer);
    addSublayer(paramValueLayer);
}

void ZAVThemeParamLayer::layoutSublayers() {
    // Only the width sets the scale; the height affects just the plate. At a width of 160, s is
    // 0.5, so the caption starts at (10, 42.5) with a font size of 12.
    const float s = static_cast<float>(frame().width()) / 320.0f;
    backgroundLayer->setFrame(bounds());
    // Layout 1 shows the texts without a plate.
    backgroundLayer->setHidden(themeParamLayout == 1);
    paramNameLayer->setFrame(QRectF(20 * s, 85 * s, 300 * s, 35 * s));
    paramNameLayer->setFontSize(24 * s);
    paramValueLayer->setFrame(QRectF(20 * s, 24 * s, 300 * s, 50 * s));
    paramValueLayer->setFontSize(36 * s);
    paramValueLayer->setFontName(QString());
}

void ZAVThemeParamLayer::updateThemeType(std::int64_t type, std::int64_t layout) {
    ZAVThemeLayer::updateThemeType(type, layout);
}

// The frame is set before the value font, because layout writes that font's name and size itself
// and would overwrite them.
std::shared_ptr<ZAVThemeLayer> ZAVThemeParamLayer::copyLayerToExport() const {
    auto copy = getNewLayer();
    copy->themeParamLayout = themeParamLayout;
    copy->meterThemeType = meterThemeType;
    copy->setFrame(frame());
    copy->setHidden(hidden());
    copy->setParameterName(paramNameLayer->string());
    copy->setParameterValue(paramValueLayer->string());
    copy->paramNameLayer->setForegroundColor(paramNameLayer->foregroundColor());
    // The export copy's value font until its next frame change.
    copy->paramValueLayer->setFontName(QStringLiteral("HelveticaNeue"));
    copy->paramValueLayer->setFontSize(18);
    return copy;
}

// ---- title ----

double ZAVTitleFieldFormatter::scaledWidth(const QString& text) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QFontMetricsF metrics(font);
    const double height = metrics.height();
    return height > 0 ? metrics.horizontalAdvance(text) * 67.0 / height : 0.0;
}

ZAVThemeTitleLayer::ZAVThemeTitleLayer() {
    backgroundLayer = ZAVLayer::layer();
    textLayer = shadowedText(ZAVTextLayer::Alignment::Left, QColor(211, 211, 211));
    addSublayer(backgroundLayer);
    addSublayer(textLayer);
    // Set here too, so the limit holds before the first layout. It is the 1200 wide box less 20 on
    // both sides.
    titleFormatter.maxWidth = 1160;
    // The text is empty and showTitle is false at this point, so a new title starts hidden.
    updateHidden();
}

void ZAVThemeTitleLayer::layoutSublayers() {
    const float s = static_cast<float>(frame().width()) / 1200.0f;
    backgroundLayer->setFrame(bounds());
    backgroundLayer->setHidden(themeParamLayout == 1);
    textLayer->setFrame(QRectF(20 * s, 60 * s, 1160 * s, 80 * s));
    textLayer->setFontSize(54 * s);
    // Only the ratio follows the frame. The limit stays in design units, so the same titles are
    // accepted at every picture size.
    titleFormatter.ratio = s;
    titleFormatter.maxWidth = 1160;
}

void ZAVThemeTitleLayer::updateThemeType(std::int64_t type, std::int64_t layout) {
    static const char* names[] = {"qor_ostrel_title_000_A.png", "qor_ostrel_title_000_B.png",
                                  "qor_ostrel_title_000_C.png"};
    // The range check guards the array index. Other types keep the picture already set, though the
    // type is still stored below.
    if (type >= 0 && type <= 2) backgroundLayer->setContents(ZAVArtwork::image(QString::fromLatin1(names[type])));
    ZAVThemeLayer::updateThemeType(type, layout);
}

void ZAVThemeTitleLayer::setTitle(const QString& text) {
    textLayer->setString(text);
    updateHidden();
}

void ZAVThemeTitleLayer::updateHidden() { setHidden(textLayer->string().isEmpty() || !showTitle); }

// The hidden flag is not copied but worked out again: setTitle derives it from the text and
// showTitle, so showTitle has to be copied first. Going through updateThemeType also loads the
// background picture.
std::shared_ptr<ZAVThemeLayer> ZAVThemeTitleLayer::copyLayerToExport() const {
    auto copy = getNewLayer();
    copy->showTitle = showTitle;
    copy->updateThemeType(meterThemeType, themeParamLayout);
    copy->setFrame(frame());
    copy->textLayer->setForegroundColor(textLayer->foregroundColor());
    copy->setTitle(title());
    return copy;
}

// ---- date and time line ----

ZAVThemeDateTimeLayer::ZAVThemeDateTimeLayer() {
    backgroundLayer = ZAVLayer::layer();
    dateLayer = shadowedText(ZAVTextLayer::Alignment::Left, Qt::white);
    timeLayer = shadowedText(ZAVTextLayer::Alignment::Left, Qt::white);
    addSublayer(backgroundLayer);
    addSublayer(dateLayer);
    addSublayer(timeLayer);
}

void ZAVThemeDateTimeLayer::layoutSublayers() {
    // Unlike the other layers, this one scales by height, so a wider frame only lengthens the
    // background. At a height of 45, s is 0.9: the date starts at 18, the clock at 270, and the
    // font size is 30.6.
    const float s = static_cast<float>(frame().height()) / 50.0f;
    backgroundLayer->setFrame(bounds());
    dateLayer->setFrame(QRectF(20 * s, 8 * s, 260 * s, 29 * s));
    timeLayer->setFrame(QRectF(300 * s, 8 * s, 260 * s, 29 * s));
    dateLayer->setFontSize(34 * s);
    timeLayer->setFontSize(34 * s);
}

// The fields are set before the frame so that the layout it causes sees them. Text colours are not
// carried over; the copy has the white from its constructor.
std::shared_ptr<ZAVThemeLayer> ZAVThemeDateTimeLayer::copyLayerToExport() const {
    auto copy = getNewLayer();
    copy->themeParamLayout = themeParamLayout;
    copy->meterThemeType = meterThemeType;
    copy->setFrame(frame());
    copy->setHidden(hidden());
    copy->setDateString(dateLayer->string());
    copy->setTimeString(timeLayer->string());
    return copy;
}
