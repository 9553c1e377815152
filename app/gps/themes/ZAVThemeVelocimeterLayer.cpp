/*
 * Draws the speed gauge by choosing a picture from a numbered sequence and writing the speed as
 * text beside it. setSpeed is the centre: it stores the speed, formats it and picks the picture
 * through currentFrameName and frameIndex. Those depend on meterThemeType and maxSpeed, so both
 * must be set before it runs. updateThemeType and layoutSublayers call it again with the stored
 * speed, which keeps number and picture in step with the style and frame.
 */
#include "ZAVThemeVelocimeterLayer.h"

#include "app/ZAVUtility.h"
#include "app/resources/ZAVArtwork.h"
#include "app/resources/ZAVLocalization.h"

#include <QLocale>

#include <algorithm>

namespace {

// Indexed by the theme type, so callers must first make sure it is 0 to 2.
const char* const kLetters[] = {"A", "B", "C"};

QString captionText() {
    const QStringList languages = QLocale::system().uiLanguages();
    // Only the first preferred language counts, such as "ja-JP"; it gets the fixed word instead of
    // the localized caption.
    if (!languages.isEmpty() && languages.first().startsWith(QLatin1String("ja"))) return QStringLiteral("Speed");
    return ZAVLocalization::localizedString(QStringLiteral("SPEED_CPT"));
}

QString unitText() {
    return ZAVLocalization::localizedString(ZAVUtility::getcurrentSpeedSetting()
                                                ? QStringLiteral("SPEED_KMH_UNIT_CPT")
                                                : QStringLiteral("SPEED_MPH_UNIT_CPT"));
}

}  // namespace

ZAVThemeVelocimeterLayer::ZAVThemeVelocimeterLayer() {
    backgroundMeterLayer = ZAVLayer::layer();
    meterThemeLayer = ZAVLayer::layer();
    // Clips the gauge picture to its own frame.
    meterThemeLayer->setMasksToBounds(true);
    paramNameLayer = ZAVTextLayer::textLayer();
    paramNameLayer->setForegroundColor(QColor(211, 211, 211));
    paramNameLayer->setShadowOpacity(1);
    paramValueLayer = ZAVTextLayer::textLayer();
    paramValueLayer->setShadowOpacity(1);
    paramUnitLayer = ZAVTextLayer::textLayer();
    paramUnitLayer->setForegroundColor(Qt::white);
    paramUnitLayer->setShadowOpacity(1);
    // The pictures are added before the texts so that the texts are drawn on top.
    for (const auto& l : {backgroundMeterLayer, meterThemeLayer}) addSublayer(l);
    for (const auto& l : {paramNameLayer, paramValueLayer, paramUnitLayer}) addSublayer(l);
    paramNameLayer->setString(captionText());
    paramValueLayer->setString(QStringLiteral("--"));
    paramUnitLayer->setString(unitText());
}

// Changes only the text; the font size that suits its length is picked in layoutSublayers.
void ZAVThemeVelocimeterLayer::updateParamUnitString() { paramUnitLayer->setString(unitText()); }

int ZAVThemeVelocimeterLayer::frameCountForType(std::int64_t type) {
    return type == 0 ? 60 : type == 1 ? 30 : type == 2 ? 6 : 0;
}

// Speed 45 of a maximum of 90 in type 0 gives 45 * 60 / 90 = 30. Fractions are cut off, so 50 of
// 120 in type 2 gives 2.5 and then frame 2. The maximum itself gives n, so a sequence has n + 1
// pictures. A maximum of 0 or a negative speed gives frame 0.
int ZAVThemeVelocimeterLayer::frameIndex() const {
    const int n = frameCountForType(meterThemeType);
    if (maxSpeed == 0.0f) return 0;
    const float raw = speed * static_cast<float>(n) / maxSpeed;
    // Clamp before converting: a huge ratio must not overflow the integer.
    return static_cast<int>(std::clamp(raw, 0.0f, static_cast<float>(n)));
}

QString ZAVThemeVelocimeterLayer::currentFrameName() const {
    // Also keeps the letter lookup below in range. Type 1 at frame 7 gives
    // "qor_qz_meter_anime_B_small_007".
    if (frameCountForType(meterThemeType) == 0) return {};
    return QStringLiteral("qor_qz_meter_anime_%1_small_%2")
        .arg(QString::fromLatin1(kLetters[meterThemeType]))
        .arg(frameIndex(), 3, 10, QChar('0'));
}

