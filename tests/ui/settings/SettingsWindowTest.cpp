// The settings window through its buttons and choices, the stored defaults it leaves, and Help.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "ZAVHelp.h"
#include "ZAVSettingController.h"
#include "ZAVUtility.h"

namespace {

// These tests work the settings window through its pages, choices and buttons, then compare the
// window's state, the applySetting signal and the values left in the settings store. The fixture
// removes the four keys first, so a test sees defaults unless it calls store, which it does before
// the window is prepared. The destructor puts the process-wide default locale back, since one test
// changes it. Help is tested without the fixture, with a URL handler catching the addresses that
// would otherwise open a browser.
struct SettingsWindowTest : ::testing::Test {
    SettingsWindowTest() {
        auto s = ZAVUtility::settings();
        s->remove("ZAVSpeedSettingDisplay");
        s->remove("ZAVExportSetting");
        s->remove("ZAVProxyEnabled");
        s->remove("ZAVProxyCacheLimitBytes");
        s->sync();
    }
    ~SettingsWindowTest() override { QLocale::setDefault(QLocale::c()); }
    // The speed value and its row run in opposite senses: a stored 1 shows as row 0, and a stored
    // 0, miles, as row 1. The export value is the row number itself.
    static void store(int speed, int exportRow) {
        auto s = ZAVUtility::settings();
        s->setValue("ZAVSpeedSettingDisplay", speed);
        s->setValue("ZAVExportSetting", exportRow);
        s->sync();
    }
    static QVariant stored(const char* key) { return ZAVUtility::settings()->value(key); }
    // A page just brought forward is laid out by the event loop; let it run before aiming at it.
    static void click(QWidget* w) {
        QCoreApplication::processEvents();
        // A radio button answers clicks on its indicator and caption only, not on the rest of its row.
        const QPoint at = qobject_cast<QRadioButton*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }
};

TEST_F(SettingsWindowTest, CancelStoresNothingAndPostsNothing) {
    store(1, 2);
    ZAVSettingController window;
    QSignalSpy posted(&window, &ZAVSettingController::applySetting);
    window.prepareWindow();
    window.show();
    EXPECT_TRUE(window.speedChoice(0)->isChecked());
    EXPECT_TRUE(window.exportChoice(2)->isChecked());
    window.selectPage("speed");
    click(window.speedChoice(1));
    // Apply being on proves that the click registered, so the unchanged store below is the work of
    // Cancel and not of a missed click.
    EXPECT_TRUE(window.applyButton()->isEnabled());
    click(window.cancelButton());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(posted.count(), 0);
    EXPECT_EQ(stored("ZAVSpeedSettingDisplay").toInt(), 1);
    EXPECT_EQ(stored("ZAVExportSetting").toInt(), 2);
}

// Apply depends on a comparison with the saved values, not on whether something was touched: going
// from row 0 to row 1 turns it on, and going back turns it off.
TEST_F(SettingsWindowTest, ApplyFollowsWhetherAnythingDiffersFromWhatWasSaved) {
    store(1, 0);
    ZAVSettingController window;
    window.prepareWindow();
    window.show();
    EXPECT_FALSE(window.applyButton()->isEnabled());
    window.selectPage("speed");
    click(window.speedChoice(1));
    EXPECT_TRUE(window.applyButton()->isEnabled());
    click(window.speedChoice(0));
    EXPECT_FALSE(window.applyButton()->isEnabled());
    window.selectPage("export");
    click(window.exportChoice(1));
    EXPECT_TRUE(window.applyButton()->isEnabled());
}

// Both buttons store and post, so the signal count is 1 after Apply and 2 after OK, but only OK
// hides the window.
TEST_F(SettingsWindowTest, ApplyKeepsTheWindowOpenAndOkCloses) {
    store(1, 0);
    ZAVSettingController window;
    QSignalSpy posted(&window, &ZAVSettingController::applySetting);
    window.prepareWindow();
    window.show();
    window.selectPage("speed");
    click(window.speedChoice(1));
    click(window.applyButton());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.applyButton()->isEnabled());
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(stored("ZAVSpeedSettingDisplay").toInt(), 0);  // miles
    EXPECT_FALSE(ZAVUtility::getcurrentSpeedSetting());
    // What was applied is now the saved state: choosing it again leaves Apply off.
    click(window.speedChoice(0));
    click(window.speedChoice(1));
    EXPECT_FALSE(window.applyButton()->isEnabled());

    window.selectPage("export");
    click(window.exportChoice(2));
    click(window.okButton());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(posted.count(), 2);
    EXPECT_EQ(stored("ZAVExportSetting").toInt(), 2);
    EXPECT_EQ(ZAVUtility::getExportSetting(), 2);
}

// showWindow does not return until the dialog closes, so what must happen while it is open is
// queued beforehand. The zero-length timer fires once the dialog's event loop runs, records the
// state and presses OK.
TEST_F(SettingsWindowTest, ShowWindowRunsModallyUntilOk) {
    store(0, 1);
    ZAVSettingController window;
    QSignalSpy posted(&window, &ZAVSettingController::applySetting);
    bool wasModal = false;
    QTimer::singleShot(0, &window, [&] {
        wasModal = window.isVisible() && window.isModal();
        click(window.okButton());
    });
    // Bounded: a window that never closed would leave the timer to end the run.
    QTimer::singleShot(10000, &window, &QDialog::reject);
    window.showWindow();
    EXPECT_TRUE(wasModal);
    // OK posts even though no choice was changed, and the stored 0 and 1 stay as they were.
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(stored("ZAVSpeedSettingDisplay").toInt(), 0);
    EXPECT_EQ(stored("ZAVExportSetting").toInt(), 1);
}

