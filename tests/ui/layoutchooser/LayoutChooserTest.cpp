#include "app/ui/layoutchooser/DragDropImageView.h"
#include "app/ui/layoutchooser/ZAVLayoutChooserGeometry.h"
#include "app/ui/layoutchooser/ZAVLayoutWindowController.h"
#include "app/ui/layoutchooser/ZAVThumbnailMovieView.h"
#include "tests/ui/AccessibleNames.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

QImage frame(QColor colour) {
    QImage img(160, 90, QImage::Format_RGB32);
    img.fill(colour);
    // A marker at the left edge, so mirroring shows.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 20; ++x) img.setPixelColor(x, y, Qt::white);
    return img;
}

struct Recorder : ZAVLayoutWindowDelegate {
    int changes = 0, cancels = 0, gpsMainChanges = 0;
    ZAVLayoutChoice applied;
    std::vector<bool> items;
    void changeLayout(ZAVLayoutWindowController& chooser) override {
        ++changes;
        applied = chooser.choice();
        items = applied.mirrored;
        chooser.closeChooser();
    }
    void cancelChangeLayout(ZAVLayoutWindowController& chooser) override {
        ++cancels;
        chooser.closeChooser();
    }
    void changeGPSMainItem() override { ++gpsMainChanges; }
    std::vector<bool> itemIsReverse() override { return items; }
};

struct Fixture {
    QWidget main;
    QWidget rightPanel{&main};
    ZAVLayoutWindowController chooser{&main};
    Recorder delegate;

    explicit Fixture(int n, std::vector<bool> gps = {}) {
        main.resize(1300, 760);
        rightPanel.setGeometry(1060, 0, 240, 760);
        chooser.setDelegate(&delegate);
        chooser.setRightPanel(&rightPanel);
        std::vector<ZAVChooserMovie> movies;
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
        for (int i = 0; i < n; ++i) movies.push_back({frame(colours[i]), {}, i < int(gps.size()) && gps[size_t(i)]});
        chooser.initWithMovies(movies);
        delegate.items.assign(size_t(n), false);
        main.show();
    }
    void open(int direction, int gpsIndex = 0, int soundIndex = 0, bool gpsShown = false) {
        chooser.layoutButtonClicked(QRect(0, 0, 1060, 740), gpsIndex, soundIndex, direction, gpsShown);
    }
    ZAVThumbnailMovieView* at(int p) { return chooser.listThumbnailView()[size_t(p)]; }
};

// Sends the drop of a drag carrying `data` onto `target` as a real drag would.
bool drop(DragDropImageView* target, QMimeData* raw, Qt::DropActions actions = Qt::CopyAction) {
    std::unique_ptr<QMimeData> owned(raw);
    QMimeData* data = raw;
    const QPointF centre = QRectF(target->rect()).center();
    QDragEnterEvent enter(centre.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    EXPECT_EQ(target->highlightWidth(), 5.0);
    QDropEvent dropEvent(centre, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropEvent);
    EXPECT_EQ(target->highlightWidth(), 0.0);
    return dropEvent.isAccepted();
}

QMimeData* privateDrag(ZAVThumbnailMovieView* source) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(DragDropImageView::kPrivateDragUTI),
                  QByteArray::number(static_cast<qlonglong>(source->thumbnailImageView()->dragIdentity)));
    return data;
}

TEST(LayoutChooserGeometry, WindowOf1060By740InLayout1) {
    const auto l = ZAVLayoutChooserGeometry::layout(1060, 740, {{}, {}}, 1, false);
    EXPECT_EQ(l.workingArea, (ZAVRect{50, 100, 960, 540}));
    EXPECT_EQ(l.thumbnails[0], (ZAVRect{290, 370, 480, 270}));
    EXPECT_EQ(l.thumbnails[1], (ZAVRect{290, 100, 480, 270}));
    EXPECT_EQ(l.okButton, (ZAVRect{442, 39.5, 80, 21}));
    EXPECT_EQ(l.cancelButton, (ZAVRect{538, 39.5, 80, 21}));
    EXPECT_DOUBLE_EQ(l.textCentreY, 690);
}

TEST(LayoutChooserGeometry, PictureInPictureInset) {
    // Without GPS: the right edge 8 in from the area, the bottom 42 up; the large buttons move left.
    auto l = ZAVLayoutChooserGeometry::layout(1060, 740, {{}, {}}, 2, false);
    EXPECT_EQ(l.thumbnails[1], (ZAVRect{50 + 960 - 8 - 200, 142, 200, 112.5}));
    EXPECT_TRUE(l.small[1]);
    EXPECT_DOUBLE_EQ(l.largeButtonsOffset, 200);
    l = ZAVLayoutChooserGeometry::layout(1060, 740, {{}, {}}, 2, true);
    EXPECT_EQ(l.thumbnails[1], (ZAVRect{50 + 940 - 200, 100 + 520 - 112.5, 200, 112.5}));
    EXPECT_DOUBLE_EQ(l.largeButtonsOffset, 0);
}

