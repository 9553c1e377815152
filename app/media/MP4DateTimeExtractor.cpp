/*
 * Overwrites a movie's creation time in place, in two passes over the file. MP4Decoder first
 * parses it through its own read handle and yields the header's position, version and field width.
 * The date is then converted to the 1904 epoch, and a second, update-mode handle re-reads the
 * header before writing to it. Every check that can refuse the date comes before the first write.
 */
#include "MP4DateTimeExtractor.h"

#include "app/files/InputFile.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "MP4Decoder.h"

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[nodiscard]] bool refuse(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}
}  // namespace

bool MP4DateTimeExtractor::setDateTaken(std::optional<double> secondsSince1970, const std::string& path,
                                        std::string* reason) {
    if (!secondsSince1970 || !std::isfinite(*secondsSince1970)) return refuse(reason, "no date to stamp");

    if (std::string why; !InputFile::isRegular(path, &why)) return refuse(reason, why);
    // "r+b" neither creates a missing file nor truncates an existing one.
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file) return refuse(reason, std::string("cannot open for update: ") + std::strerror(errno));

    std::uint64_t position = 0;
    unsigned width = 0;
    unsigned version = 0;
    {
        // Silent: standard output belongs to the caller, and `reason` says why a stamp was refused.
        MP4Decoder decoder;
        decoder.setDiagnostics(nullptr);
        if (!decoder.ParseMovie(path)) return refuse(reason, "no movie header (moov/mvhd) found");
        // Copied out because the header block dies with the decoder, whose read handle also closes
        // at the end of this scope.
        position = decoder.movieHeaderPosition();
        version = decoder.movieHeader()->version;
        width = decoder.movieHeader()->creationTimeBytes();
    }

    // Seconds since 1904, whole seconds; a value the field cannot hold is refused rather than wrapped.
    const double seconds = std::trunc(*secondsSince1970) + static_cast<double>(MP4Decoder::kSecondsFrom1904To1970);
    // One past the field's maximum, 2^64 or 2^32; both are exact as doubles, so the cast below
    // cannot overflow.
    const double limit = width == 8 ? 18446744073709551616.0 : 4294967296.0;
    if (seconds < 0 || seconds >= limit) {
        return refuse(reason, width == 8 ? "the date is before 1904"
                                         : "the date is outside what a version-0 movie header holds (1904 to 2040)");
    }
    const std::uint64_t value = static_cast<std::uint64_t>(seconds);

    // Read the header back through the update handle: it must still be the header that was parsed.
    if (position > static_cast<std::uint64_t>(LONG_MAX) - 16) return refuse(reason, "movie header out of reach");
    std::uint8_t head[12];
    if (std::fseek(file.get(), static_cast<long>(position), SEEK_SET) != 0 ||
        std::fread(head, 1, 4 + width, file.get()) != 4 + width || head[0] != version) {
        return refuse(reason, "cannot read the movie header back");
    }

    std::uint8_t field[8];
    // Big-endian, highest byte first: with width 4 the shifts are 24, 16, 8 and 0.
    for (unsigned i = 0; i < width; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    // Skips version and flags; C also requires a reposition between reading and writing one
    // stream.
    if (std::fseek(file.get(), static_cast<long>(position + 4), SEEK_SET) != 0 ||
        std::fwrite(field, 1, width, file.get()) != width || std::fflush(file.get()) != 0) {
        return refuse(reason, std::string("cannot write the creation time: ") + std::strerror(errno));
    }
    // Released first so that FileCloser does not close it again, and closed by hand because
    // closing can still report a failure.
    if (std::fclose(file.release()) != 0) {
        return refuse(reason, std::string("cannot write the creation time: ") + std::strerror(errno));
    }
    return true;
}
