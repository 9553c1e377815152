// ostrel mp4info FILE: what the MP4 metadata reader finds, as one JSON object.
#include <cmath>
#include <cstdio>
#include <limits>

#include "Commands.h"
#include "app/media/MP4Decoder.h"

namespace ostrel {

namespace {

Json position(std::uint64_t p) {
    if (p == MP4Decoder::kUnknownPosition) return Json();
    return Json(static_cast<unsigned long long>(p));
}

// 64-bit values beyond what a signed JSON integer holds are still numbers.
Json unsigned64(std::uint64_t v) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Json(static_cast<double>(v));
    return Json(static_cast<unsigned long long>(v));
}

// Four characters when printable, else the number: a brand of damaged files may be anything.
Json fourChars(std::uint32_t v) {
    if (v == 0) return Json();
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((v >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return Json(static_cast<unsigned long long>(v));
        s += c;
    }
    return Json(s);
}

const char* handlerName(std::uint8_t handler) {
    switch (handler) {
    case Mp4Track::Video: return "vide";
    case Mp4Track::Sound: return "soun";
    default: return "unknown";
    }
}

// Pictures per second of a video track: its samples over its media duration (the average, for a
// movie of variable frame rate); nothing for other tracks or when the track says too little.
Json frameRate(const Mp4Track& t) {
    if (t.handler != Mp4Track::Video || t.mediaHeader.timeScale == 0) return Json();
    std::uint64_t samples = 0, units = 0;
    for (const timeToSampleTable& e : t.timeToSample) {
        samples += e.sampleCount;
        units += std::uint64_t{e.sampleCount} * e.sampleDelta;
    }
    if (samples == 0 || units == 0) return Json();
    return Json(std::round(static_cast<double>(samples) * t.mediaHeader.timeScale / units * 1000.0) / 1000.0);
}

// The display matrix's turn in degrees counterclockwise, as FFmpeg's tools report it (a camera mounted
// upside down writes 180), from the matrix's first row (16.16 values); nothing when the matrix is not a
// plain turn by a multiple of 90 degrees.
Json rotation(const Mp4Track& t) {
    const double a = t.trackHeader.matrix[0] / 65536.0, b = t.trackHeader.matrix[1] / 65536.0;
    if (a == 0 && b == 0) return Json();
    const double degrees = std::atan2(b, a) * 180.0 / M_PI;
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    if (std::abs(degrees - quarter * 90.0) > 0.5) return Json();
    // The file's matrix maps (x, y) to (a x + c y, b x + d y) with y pointing down: clockwise for a
    // positive angle of (a, b), so the counterclockwise turn is its opposite.
    return Json(((-quarter % 4) + 4) % 4 * 90);
}

}  // namespace

int cmdMp4Info(Args& args) {
    auto files = args.positionals();
    if (files.size() != 1) throw UsageError("expects one FILE");
    const std::string& path = files[0];

    MP4Decoder decoder;
    // The reader's own lines would add to the one failure line; the JSON tells what was found.
    decoder.setDiagnostics(nullptr);
    const bool parsed = decoder.ParseMovie(path);

    Json out = Json::object();
    out.set("parsed", parsed);
    out.set("majorBrand", fourChars(decoder.majorBrand()));
    out.set("movieFound", decoder.movieFound());
    out.set("mediaDataBeforeMovie", decoder.mediaDataBeforeMovie());
    const MovieHeaderBlock* header = decoder.movieHeader();
    out.set("creationTime", header ? unsigned64(header->creationTime) : Json());
    double since1970 = 0;
    out.set("secondsSince1970", decoder.TimeIntervalSince1970(&since1970) ? Json(since1970) : Json());
    out.set("timeZoneMinutes", decoder.timeZoneUnknown() ? Json() : Json(static_cast<int>(decoder.timeZone())));
    out.set("moviePosition", position(decoder.movieAtomPosition()));
    out.set("movieHeaderPosition", position(decoder.movieHeaderPosition()));
    out.set("timeZonePosition", position(decoder.timeZonePosition()));
    Json tracks = Json::array();
    for (const Mp4Track& t : decoder.tracks()) {
        Json track = Json::object();
        track.set("handler", handlerName(t.handler));
        track.set("trackId", t.trackHeader.trackId);
        track.set("duration", t.trackHeader.duration);
        track.set("width", t.trackHeader.width);
        track.set("height", t.trackHeader.height);
        Json matrix = Json::array();
        for (std::int32_t m : t.trackHeader.matrix) matrix.push(static_cast<int>(m));
        track.set("matrix", matrix);
        track.set("timeScale", t.mediaHeader.timeScale);
        track.set("mediaDuration", t.mediaHeader.duration);
        Json stts = Json::array();
        for (const timeToSampleTable& e : t.timeToSample) {
            stts.push(Json(Json::Array{Json(e.sampleCount), Json(e.sampleDelta)}));
        }
        track.set("timeToSample", stts);
        track.set("codec", fourChars(t.codec));
        track.set("frameRate", frameRate(t));
        track.set("rotation", t.handler == Mp4Track::Video ? rotation(t) : Json());
        tracks.push(track);
    }
    out.set("tracks", tracks);
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);

    if (!parsed) {
        throw JobError(path + (decoder.isOpen() ? ": no movie header (moov/mvhd) could be read" : ": cannot open"));
    }
    return 0;
}

}  // namespace ostrel