// Layout 2: the inset dragged onto the large one, OK: the places are exchanged; the panel is
// disabled while the chooser is open.
TEST(LayoutChooser, DragInsetOntoLargeAndOK) {
    Fixture f(2);
    f.open(2);
    EXPECT_TRUE(f.chooser.isOpen());
    EXPECT_FALSE(f.rightPanel.isEnabled());
    ZAVThumbnailMovieView* inset = f.at(1);
    EXPECT_TRUE(inset->isSmallMovie);
    EXPECT_GE(inset->frames().w, 129);
    ASSERT_TRUE(drop(f.at(0)->thumbnailImageView(), privateDrag(inset)));
    EXPECT_EQ(f.at(0), inset);
    EXPECT_FALSE(f.at(0)->isSmallMovie);
    EXPECT_TRUE(f.at(1)->isSmallMovie);
    QTest::mouseClick(f.chooser.buttonOK(), Qt::LeftButton);
    EXPECT_EQ(f.delegate.changes, 1);
    EXPECT_EQ(f.delegate.applied.order, (std::vector<int>{1, 0}));
    EXPECT_EQ(f.delegate.applied.soundPlace, 1);  // the sound stays with its movie
    EXPECT_FALSE(f.chooser.isOpen());
    EXPECT_TRUE(f.rightPanel.isEnabled());
    EXPECT_EQ(f.at(0)->movieIndex, 0);
    EXPECT_EQ(f.at(1)->movieIndex, 1);
}

// A drop onto itself changes nothing; a drag without the private type, or without copy, is refused.
TEST(LayoutChooser, SelfDropAndForeignDragsChangeNothing) {
    Fixture f(2);
    f.open(0);
    auto* first = f.at(0);
    drop(first->thumbnailImageView(), privateDrag(first));
    EXPECT_EQ(f.at(0), first);

    auto* foreign = new QMimeData;
    foreign->setText(QString::number(static_cast<qlonglong>(f.at(1)->thumbnailImageView()->dragIdentity)));
    foreign->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"))});
    EXPECT_FALSE(drop(first->thumbnailImageView(), foreign));
    EXPECT_FALSE(drop(first->thumbnailImageView(), privateDrag(f.at(1)), Qt::MoveAction));
    // A private drag naming no thumbnail of ours is accepted but exchanges nothing.
    auto* unknown = new QMimeData;
    unknown->setData(QString::fromLatin1(DragDropImageView::kPrivateDragUTI), "12345");
    drop(first->thumbnailImageView(), unknown);
    EXPECT_EQ(f.at(0), first);
}

// GPS and sound ticks: one each; a second click keeps the tick; moving the GPS tick and OK asks to
// switch the GPS display back on.
TEST(LayoutChooser, TicksAndGPSMovieChange) {
    Fixture f(3, {true, true, false});
    f.open(3, 0, 0, true);
    EXPECT_TRUE(f.at(0)->isMainGPS());
    EXPECT_FALSE(f.at(2)->gpsButton()->isVisible());
    f.at(0)->gpsButton()->click();
    EXPECT_TRUE(f.at(0)->isMainGPS());
    f.at(1)->gpsButton()->click();
    EXPECT_FALSE(f.at(0)->isMainGPS());
    EXPECT_TRUE(f.at(1)->isMainGPS());
    f.at(2)->soundButton()->click();
    EXPECT_FALSE(f.at(0)->isMainSound());
    f.chooser.okButtonClicked();
    EXPECT_EQ(f.delegate.applied.gpsPlace, 1);
    EXPECT_EQ(f.delegate.applied.soundPlace, 2);
    EXPECT_EQ(f.delegate.gpsMainChanges, 1);
}

// Cancel after several drags and a mirror tick: the order comes back and each tick is its item's.
TEST(LayoutChooser, CancelRestoresOrderAndMirrorTicks) {
    Fixture f(4);
    f.delegate.items = {false, true, false, false};
    f.open(5);
    EXPECT_TRUE(f.at(1)->isReverse());  // the items' mirror state is shown on opening
    const auto before = f.chooser.listThumbnailView();
    drop(f.at(0)->thumbnailImageView(), privateDrag(f.at(3)));
    drop(f.at(1)->thumbnailImageView(), privateDrag(f.at(2)));
    f.at(0)->reverseButton()->click();
    const QImage mirrored = f.at(0)->thumbnailImageView()->image();
    EXPECT_EQ(mirrored.pixelColor(159, 0), QColor(Qt::white));
    f.chooser.cancelButtonClicked();
    EXPECT_EQ(f.delegate.cancels, 1);
    EXPECT_EQ(f.chooser.listThumbnailView(), before);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.at(i)->isReverse(), i == 1) << i;
    EXPECT_EQ(f.at(3)->thumbnailImageView()->image().pixelColor(0, 0), QColor(Qt::white));
    EXPECT_TRUE(f.rightPanel.isEnabled());
}

