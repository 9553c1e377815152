// The MP4 metadata reader on arbitrary bytes. The reader opens files by path, so each input goes
// into one memory-backed file that is reopened through /proc: no disk traffic per run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/media/MP4Decoder.h"

namespace {
int memoryFile() {
    static const int fd = [] {
        const int f = memfd_create("fuzz_mp4", 0);
        if (f < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return f;
    }();
    return fd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    MP4Decoder decoder;
    decoder.setDiagnostics(nullptr);
    const bool parsed = decoder.ParseMovie(path);
    // What a parse reports must hang together.
    if (parsed != (decoder.movieHeader() != nullptr)) std::abort();
    if (parsed && decoder.movieHeaderPosition() >= size) std::abort();
    if (!decoder.timeZoneUnknown() && decoder.timeZonePosition() + 2 > size) std::abort();
    double seconds = 0;
    if (decoder.TimeIntervalSince1970(&seconds) && seconds < 0) std::abort();
    return 0;
}
