#include "Commands.h"

#include "app/ZAVUtility.h"
#include "app/export/ZAVFrameComposer.h"
#include "app/gps/themes/ZAVGPSOpenGLView.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QBuffer>

#include <cstdio>
#include <filesystem>

namespace ostrel {

namespace {

QImage toImage(const VideoFrame& frame) {
    if (frame.isEmpty()) return {};
    // The media layer hands out B, G, R, A bytes: QImage's ARGB32 on a little-endian machine.
    return QImage(frame.pixels.data(), frame.width, frame.height, frame.strideBytes, QImage::Format_ARGB32).copy();
}

QSize renderSizeForSetting(int setting) { return setting == 2 ? QSize(1280, 720) : QSize(1920, 1080); }

}  // namespace

int cmdRender(Args& args) {
    const std::vector<std::string> movies = args.options("f");
    const auto time = args.number("time");
    const auto out = args.option("out");
    const auto theme = args.number("theme");
    const auto layoutOption = args.number("layout");
    const auto title = args.option("title");
    const bool noGPS = args.flag("no-gps");
    if (!args.positionals().empty()) throw UsageError("unexpected argument");
    if (movies.empty() || movies.size() > 4) throw UsageError("give one to four movies with --f");
    if (!time || *time < 0) throw UsageError("--time T (seconds, not negative) is required");
    if (!out || out->empty()) throw UsageError("--out FILE.png is required");
    const int type = theme ? static_cast<int>(*theme) : 0;
    if (theme && (*theme != type || type < 0 || type > 2)) throw UsageError("--theme must be 0, 1 or 2");
    const int count = static_cast<int>(movies.size());
    int layout = layoutOption ? static_cast<int>(*layoutOption) : ZAVLayoutGeometry::defaultDirectionForMovieCount(count);
    if (layoutOption && (*layoutOption != layout || layout < 0 || layout > 6)) throw UsageError("--layout must be 0 to 6");
    if (count == 1) layout = 2;  // as the export: one movie fills the frame

    static int argc = 1;
    static char name[] = "ostrel";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::vector<ZAVLayoutMovie> layoutMovies;
    std::vector<QImage> images;
    for (const auto& path : movies) {
        const auto asset = MediaAsset::open(path);
        if (!asset->isReadable()) throw JobError("cannot open " + path + ": " + asset->errorText());
        const MediaTrack* video = asset->firstVideoTrack();
        if (!video) throw JobError(path + " has no picture");
        double w = video->naturalWidth, h = video->naturalHeight;
        if (video->preferredTransform.isQuarterTurn()) std::swap(w, h);
        layoutMovies.push_back(ZAVLayoutMovie{{w, h}});
        // The last picture stays on screen past a shorter movie's end.
        const double at = std::min(*time, std::max(0.0, asset->durationSeconds() - 0.05));
        std::string error;
        QImage image = toImage(MediaImageGenerator::imageAtTime(path, at, true, false, &error));
        if (image.isNull()) throw JobError("cannot decode a picture of " + path + (error.empty() ? "" : ": " + error));
        images.push_back(std::move(image));
    }

    const QSize size = renderSizeForSetting(ZAVUtility::getExportSetting());
    // Overlays show only with a GPS log; finding one is the GPS layer's job.
    const bool gpsShown = false && !noGPS;
    const auto rects = ZAVLayoutGeometry::exportRects(layoutMovies, layout, size.width(), size.height(), gpsShown);
    if (rects.empty()) throw UsageError("layout " + std::to_string(layout) + " does not fit " + std::to_string(count) + " movies");
    ZAVFrameComposer composer(size, layout, rects);

    ZAVThemeController controller;
    controller.loadThemeType(type, layout);
    if (title) controller.titleLayer->setTitle(QString::fromStdString(*title));
    controller.updateThemeLayout(QRectF(0, 0, size.width(), size.height()), gpsShown);
    std::unique_ptr<ZAVGPSOpenGLView> map;
    ZAVOverlayImages overlays;
    if (gpsShown) overlays = ZAVFrameComposer::overlayImages(controller, map.get(), layout);
    const QImage frame = composer.compose(images, gpsShown ? &overlays : nullptr);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(frame)) throw JobError("cannot write " + *out + ": " + writer.errorString().toStdString());
    writeOutputFile(*out, png.toStdString());
    std::printf("%s\n", out->c_str());
    return 0;
}

}  // namespace ostrel
