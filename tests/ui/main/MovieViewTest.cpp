// The live movie view and the preview area: pictures painted as they arrive, mirrored when asked, the
// pictures replaced before a paint counted as dropped, the cells of the layout, overlays on top.
#include "app/ui/views/ZAVMovieView.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A BGRA picture whose left half is `left` and right half `right`.
std::shared_ptr<const VideoFrame> picture(int w, int h, QRgb left, QRgb right) {
    auto f = std::make_shared<VideoFrame>();
    f->width = w;
    f->height = h;
    f->strideBytes = w * 4;
    f->layout = PixelLayout::BGRA;
    f->pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(f->row(y));
        for (int x = 0; x < w; ++x) row[x] = 0xff000000u | (x < w / 2 ? left : right);
    }
    return f;
}

PlayerFrame frameOf(std::shared_ptr<const VideoFrame> p, bool flipped = false) {
    PlayerFrame f;
    f.picture = std::move(p);
    f.flipped = flipped;
    return f;
}

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffffu; }

}  // namespace

TEST(MovieView, PaintsArrivingPictureUnscaledAndMirroredOnRequest) {
    ZAVMovieView view(0);
    view.resize(64, 36);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Arrives on another thread, as from the player's presentation thread.
    std::thread([&] { view.showFrame(frameOf(picture(64, 36, 0xff0000, 0x0000ff))); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownCount() == 1u; }, 5000)) << view.shownCount();
    QImage shot = view.grab().toImage();
    EXPECT_EQ(at(shot, 5, 18), 0xff0000u);
    EXPECT_EQ(at(shot, 58, 18), 0x0000ffu);

    view.setMirrored(true);
    shot = view.grab().toImage();
    EXPECT_EQ(at(shot, 5, 18), 0x0000ffu);
    EXPECT_EQ(at(shot, 58, 18), 0xff0000u);
    // The player's flip and the view's mirror are one choice: both together still mirror once.
    view.showFrame(frameOf(picture(64, 36, 0xff0000, 0x0000ff), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownCount() == 2u; }, 5000)) << view.shownCount();
    shot = view.grab().toImage();
    EXPECT_EQ(at(shot, 5, 18), 0x0000ffu);
    view.setMirrored(false);
    shot = view.grab().toImage();
    EXPECT_EQ(at(shot, 5, 18), 0x0000ffu);
}

TEST(MovieView, CountsPicturesReplacedBeforeTheyWerePaintedAsDropped) {
    ZAVMovieView view(0);
    view.resize(32, 18);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Three pictures before the event loop runs: one repaint shows the last, two were never seen.
    view.showFrame(frameOf(picture(32, 18, 0x101010, 0x101010)));
    view.showFrame(frameOf(picture(32, 18, 0x202020, 0x202020)));
    view.showFrame(frameOf(picture(32, 18, 0x00ff00, 0x00ff00)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownCount() == 1u; }, 5000)) << view.shownCount();
    EXPECT_EQ(view.droppedCount(), 2u);
    EXPECT_EQ(view.arrivedCount(), 3u);
    EXPECT_GT(view.firstPictureMs(), 0);
    EXPECT_EQ(at(view.grab().toImage(), 16, 9), 0x00ff00u);
    // A picture of another layout (or an empty one) is not shown.
    auto yuv = std::make_shared<VideoFrame>(*picture(32, 18, 0, 0));
    yuv->layout = PixelLayout::YUV420P;
    view.showFrame(frameOf(yuv));
    view.showFrame(PlayerFrame{});
    EXPECT_EQ(view.arrivedCount(), 3u);
}

TEST(PreviewArea, PlacesTheCellsOfEachLayoutAndDrawsOverlayOnTop) {
    ZAVPreviewArea area;
    area.resize(1920, 1080);
    const ZAVLayoutMovie hd{{1920, 1080}};
    area.setLayoutDirection(0);
    area.setMovies({hd, hd});
    ASSERT_EQ(area.views().size(), 2u);
    // Side by side: the two halves, centred vertically (top-left origin: y = 1080 - 270 - 540).
    EXPECT_EQ(area.viewFrame(0), QRect(0, 270, 960, 540));
    EXPECT_EQ(area.viewFrame(1), QRect(960, 270, 960, 540));
    area.setLayoutDirection(1);
    EXPECT_EQ(area.viewFrame(0), QRect(480, 0, 960, 540));
    EXPECT_EQ(area.viewFrame(1), QRect(480, 540, 960, 540));
    // Picture in picture without GPS: the small one at the bottom right, raised, with a border.
    area.setLayoutDirection(2);
    EXPECT_EQ(area.viewFrame(0), QRect(0, 0, 1920, 1080));
    const QRect small = area.viewFrame(1);
    EXPECT_EQ(small.right(), 1919);
    EXPECT_EQ(small.bottom(), 1079);
    EXPECT_EQ(small.width(), 400);

    // One movie fills the area by its own shape; a portrait movie keeps its ratio.
    area.resize(960, 540);
    area.setMovies({ZAVLayoutMovie{{1080, 1920}}});
    EXPECT_EQ(area.viewFrame(0).height(), 540);
    EXPECT_NEAR(area.viewFrame(0).width(), 303.75, 1.0);

    // Overlay pieces are drawn over the view they fall on and over the area around it.
    area.setMovies({hd});
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QImage piece(100, 50, QImage::Format_ARGB32_Premultiplied);
    piece.fill(QColor(255, 255, 0));
    auto pieces = std::make_shared<std::vector<ZAVOverlayPiece>>();
    pieces->push_back({piece, QRect(10, 10, 100, 50)});
    area.setOverlayPieces(pieces);
    area.view(0)->showFrame(frameOf(picture(960, 540, 0x0000ff, 0x0000ff)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.view(0)->shownCount() == 1u; }, 5000)) << area.view(0)->shownCount();
    const QImage shot = area.grab().toImage();
    EXPECT_EQ(at(shot, 50, 30), 0xffff00u);
    EXPECT_EQ(at(shot, 500, 300), 0x0000ffu);
}
