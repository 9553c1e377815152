// Pictures of the settings window for the documentation: written only when OSTREL_SCREENSHOT_DIR names
// a folder; otherwise the test only checks that the window draws.
#include <QDir>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "ZAVSettingController.h"
#include "ZAVUtility.h"
#include <QSettings>

namespace {

void save(QWidget& w, const char* name) {
    const QImage img = w.grab().toImage();
    ASSERT_FALSE(img.isNull());
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    ASSERT_TRUE(img.save(QDir(dir).filePath(name)));
}

TEST(Screenshots, SettingsWindow) {
    auto s = ZAVUtility::settings();
    s->setValue("ZAVSpeedSettingDisplay", 1);
    s->setValue("ZAVExportSetting", 0);
    s->setValue("ZAVProxyEnabled", true);
    s->setValue("ZAVProxyCacheLimitBytes", 10LL << 30);
    s->sync();
    ZAVSettingController window;
    window.prepareWindow();
    window.show();
    QTest::qWait(10);
    save(window, "settings-export.png");
    window.selectPage("speed");
    window.speedChoice(1)->setChecked(true);
    save(window, "settings-speed-changed.png");
    window.selectPage("preview");
    save(window, "settings-preview.png");
    window.reject();
}

}  // namespace
