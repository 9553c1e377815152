/*
 * Renders one still picture of the export at a given time and writes it to an image file. The
 * arguments are checked first, then a session opens the movies and prepares an export job, which
 * supplies the items, the layout and the optional GPS overlays. One picture is decoded per item,
 * and the composer places them in the layout's rectangles with the overlays for the same moment.
 * The result is encoded in memory before the output file is written.
 */
#include "Commands.h"
#include "ExportOptions.h"
#include "FullSupport.h"

#include "app/ZAVUtility.h"
#include "app/export/ZAVFrameComposer.h"
#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/layout/ZAVLayoutGeometry.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/MediaVideoReader.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace ostrel {

namespace {

// The QImage constructor only wraps the frame's pixels, so copy() is needed for the picture to
// outlive the frame, which cmdRender passes as a temporary. An empty frame gives a null image,
// which the caller reports as a decoding error.
QImage toImage(const VideoFrame& frame) {
    if (frame.isEmpty()) return {};
    // The media layer hands out B, G, R, A bytes: QImage's ARGB32 on a little-endian machine.
    return QImage(frame.pixels.data(), frame.width, frame.height, frame.strideBytes, QImage::Format_ARGB32).copy();
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// Setting 2 gives 1280x720; every other value falls back to 1920x1080.
QSize renderSizeForSetting(int setting) { return setting == 2 ? QSize(1280, 720) : QSize(1920, 1080); }

}  // namespace

int cmdRender(Args& args) {
    const ExportOptions shared = ExportOptions::read(args);
    const std::vector<std::string>& movies = shared.movies;
    const auto time = args.number("time");
    const auto out = args.pathOption("out");
    if (!args.positionals().empty()) throw UsageError("unexpected argument");
    if (!time || *time < 0) throw UsageError("--time T (seconds, not negative) is required");
    if (!out || out->empty()) throw UsageError("--out FILE.png is required");
    // The picture's format is the one its name says; one Qt cannot write is refused before any work.
    std::string format = std::filesystem::path(*out).extension().string();
    // The extension comes with its dot: shot.JPEG goes from .JPEG to JPEG, then jpeg, and ends as
    // jpg.
    if (!format.empty()) format.erase(0, 1);
    std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::tolower(c); });
    if (format == "jpeg") format = "jpg";
    if (format.empty() || !QImageWriter::supportedImageFormats().contains(QByteArray::fromStdString(format)))
        throw UsageError("--out must name a picture file ending in .png, .jpg or .bmp: " + *out);

    const auto app = makeGuiApplication();
    requireTitleFits(shared.title);

    // Every movie from its own beginning; the overlays follow the first movie with a GPS log.
    ZAVController session;
    openMovies(session, movies, std::nullopt, 0);
    std::string refusal;
    const auto job = session.prepareExport(shared.choices(), &refusal);
    if (!job) throw JobError(refusal);
    const ZAVEditMovieController& frame = job->controller();
    // The small tolerance lets a time equal to the common length pass despite floating-point
    // rounding.
    if (*time > frame.minDuration + 1e-9)
        throw UsageError("--time " + formatSeconds(*time) + " is past the movies' common length of " +
                         formatSeconds(frame.minDuration) + " s");

    std::vector<ZAVLayoutMovie> layoutMovies;
    std::vector<QImage> images;
    for (const ZAVExportItem& item : frame.items) {
        layoutMovies.push_back(ZAVLayoutMovie{{item.naturalWidth, item.naturalHeight}});
        // The last picture stays on screen past a shorter movie's end.
        const double length = MediaAsset::open(item.path)->durationSeconds();
        // For a 4 s movie starting at 0, --time 4 asks for 3.95, just before the end. The inner
        // max keeps a movie shorter than 0.05 s from giving a negative time.
        const double at = std::min(item.startTime + *time, std::max(0.0, length - 0.05));
        std::string error;
        QImage image = toImage(MediaImageGenerator::imageAtTime(item.path, at, true, false, &error));
        if (image.isNull())
            throw JobError("cannot decode a picture of " + item.path + (error.empty() ? "" : ": " + error));
        images.push_back(std::move(image));
    }

    const QSize size = renderSizeForSetting(ZAVUtility::getExportSetting());
    // Null when the job has no overlays; the rectangles, the preparation and the composing below
    // all depend on it.
    ZAVExportGPSOverlays* source = job->overlays();
    const int layout = job->layout();
    const auto rects =
        ZAVLayoutGeometry::exportRects(layoutMovies, layout, size.width(), size.height(), source != nullptr);
    // Pictures and rectangles are matched by count, so a layout for another number of movies is
    // refused before composing.
    if (rects.size() != images.size())
        throw JobError(ZAVLayoutGeometry::layoutMismatchMessage(layout, static_cast<int>(images.size())));
    ZAVFrameComposer composer(size, layout, rects);
    ZAVOverlayImages overlays;
    if (source) {
        // The overlays are prepared with the composer's own size and layout before images are
        // asked for. They take the requested time itself, not the per-movie time limited above.
        source->prepare(size, layout, 0.0);
        source->imagesAt(*time, overlays);
    }
    const QImage composed = composer.compose(images, source ? &overlays : nullptr);

    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray::fromStdString(format));
    // An encoding failure throws here, before writeOutputFile is called for the output path.
    if (!writer.write(composed)) throw JobError("cannot write " + *out + ": " + writer.errorString().toStdString());
    std::printf("%s\n", writeOutputFile(*out, picture.toStdString()).c_str());
    return 0;
}

}  // namespace ostrel