// A negative speed means there is no reading and shows "--"; 42.26 shows as "42.3". setMaxSpeed
// does not refresh the picture, so call it before this.
void ZAVThemeVelocimeterLayer::setSpeed(float value) {
    speed = value;
    paramValueLayer->setString(value >= 0 ? QString::asprintf("%.01f", value) : QStringLiteral("--"));
    const QString name = currentFrameName();
    // An empty image removes the previous gauge picture when the type has no sequence.
    meterThemeLayer->setContents(name.isEmpty() ? QImage() : ZAVArtwork::image(name));
    paramValueLayer->adjustBoundsToFit();
}

void ZAVThemeVelocimeterLayer::updateThemeType(std::int64_t type, std::int64_t layout) {
    themeParamLayout = layout;
    meterThemeType = type;
    if (type >= 0 && type <= 2) {
        const QString base = QStringLiteral("qor_qz_meter_base_%1%2.png")
                                 .arg(QString::fromLatin1(kLetters[type]))
                                 .arg(layout == 1 ? QStringLiteral("_2st_vertical") : QString());
        backgroundMeterLayer->setContents(ZAVArtwork::image(base));
    }
    // The same speed falls on another frame in another type: half the maximum is frame 30 in type
    // 0 but frame 3 in type 2.
    setSpeed(speed);
    setFrame(frame());
}

void ZAVThemeVelocimeterLayer::layoutSublayers() {
    // The controller makes the frame 500 or 1920 design units wide depending on the direction.
    // Dividing by the matching width gives the same scale in both, so one table of positions
    // serves both.
    const float s = static_cast<float>(frame().width()) / (themeParamLayout == 1 ? 500.0f : 1920.0f);
    backgroundMeterLayer->setFrame(bounds());
    struct Row {
        // Rectangles for the gauge, caption, value and unit, in that order, with the font sizes of
        // the value and the unit, all in design units.
        float gx, gy, gw, gh, cx, cy, vx, vy, vw, vh, vsize, ux, uy, uw, uh, usize;
    };
    static const Row rows[] = {
        {31, 54, 400, 200, 118, 119, 118, 48, 160, 70, 60, 278, 51, 105, 47, 40},
        {61, 9, 210, 260, 140, 155, 140, 72, 174, 80, 70, 314, 79, 105, 36, 30},
        {46, 22, 24, 132, 114, 123, 116, 11, 189, 90, 80, 304, 21, 132, 44, 38},
    };
    // Must come before the table lookup; for other types only the base picture is sized.
    if (meterThemeType < 0 || meterThemeType > 2) return;
    const Row& r = rows[meterThemeType];
    const int unitLength = static_cast<int>(paramUnitLayer->string().size());
    // Longer unit texts get a smaller font to suit the fixed box. In type 0, four characters keep
    // 40, five get 38, and six or more get 26.
    float unitSize = r.usize;
    if (meterThemeType == 0 && unitLength == 5) unitSize = 38;
    if (meterThemeType == 0 && unitLength >= 6) unitSize = 26;
    if (meterThemeType == 1 && unitLength >= 5) unitSize = 28;
    if (meterThemeType == 2 && unitLength >= 5) unitSize = 36;
    const float captionWidth =
        ZAVLocalization::localizedString(QStringLiteral("SPEED_CPT")).size() < 15 ? 174.0f : 180.0f;
    meterThemeLayer->setFrame(QRectF(r.gx * s, r.gy * s, r.gw * s, r.gh * s));
    paramNameLayer->setFrame(QRectF(r.cx * s, r.cy * s, captionWidth * s, 30 * s));
    paramNameLayer->setFontSize(24 * s);
    paramValueLayer->setFrame(QRectF(r.vx * s, r.vy * s, r.vw * s, r.vh * s));
    paramValueLayer->setFontSize(r.vsize * s);
    paramUnitLayer->setFrame(QRectF(r.ux * s, r.uy * s, r.uw * s, r.uh * s));
    paramUnitLayer->setFontSize(unitSize * s);
    paramNameLayer->setForegroundColor(QColor(179, 179, 179));
    // Runs last because it fits the value's bounds to the text, which needs the frame and font
    // size set above.
    setSpeed(speed);
}

// Both speeds are stored before updateThemeType, which passes them through setSpeed to produce the
// number and picture. The unit is set before the frame so that layout sizes it by its length. The
// caption comes from the copy's own constructor.
std::shared_ptr<ZAVThemeLayer> ZAVThemeVelocimeterLayer::copyLayerToExport() const {
    auto copy = getNewLayer();
    copy->maxSpeed = maxSpeed;
    copy->speed = speed;
    copy->setSpeedUnit(paramUnitLayer->string());
    copy->updateThemeType(meterThemeType, themeParamLayout);
    copy->setFrame(frame());
    copy->setHidden(hidden());
    return copy;
}
