#include "Commands.h"
#include "FullSupport.h"
#include "ExportGPS.h"

#include "app/ZAVUtility.h"
#include "app/export/ZAVFrameComposer.h"
#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QBuffer>

#include <algorithm>
#include <cstdio>
#include <memory>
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

    const auto app = makeGuiApplication();
    requireTitleFits(title);
    const QString titleText = title ? QString::fromStdString(*title) : QString();

    std::vector<ZAVLayoutMovie> layoutMovies;
    std::vector<QImage> images;
    double common = 1e300;
    for (const auto& path : movies) {
        const auto asset = MediaAsset::open(path);
        if (!asset->isReadable()) throw JobError("cannot open " + path + ": " + asset->errorText());
        const MediaTrack* video = asset->firstVideoTrack();
        if (!video) throw JobError(path + " has no picture");
        double w = video->naturalWidth, h = video->naturalHeight;
        if (video->preferredTransform.isQuarterTurn()) std::swap(w, h);
        layoutMovies.push_back(ZAVLayoutMovie{{w, h}});
        common = std::min(common, asset->durationSeconds());
        // The last picture stays on screen past a shorter movie's end.
        const double at = std::min(*time, std::max(0.0, asset->durationSeconds() - 0.05));
        std::string error;
        QImage image = toImage(MediaImageGenerator::imageAtTime(path, at, true, false, &error));
        if (image.isNull()) throw JobError("cannot decode a picture of " + path + (error.empty() ? "" : ": " + error));
        images.push_back(std::move(image));
    }

    const QSize size = renderSizeForSetting(ZAVUtility::getExportSetting());
    // Every movie from its own beginning; the overlays follow the first movie with a GPS log.
    const ExportGPS gps = ExportGPS::find(movies, std::vector<double>(movies.size(), 0.0), common, -1);
    std::unique_ptr<ZAVExportGPSOverlays> source;
    if (!noGPS)
        source = gps.overlays(common, common, ZAVUtility::getcurrentSpeedSetting(), type, titleText);
    const bool gpsShown = source != nullptr;
    const auto rects = ZAVLayoutGeometry::exportRects(layoutMovies, layout, size.width(), size.height(), gpsShown);
    if (rects.empty()) throw UsageError("layout " + std::to_string(layout) + " does not fit " + std::to_string(count) + " movies");
    ZAVFrameComposer composer(size, layout, rects);
    ZAVOverlayImages overlays;
    if (source) {
        source->prepare(size, layout, 0.0);
        source->imagesAt(*time, overlays);
    }
    const QImage frame = composer.compose(images, source ? &overlays : nullptr);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(frame)) throw JobError("cannot write " + *out + ": " + writer.errorString().toStdString());
    std::printf("%s\n", writeOutputFile(*out, png.toStdString()).c_str());
    return 0;
}

}  // namespace ostrel
