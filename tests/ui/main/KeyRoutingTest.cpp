// The application's key routing as the window feeds it: Up and Down belong to the theme list and never
// reach the focused control; the arrows' segment nudges still let the key through; dialogs keep their
// keys; a click outside the text field being edited ends the editing.
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct ThemeKeys : ZAVControllerListener {
    int next = 0, previous = 0;
    void selectNextTheme() override { ++next; }
    void selectPreviousTheme() override { ++previous; }
};

}  // namespace

TEST(KeyRouting, UpAndDownGoToTheThemesArrowsPassOnDialogsKeepTheirKeys) {
    ZAVMainWindow window;
    ZAVAppDelegate delegate(window);
    ThemeKeys themes;
    window.addSessionListener(&themes);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSlider* volume = window.volumeSlider();
    volume->setValue(50);
    volume->setFocus();
    ASSERT_TRUE(volume->hasFocus());

    QTest::keyClick(volume, Qt::Key_Down);
    QTest::keyClick(volume, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(volume->value(), 50);  // swallowed
    EXPECT_EQ(themes.next, 2);
    QTest::keyClick(volume, Qt::Key_Up);
    EXPECT_EQ(volume->value(), 50);
    EXPECT_EQ(themes.previous, 1);
    // Left with nothing to nudge: the table lets it on to the slider.
    QTest::keyClick(volume, Qt::Key_Left);
    EXPECT_LT(volume->value(), 50);

    // A key for another window (a dialog) is not routed.
    QSlider other(Qt::Horizontal);
    other.setValue(50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    QTest::keyClick(&other, Qt::Key_Down);
    EXPECT_LT(other.value(), 50);
    EXPECT_EQ(themes.next, 2);
    window.removeSessionListener(&themes);
}

TEST(KeyRouting, ClickOutsideTheEditedFieldEndsTheEditing) {
    ZAVMainWindow window;
    ZAVAppDelegate delegate(window);
    auto* title = new QLineEdit;
    window.setRightPanel(title);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    title->setFocus();
    ASSERT_TRUE(title->hasFocus());
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_TRUE(title->hasFocus());  // a click inside keeps editing
    QTest::mouseClick(window.previewArea(), Qt::LeftButton);
    EXPECT_FALSE(title->hasFocus());
}
