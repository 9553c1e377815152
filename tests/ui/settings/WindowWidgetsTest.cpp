// The small window widgets: the image button's faces and clicks, the disabled right-hand panel, the
// coloured view, and fitting a button to its title.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "QORColoredView.h"
#include "ZAVButton.h"
#include "ZAVButtonTitleFitting.h"
#include "ZAVRightPanelView.h"
#include "ZAVWidgetArtwork.h"

namespace {

// The tests here send events straight to small widgets and check the outcome in their state, their
// click signals and, where looks matter, the pixels of a grabbed picture. Hovering is imitated by
// sending enter and leave events, so no real pointer has to move. Both are delivered
// synchronously, which lets a test read the button's face on the very next line.
void enter(QWidget* w) {
    QEnterEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

TEST(ZAVButtonTest, FacesFollowThePointerAndClicksOnlyWhenEnabled) {
    QWidget host;
    // The host is declared before the button, so the button is destroyed first and detaches
    // itself; the other way round, the host would try to delete a child that lives on the stack.
    ZAVButton b("btn_add_normal.png", &host);
    b.setImageForButtonEvent("btn_add_press.png", "btn_add_hover.png", "btn_add_disable.png");
    b.setIconImageBaseName("btn_icon_plus");
    b.setTitle("Add");
    b.resize(128, 32);
    host.show();
    QSignalSpy clicked(&b, &ZAVButton::clicked);

    EXPECT_EQ(b.currentFace(), "normal");
    enter(&b);
    EXPECT_TRUE(b.isHighlighted());
    EXPECT_EQ(b.currentFace(), "hover");
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(60, 16));
    EXPECT_EQ(b.currentFace(), "press");
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(60, 16));
    EXPECT_EQ(clicked.count(), 1);
    leave(&b);
    EXPECT_EQ(b.currentFace(), "normal");

    // The pictures differ by face, so a person sees the state.
    b.repaint();
    const QColor normal = b.grab().toImage().pixelColor(100, 16);
    enter(&b);
    b.repaint();
    const QColor hover = b.grab().toImage().pixelColor(100, 16);
    EXPECT_GT(hover.lightness(), normal.lightness());

    b.setEnabled(false);
    // The button was entered again above and not left, so this also shows that the disabled face
    // wins over hover.
    EXPECT_EQ(b.currentFace(), "disable");
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(60, 16));
    EXPECT_EQ(clicked.count(), 1);
    // The title turns grey when disabled.
    b.repaint();
    const QImage disabled = b.grab().toImage();
    bool white = false;
    for (int x = 0; x < disabled.width(); ++x)
        for (int y = 0; y < disabled.height(); ++y) white |= disabled.pixelColor(x, y).lightness() > 240;
    EXPECT_FALSE(white);
}

TEST(ZAVButtonTest, KeyboardPressesItLikeAnyButton) {
    ZAVButton b("btn_delete_normal.png");
    b.show();
    QSignalSpy clicked(&b, &ZAVButton::clicked);
    EXPECT_EQ(b.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&b, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

// Six names in four states make 24 pictures, such as btn_add_normal.png. The unknown name at the
// end must give a null image, or the null checks in the loop would prove nothing.
TEST(WindowWidgetsTest, ArtworkHasEveryFaceTheButtonsAskFor) {
    for (const char* face : {"btn_add", "btn_delete", "btn_left", "btn_right", "btn_pulldown", "btn_icon_plus"})
        for (const char* state : {"normal", "press", "hover", "disable"})
            EXPECT_FALSE(ZAVWidgetArtwork::image(QString("%1_%2.png").arg(face, state)).isNull()) << face << state;
    EXPECT_TRUE(ZAVWidgetArtwork::image("no_such_picture.png").isNull());
}

TEST(WindowWidgetsTest, DisabledRightPanelTakesNoClicksAndIsDrawnFaint) {
    ZAVRightPanelView panel;
    auto* inside = new QPushButton("Theme");
    panel.setWidget(inside);
    panel.resize(200, 200);
    panel.show();
    QSignalSpy clicked(inside, &QPushButton::clicked);
    panel.setDisabled(true);
    EXPECT_DOUBLE_EQ(panel.drawnOpacity(), 0.4);
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    // The same click has to count once the panel is enabled again, which shows that the earlier
    // one was held back by the disabled state and not badly aimed.
    panel.setDisabled(false);
    EXPECT_DOUBLE_EQ(panel.drawnOpacity(), 1.0);
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(WindowWidgetsTest, ColoredViewFillsWithItsColour) {
    QORColoredView v;
    v.resize(20, 20);
    v.setColored(QColor(10, 200, 30));
    EXPECT_EQ(v.grab().toImage().pixelColor(10, 10), QColor(10, 200, 30));
}

// QRect::right() is left + width - 1, here 300 + 80 - 1 = 379. The width becomes the size hint
// plus 20, or the given minimum if that is larger, and the left edge moves to suit: at width 120
// it lies at 260.
TEST(WindowWidgetsTest, TitleFittingKeepsTheRightEdge) {
    QWidget host;
    host.resize(600, 100);
    auto* b = new QPushButton(&host);
    b->setGeometry(300, 10, 80, 30);
    const int right = b->geometry().right();
    ZAVButtonTitleFitting::setAutoresizeWithTitle(b, "A rather long button title", 100);
    EXPECT_EQ(b->geometry().right(), right);
    EXPECT_GE(b->width(), 100);
    EXPECT_EQ(b->width(), std::max(b->sizeHint().width() + 20, 100));
    ZAVButtonTitleFitting::setAutoresizeWithTitle(b, "OK", 120);
    EXPECT_EQ(b->width(), 120);
    EXPECT_EQ(b->geometry().right(), right);
}

}  // namespace
