#include "MP4DateTimeExtractor.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "MP4Decoder.h"

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

bool MP4DateTimeExtractor::setDateTaken(std::optional<double> secondsSince1970, const std::string& path) {
    if (!secondsSince1970 || !std::isfinite(*secondsSince1970))
        return false;

    File file(std::fopen(path.c_str(), "r+b"));
    if (!file)
        return false;

    std::uint64_t position = 0;
    unsigned width = 0;
    unsigned version = 0;
    {
        MP4Decoder decoder(path);
        if (!decoder.ParseMovie())
            return false;
        position = decoder.movieHeaderPosition();
        version = decoder.movieHeader()->version;
        width = decoder.movieHeader()->creationTimeBytes();
    }

    // Seconds since 1904, whole seconds; a value the field cannot hold is refused rather than wrapped.
    const double seconds =
        std::trunc(*secondsSince1970) + static_cast<double>(MP4Decoder::kSecondsFrom1904To1970);
    const double limit = width == 8 ? 18446744073709551616.0 : 4294967296.0;
    if (seconds < 0 || seconds >= limit)
        return false;
    const std::uint64_t value = static_cast<std::uint64_t>(seconds);

    // Read the header back through the update handle: it must still be the header that was parsed.
    if (position > static_cast<std::uint64_t>(LONG_MAX) - 16)
        return false;
    std::uint8_t head[12];
    if (std::fseek(file.get(), static_cast<long>(position), SEEK_SET) != 0)
        return false;
    if (std::fread(head, 1, 4 + width, file.get()) != 4 + width)
        return false;
    if (head[0] != version)
        return false;

    std::uint8_t field[8];
    for (unsigned i = 0; i < width; ++i)
        field[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    if (std::fseek(file.get(), static_cast<long>(position + 4), SEEK_SET) != 0)
        return false;
    if (std::fwrite(field, 1, width, file.get()) != width)
        return false;
    if (std::fflush(file.get()) != 0)
        return false;
    return std::fclose(file.release()) == 0;
}
