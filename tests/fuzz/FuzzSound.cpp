// The decoded-sound path on arbitrary bytes: FFmpeg's probing, demuxing and decoding, then our channel mapping,
// sample conversion, resampling and seeking, as the extraction and the sound player use them. The bytes are
// handed over as a file (a memory file, so nothing touches the disk).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/MediaAudioReader.h"

namespace {
// Bounds the work per input: a quarter of a second of client sound already reaches every conversion, and
// more only repeats the same loops (at 4 s an input took 5 ms, too slow to reach ten million runs).
constexpr std::int64_t kMaxFrames = 48000 / 4;
constexpr std::int64_t kPiece = 1000;

void readSome(MediaAudioReader& reader, std::vector<std::int16_t>& buffer) {
    std::int64_t total = 0;
    std::int64_t last = reader.positionFrames();
    while (total < kMaxFrames) {
        const std::int64_t n = reader.read(buffer.data(), kPiece);
        if (n < -1 || n > kPiece) std::abort();
        if (n <= 0) break;
        total += n;
        const std::int64_t now = reader.positionFrames();
        if (now < last) std::abort();  // the position never runs backwards between seeks
        last = now;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("sound", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The extraction's format or the sound player's (float at the source's own rate and channels), picked by
    // the last byte (sample data in a real file, so the seeds stay whole): one open per input, as opening
    // (FFmpeg's probing and stream analysis) is most of the work.
    const AudioClientFormat formats[] = {{48000, 2, SampleFormat::Int16}, {0, 0, SampleFormat::Float32}};
    const AudioClientFormat& format = formats[size > 0 ? data[size - 1] & 1 : 0];
    {
        auto reader = MediaAudioReader::open(path, format);
        if (!reader) {
            ::close(fd);
            return 0;
        }
        const AudioClientFormat& client = reader->clientFormat();
        if (client.sampleRate <= 0 || client.channels <= 0) std::abort();
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(kPiece * client.bytesPerFrame() / 2 + 1));
        readSome(*reader, buffer);
        if (reader->seekToFrame(client.sampleRate / 3)) readSome(*reader, buffer);
        if (reader->seekToFrame(0)) readSome(*reader, buffer);
    }
    ::close(fd);
    return 0;
}
