// The preview notice on a movie view for the reports a player gives: the text and progress bar while the
// proxy is made, the too-slow notice for a source that cannot be decoded in time, nothing once the proxy
// plays; probed in the view's own picture. Pictures for the documentation are written only when
// OSTREL_SCREENSHOT_DIR names a folder.
#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/previewnotice/ZAVPreviewNotice.h"
#include "app/ui/views/ZAVMovieView.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Proxy = ZAVPreviewReport::Proxy;

ZAVPreviewReport report(Proxy proxy, double fraction = 0, bool tooSlow = false, bool playing = false) {
    ZAVPreviewReport r;
    r.proxy = proxy;
    r.proxyFraction = fraction;
    r.sourceTooSlow = tooSlow;
    r.playingProxy = playing;
    return r;
}

bool isAccent(QRgb c) {
    const QColor a = ZAVUiStyle::accent();
    return std::abs(qRed(c) - a.red()) < 12 && std::abs(qGreen(c) - a.green()) < 12 &&
           std::abs(qBlue(c) - a.blue()) < 12;
}

}  // namespace

TEST(PreviewNotice, ShowsWhatTheReportSays) {
    struct Case {
        const char* name;
        ZAVPreviewReport report;
        bool proxiesOn;
        bool shown;
        bool tooSlow;
        QString headline;
        QString detailHas;  // part of the second line ("" when there is none)
        double bar;         // negative: no bar
    };
    const Case cases[] = {
        {"off and fine", report(Proxy::Off), true, false, false, "", "", -1},
        {"making", report(Proxy::Making, 0.427), true, true, false, "Making proxy 42 %", "", 0.427},
        {"waiting", report(Proxy::Waiting), true, true, false, "Proxy waiting", "", -1},
        {"ready, not yet on", report(Proxy::Ready), true, false, false, "", "", -1},
        {"playing the proxy", report(Proxy::Ready, 1, false, true), true, false, false, "", "", -1},
        {"failed, source fine", report(Proxy::Failed), true, false, false, "", "", -1},
        {"too slow, making", report(Proxy::Making, 0.3, true), true, true, true,
         "Too heavy to preview smoothly on this computer", "until its proxy is ready (30 %)", 0.3},
        {"too slow, waiting", report(Proxy::Waiting, 0, true), true, true, true,
         "Too heavy to preview smoothly on this computer", "until its proxy is ready", -1},
        {"too slow, proxies off", report(Proxy::Off, 0, true), false, true, true,
         "Too heavy to preview smoothly on this computer", "Turn proxies on in Settings", -1},
        {"too slow, failed", report(Proxy::Failed, 0, true), true, true, true,
         "Too heavy to preview smoothly on this computer", "could not be made", -1},
        {"too slow source, proxy playing", report(Proxy::Ready, 1, true, true), true, false, false, "", "", -1},
    };
    ZAVMovieView view(0);
    view.resize(640, 360);
    view.show();
    ZAVPreviewNotice notice(&view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notice.setReport(c.report, c.proxiesOn);
        EXPECT_EQ(notice.isVisible(), c.shown);
        EXPECT_EQ(notice.isTooSlowNotice(), c.tooSlow);
        EXPECT_EQ(notice.headline(), c.headline);
        EXPECT_EQ(notice.accessibleName(), c.headline);
        if (QString(c.detailHas).isEmpty())
            EXPECT_TRUE(notice.detail().isEmpty()) << notice.detail().toStdString();
        else
            EXPECT_TRUE(notice.detail().contains(c.detailHas)) << notice.detail().toStdString();
        EXPECT_DOUBLE_EQ(notice.barFraction(), c.bar);
        if (c.shown) {
            // Inside the view, clear of its edges: the progress label in the top right corner, the too-slow
            // notice across the top, centred.
            const QRect g = notice.geometry();
            EXPECT_TRUE(QRect(0, 0, 640, 360).contains(g));
            EXPECT_LE(g.top(), 12);
            if (c.tooSlow)
                EXPECT_NEAR(g.center().x(), 320, 2);
            else
                EXPECT_GE(g.left(), 320);
        }
    }
}

// The bar is drawn in the accent colour up to the share made and no further; a narrow view elides the
// text instead of letting the notice overflow it.
TEST(PreviewNotice, BarAndTextFitTheView) {
    ZAVMovieView view(0);
    view.resize(640, 360);
    view.show();
    ZAVPreviewNotice notice(&view);
    notice.setReport(report(Proxy::Making, 0.5));
    QTest::qWait(20);
    const QImage picture = view.grab().toImage();
    const QRect g = notice.geometry();
    // The bar runs along the bottom of the label, inside its padding.
    const int barY = g.bottom() - 8 - 1;
    int accentLeft = 0, accentRight = 0;
    for (int x = g.left() + 10; x < g.center().x() - 4; ++x) accentLeft += isAccent(picture.pixel(x, barY)) ? 1 : 0;
    for (int x = g.center().x() + 6; x < g.right() - 10; ++x) accentRight += isAccent(picture.pixel(x, barY)) ? 1 : 0;
    EXPECT_GT(accentLeft, 10);
    EXPECT_EQ(accentRight, 0);

    view.resize(200, 120);
    notice.setReport(report(Proxy::Making, 0.2, true));
    EXPECT_LE(notice.width(), 200 - 16);
    EXPECT_GE(notice.x(), 0);

    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        view.resize(960, 540);
        notice.setReport(report(Proxy::Making, 0.42));
        QTest::qWait(20);
        EXPECT_TRUE(view.grab().save(QDir(dir).filePath("preview-notice-making-widget.png")));
    }
}