// With the speed key removed by the fixture, the row must come from the default locale: row 0 for
// Germany, row 1 for the United States. The second pass counts on the key still being absent, so
// the window is never accepted.
TEST_F(SettingsWindowTest, AbsentSpeedSettingFollowsTheLocale) {
    struct Case {
        QLocale locale;
        int row;
    };
    for (const Case& c : {Case{QLocale(QLocale::German, QLocale::Germany), 0},
                          Case{QLocale(QLocale::English, QLocale::UnitedStates), 1}}) {
        QLocale::setDefault(c.locale);
        ZAVSettingController window;
        window.prepareWindow();
        EXPECT_EQ(window.speedRow(), c.row) << c.locale.name().toStdString();
        EXPECT_EQ(window.exportRow(), 0);
    }
}

TEST_F(SettingsWindowTest, PageListShowsOnePageAtATimeExportFirst) {
    ZAVSettingController window;
    window.prepareWindow();
    window.show();
    ASSERT_EQ(window.pageList()->count(), 3);
    EXPECT_EQ(window.pageList()->item(0)->text(), "Export format");
    EXPECT_EQ(window.pageList()->item(2)->text(), "Preview");
    EXPECT_EQ(window.currentPage(), "export");
    EXPECT_TRUE(window.exportChoice(0)->isVisible());
    EXPECT_FALSE(window.speedChoice(0)->isVisible());
    const QRect second = window.pageList()->visualItemRect(window.pageList()->item(1));
    // visualItemRect gives viewport coordinates, and an item view takes its mouse events through
    // the viewport, so the click is sent there and not to the list itself.
    QTest::mouseClick(window.pageList()->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(window.currentPage(), "speed");
    EXPECT_TRUE(window.speedChoice(0)->isVisible());
    EXPECT_FALSE(window.exportChoice(0)->isVisible());
    EXPECT_EQ(window.exportChoice(0)->text(), "MPEG-4 AVC/H.264 1920 x 1080 50p/60p 25Mbps");
    EXPECT_EQ(window.windowTitle(), "Settings");
}

// Proxies are on with a 10 GB cap when nothing is stored; turning them off or changing the cap enables
// Apply, OK stores both, and the next showing reads them back (the cap greyed out while off).
TEST_F(SettingsWindowTest, PreviewPageStoresTheProxyChoices) {
    ZAVSettingController window;
    QSignalSpy posted(&window, &ZAVSettingController::applySetting);
    window.prepareWindow();
    window.show();
    window.selectPage("preview");
    EXPECT_EQ(window.currentPage(), "preview");
    EXPECT_TRUE(window.proxyChoice()->isVisible());
    EXPECT_EQ(window.proxyChoice()->accessibleName(), "Make proxies for a smooth preview");
    EXPECT_EQ(window.proxyLimitChoice()->accessibleName(), "Space for proxies");
    EXPECT_TRUE(window.proxiesOn());
    EXPECT_EQ(window.proxyLimitChoice()->currentText(), "10 GB");
    EXPECT_FALSE(window.applyButton()->isEnabled());
    // Row 2 is the 10 GB default, so moving to row 3 and back must switch Apply on and off again.
    window.proxyLimitChoice()->setCurrentIndex(3);
    EXPECT_TRUE(window.applyButton()->isEnabled());
    window.proxyLimitChoice()->setCurrentIndex(2);
    EXPECT_FALSE(window.applyButton()->isEnabled());
    click(window.proxyChoice());
    EXPECT_FALSE(window.proxiesOn());
    EXPECT_FALSE(window.proxyLimitChoice()->isEnabled());
    // A greyed-out combo box still accepts a row set from code. Row 0 stands for 2 GB, and OK has
    // to store it although proxies are off.
    window.proxyLimitChoice()->setCurrentIndex(0);
    click(window.okButton());
    EXPECT_EQ(posted.count(), 1);
    EXPECT_FALSE(stored("ZAVProxyEnabled").toBool());
    // 2LL << 30 is 2147483648, one more than a 32-bit int can hold, hence toLongLong and the long
    // long literal.
    EXPECT_EQ(stored("ZAVProxyCacheLimitBytes").toLongLong(), 2LL << 30);
    window.prepareWindow();
    EXPECT_FALSE(window.proxyChoice()->isChecked());
    EXPECT_EQ(window.proxyLimitRow(), 0);
    EXPECT_FALSE(window.applyButton()->isEnabled());
}

// Receives what QDesktopServices would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices calls this slot by name, so the name must match the string given to
    // setUrlHandler and the parameter must stay a QUrl.
    void open(const QUrl& url) { opened << url; }
};

// The flag picks the folder, pc for true and pcx for false; es-419 becomes es-XL in the path while
// fr stays as it is. Without a language the call returns false and opens nothing, so three calls
// leave two addresses.
TEST(HelpTest, OpensTheLanguagesPageInTheBrowser) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    ZAVUtility::settings()->remove("ZAVHelpServerURL");
    bool opened = false;
    EXPECT_TRUE(ZAVHelp::openHelpPage(std::string("es-419"), true, &opened));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ZAVHelp::openHelpPage(std::string("fr"), false));
    EXPECT_FALSE(ZAVHelp::openHelpPage(std::nullopt, true));
    // Taken off before the assertion below, because a failing ASSERT leaves the function at once
    // and would skip it.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0].path(), "/help/es-XL/pc/qormac.html");
    EXPECT_EQ(catcher.opened[1].path(), "/help/fr/pcx/qormac.html");
}

}  // namespace

#include "SettingsWindowTest.moc"
