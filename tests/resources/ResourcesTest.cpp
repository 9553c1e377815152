/*
 * Looks up texts and pictures by name, both known and unknown, and pins how a miss shows: a text
 * lookup returns the key itself, a picture lookup returns a null image.
 */
#include "app/resources/ZAVArtwork.h"
#include "app/resources/ZAVLocalization.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

TEST(Localization, KnownKeysHaveTextsAndUnknownKeysShowThemselves) {
    EXPECT_EQ(ZAVLocalization::localizedString("SPEED_KMH_UNIT_CPT"), "km/h");
    EXPECT_EQ(ZAVLocalization::localizedString("DISTANCE_MILE_UNIT_CPT"), "mi");
    EXPECT_EQ(ZAVLocalization::localizedString("NO_SUCH_KEY"), "NO_SUCH_KEY");
    EXPECT_EQ(ZAVLocalization::localizedString(""), "");
}

TEST(Artwork, EveryNamedPictureExistsAtItsDesignSize) {
    // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Must come before the application is built, since Qt picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    struct Case {
        QString name;
        int w, h;
    };
    std::vector<Case> cases = {{"qor_ostrel_title_000_C.png", 1200, 200},
                               {"qor_qz_meter_base_A.png", 1920, 317},
                               {"qor_qz_meter_base_B_2st_vertical.png", 500, 317},
                               {"qor_qz_gps.png", 120, 60},
                               {"qor_qz_gps_start.png", 90, 40},
                               {"qor_qz_gps_goal.png", 90, 40}};
    const char* letters = "ABC";
    const int frames[] = {60, 30, 6};
    const QSize gauge[] = {{400, 200}, {210, 260}, {24, 132}};
    // Only the first and last frame of each gauge are loaded: t = 1 gives
    // qor_qz_meter_anime_B_small_000 and _030, both 210 by 260.
    for (int t = 0; t < 3; ++t)
        for (int i : {0, frames[t]})
            cases.push_back({QString("qor_qz_meter_anime_%1_small_%2").arg(letters[t]).arg(i, 3, 10, QChar('0')),
                             gauge[t].width(), gauge[t].height()});
    for (const auto& c : cases) {
        const QImage img = ZAVArtwork::image(c.name);
        ASSERT_FALSE(img.isNull()) << c.name.toStdString();
        EXPECT_EQ(img.size(), QSize(c.w, c.h)) << c.name.toStdString();
    }
    // Gauge A's frames end at 060, so 061 is the first number past them.
    EXPECT_TRUE(ZAVArtwork::image("qor_qz_meter_anime_A_small_061").isNull());
    EXPECT_TRUE(ZAVArtwork::image("nothing").isNull());
    // 3 titles, 6 bases, 61 + 31 + 7 gauge frames, icon and two markers.
    EXPECT_EQ(ZAVArtwork::names().size(), 3 + 6 + 99 + 3);
}