// One movie: OK only closes. Return is OK and Escape is Cancel from the keyboard.
TEST(LayoutChooser, SingleMovieOKOnlyClosesAndKeys) {
    Fixture f(1);
    f.open(0);
    QTest::keyClick(f.chooser.buttonOK(), Qt::Key_Space);
    EXPECT_FALSE(f.chooser.isOpen());
    EXPECT_EQ(f.delegate.applied.order, (std::vector<int>{0}));
    f.open(0);
    QTest::keyClick(&f.chooser, Qt::Key_Return);
    EXPECT_EQ(f.delegate.changes, 2);
    f.open(0);
    QTest::keyClick(&f.chooser, Qt::Key_Escape);
    EXPECT_EQ(f.delegate.cancels, 1);
    EXPECT_FALSE(f.chooser.isOpen());
}

// Four movies in the 2 x 2 grid, from a large preview down to the smallest window's: the cells keep
// their height (no fixed-size band eats them), stay apart inside the pane, and the explanation is
// shown whole.
TEST(LayoutChooser, FourUpGridAtEveryPreviewSize) {
    for (const QSize size : {QSize(1060, 740), QSize(637, 300), QSize(560, 330)})
        for (const bool gps : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2, GPS %3").arg(size.width()).arg(size.height()).arg(gps).toStdString());
            Fixture f(4, {true, true, true, true});
            f.chooser.layoutButtonClicked(QRect(QPoint(0, 0), size), 0, 0, 5, gps);
            const double area = ZAVLayoutChooserGeometry::layout(size.width(), size.height(), {{}, {}, {}, {}}, 5, gps)
                                    .workingArea.height;
            std::vector<QRect> pictures;
            for (int p = 0; p < 4; ++p) {
                const QWidget* picture = f.at(p)->thumbnailImageView();
                const QRect r(picture->mapTo(&f.chooser, QPoint(0, 0)), picture->size());
                EXPECT_GE(r.height(), area * 0.4) << p;
                EXPECT_TRUE(f.chooser.rect().contains(r)) << p;
                for (const QRect& other : pictures) EXPECT_LE(r.intersected(other).height(), 1) << p;
                pictures.push_back(r);
            }
            QLabel* text = f.chooser.introduceTextField();
            EXPECT_GE(text->width(), text->sizeHint().width());
            EXPECT_TRUE(f.chooser.rect().contains(text->geometry()));
        }
}

// Each thumbnail's picture and ticks are named after its movie, so no two controls of the chooser share a
// name in any layout; the names travel with a dragged movie, and after OK follow the new order.
TEST(LayoutChooser, EveryControlNamedOnceAfterItsMovie) {
    const struct { int movies, direction; } cases[] = {{1, 0}, {2, 2}, {3, 3}, {4, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movies);
        Fixture f(c.movies, std::vector<bool>(size_t(c.movies), true));
        f.open(c.direction, 0, 0, true);
        EXPECT_TRUE(accessiblenames::namedOnce(&f.chooser));
        EXPECT_EQ(f.chooser.accessibleName(), QStringLiteral("Layout Chooser"));
        const int last = c.movies - 1;
        const QString n = QString::number(c.movies);
        EXPECT_EQ(f.at(last)->thumbnailImageView()->accessibleName(), "Movie " + n + " picture");
        EXPECT_EQ(f.at(last)->gpsButton()->accessibleName(), "Movie " + n + " GPS log");
        EXPECT_EQ(f.at(last)->soundButton()->accessibleName(), "Movie " + n + " sound");
        EXPECT_EQ(f.at(last)->reverseButton()->accessibleName(), "Movie " + n + " reverse");
        EXPECT_EQ(f.at(last)->soundButton()->toolTip(), "Movie " + n + " sound");
        if (c.movies < 2) continue;
        drop(f.at(0)->thumbnailImageView(), privateDrag(f.at(last)));
        EXPECT_EQ(f.at(0)->soundButton()->accessibleName(), "Movie " + n + " sound");
        EXPECT_EQ(f.at(last)->soundButton()->accessibleName(), QStringLiteral("Movie 1 sound"));
        f.chooser.okButtonClicked();
        EXPECT_EQ(f.at(0)->soundButton()->accessibleName(), QStringLiteral("Movie 1 sound"));
        EXPECT_EQ(f.at(last)->soundButton()->accessibleName(), "Movie " + n + " sound");
        EXPECT_TRUE(accessiblenames::namedOnce(&f.chooser));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
