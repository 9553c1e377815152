// The main window: the install points place the other parts' widgets, the transport button's picture and
// tooltip follow the playing state, every control is named for screen readers, the focus order runs
// through the transport bar, and the export window's progress only goes forward.
#include "app/ui/export/ZAVExportProgressWindow.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(MainWindow, InstallPointsPlaceTheOtherPartsAroundTheMovies) {
    ZAVMainWindow window;
    EXPECT_EQ(ZAVMainWindow::instance(), &window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("OstrelUtility"));
    EXPECT_GE(window.minimumWidth(), 880);
    EXPECT_GE(window.minimumHeight(), 482);
    auto* timeline = new QLabel(QStringLiteral("timeline"));
    timeline->setMinimumHeight(80);
    auto* right = new QLabel(QStringLiteral("right"));
    right->setFixedWidth(243);
    auto* side = new QLabel(QStringLiteral("side"));
    side->setFixedWidth(120);
    window.setTimelineArea(timeline);
    window.setRightPanel(right);
    window.setSidePanel(side);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect movies = window.previewArea()->geometry();
    const auto inCentral = [&](QWidget* w) { return w->geometry(); };
    EXPECT_LE(inCentral(side).right(), movies.left());
    EXPECT_GE(inCentral(right).left(), movies.right());
    EXPECT_GE(inCentral(timeline).top(), movies.bottom());
    EXPECT_EQ(inCentral(right).width(), 243);
    // Replacing a part removes the old one.
    QPointer<QLabel> old = right;
    window.setRightPanel(new QLabel(QStringLiteral("again")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The menus are there to add actions to.
    for (auto m : {ZAVMainWindow::Menu::File, ZAVMainWindow::Menu::Edit, ZAVMainWindow::Menu::View,
                   ZAVMainWindow::Menu::Playback, ZAVMainWindow::Menu::Help})
        EXPECT_NE(window.menu(m), nullptr);
}

TEST(MainWindow, TransportPicturesTooltipsNamesAndFocusOrder) {
    ZAVMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QToolButton* play = window.playPauseButton();
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
    const QImage playPicture = play->icon().pixmap(32, 32).toImage();
    window.showPlaying(true);
    EXPECT_EQ(play->toolTip(), QStringLiteral("Pause"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Pause"));
    EXPECT_NE(play->icon().pixmap(32, 32).toImage(), playPicture);
    window.showPlaying(false);
    EXPECT_EQ(play->icon().pixmap(32, 32).toImage(), playPicture);

    const QImage soundPicture = window.soundButton()->icon().pixmap(32, 32).toImage();
    window.showMuted(true);
    EXPECT_NE(window.soundButton()->icon().pixmap(32, 32).toImage(), soundPicture);

    // Nothing to play or export before movies are open.
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(window.exportButton()->isEnabled());
    window.setMoviesOpen(true);
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(window.exportButton()->isEnabled());

    // Every control has an accessible name.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().startsWith(QStringLiteral("qt_"))) continue;  // Qt's own (the menu bar's overflow)
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QSlider*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    // Tab runs play -> sound -> volume -> export.
    play->setFocus();
    auto next = [&](QWidget* from) {
        QWidget* w = from->nextInFocusChain();
        while (w != from && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        return w;
    };
    EXPECT_EQ(next(play), window.soundButton());
    EXPECT_EQ(next(window.soundButton()), window.volumeSlider());
    EXPECT_EQ(next(window.volumeSlider()), window.exportButton());
}

TEST(ExportProgressWindow, ProgressGoesOnlyForwardAndShowsItsPercent) {
    ZAVExportProgressWindow window;
    window.setSavingDstStr(QStringLiteral("File: camera-a.mp4"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* percent = window.findChild<QLabel*>(QStringLiteral("exportPercent"));
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->text(), QStringLiteral("0%"));
    window.setProgress(42);
    EXPECT_EQ(percent->text(), QStringLiteral("42%"));
    window.setProgress(17);
    EXPECT_EQ(window.progress(), 42);
    window.setProgress(150);
    EXPECT_EQ(percent->text(), QStringLiteral("100%"));
    // The end closes it without a question.
    bool cancelled = false;
    window.setCancelRequested([&] { cancelled = true; });
    window.finish();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(cancelled);
}
