// The live views of movies turned by their display matrix (a camera mounted sideways or upside down): each is
// placed in a cell of its shown shape and painted upright, mirrored after the turn, exactly as the render
// shows it; after a resize the players convert to the new cell size while the same picture stays on show.
#include "app/content/ZAVContents.h"
#include "app/platform/AudioOutput.h"
#include "app/platform/MediaVideoReader.h"
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/views/ZAVPreviewArea.h"
#include "tests/fixtures/Fixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// 320 x 180, grey, with a coloured block in each corner: red top left, green top right, blue bottom left,
// yellow bottom right; turned by `degrees` in its display matrix.
std::string cornerMovie(int degrees) {
    fixtures::MovieSpec spec;
    spec.seconds = 2.0;
    spec.width = 320;
    spec.height = 180;
    spec.rotationDegrees = degrees;
    spec.gopFrames = 15;
    spec.videoSource = "color=c=0x808080";
    spec.videoFilter = "drawbox=x=0:y=0:w=80:h=45:c=red:t=fill,drawbox=x=240:y=0:w=80:h=45:c=lime:t=fill,"
                       "drawbox=x=0:y=135:w=80:h=45:c=blue:t=fill,drawbox=x=240:y=135:w=80:h=45:c=yellow:t=fill";
    return fixtures::makeMovie(spec).string();
}

QImage imageOf(const VideoFrame& f) {
    return QImage(f.pixels.data(), f.width, f.height, f.strideBytes, QImage::Format_RGB32).copy();
}

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The view's picture against the rendered one at the four corner blocks and the centre, by relative place.
void expectSameOrientation(const QImage& shown, const QImage& rendered, const char* what) {
    SCOPED_TRACE(what);
    const double places[][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.5, 0.5}};
    for (const auto& p : places) {
        const QRgb s = shown.pixel(static_cast<int>(p[0] * shown.width()), static_cast<int>(p[1] * shown.height()));
        const QRgb r =
            rendered.pixel(static_cast<int>(p[0] * rendered.width()), static_cast<int>(p[1] * rendered.height()));
        EXPECT_LT(distance(s, r), 80) << "at " << p[0] << ", " << p[1] << ": shown " << std::hex << s << ", rendered "
                                      << r;
    }
}

}  // namespace

TEST(TurnedPreview, SidewaysAndUpsideDownMoviesShowAsTheRenderAndFollowAResize) {
    const std::vector<std::string> movies = {cornerMovie(90), cornerMovie(180)};
    ZAVMainWindow window;
    ZAVAppDelegate delegate(window);
    ZAVController& session = delegate.mainController();
    ZAVSessionAudio audio;
    audio.mainSound = [](std::string*, std::string*) -> std::unique_ptr<AudioDevice> {
        return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    };
    audio.movieSound = [] { return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock); };
    session.setAudio(std::move(audio));
    window.resize(1180, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ZAVContents::getInstance().setStartTimeInterval(std::nullopt);
    ASSERT_EQ(session.openSynchronizedFileList(movies, {}, true), 0);
    ZAVPreviewArea* area = window.previewArea();
    ASSERT_EQ(area->views().size(), 2u);
    for (ZAVMovieView* view : area->views()) ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasPicture(); }, 30000));

    // The sideways movie gets a cell of its upright shape, 9 : 16; the upside-down one keeps 16 : 9.
    const QRect tall = area->viewFrame(0), wide = area->viewFrame(1);
    EXPECT_NEAR(double(tall.width()) / tall.height(), 180.0 / 320, 0.02);
    EXPECT_NEAR(double(wide.width()) / wide.height(), 320.0 / 180, 0.03);
    for (int i = 0; i < 2; ++i) {
        ZAVMovieView* view = area->view(i);
        EXPECT_EQ(view->currentPicture().size(), view->conversionSize()) << "painted unscaled";
        const QImage rendered = imageOf(MediaImageGenerator::imageAtTime(movies[static_cast<std::size_t>(i)], 0, true));
        expectSameOrientation(view->grab().toImage(), rendered, i == 0 ? "turned 90" : "turned 180");
    }
    // Mirrored after the turn, as the export mirrors.
    area->view(0)->setMirrored(true);
    expectSameOrientation(area->view(0)->grab().toImage(),
                          imageOf(MediaImageGenerator::imageAtTime(movies[0], 0, true, true)), "turned 90, mirrored");
    area->view(0)->setMirrored(false);

    // Larger, then smaller: the picture on show comes again at the new cell size (paused), and so does every
    // picture played after it, from the same players.
    ZAVPlayer* const firstPlayer = session.player(0);
    for (const QSize grow : {QSize(360, 240), QSize(-560, -340)}) {
        SCOPED_TRACE(grow.width());
        ZAVMovieView* view = area->view(0);
        const QSize before = view->currentPicture().size();
        window.resize(window.size() + grow);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->conversionSize() != before && view->currentPicture().size() == view->conversionSize(); },
            10000));
        expectSameOrientation(view->grab().toImage(), imageOf(MediaImageGenerator::imageAtTime(movies[0], 0, true)),
                              "after the resize");
        const std::uint64_t shown = view->shownCount();
        session.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->shownCount() >= shown + 5; }, 20000));
        session.pause();
        EXPECT_EQ(view->currentPicture().size(), view->conversionSize());
        EXPECT_EQ(session.player(0), firstPlayer);
    }
    session.closePlayers();
}
