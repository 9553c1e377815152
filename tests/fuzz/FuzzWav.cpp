// The strict WAV header parser on arbitrary bytes, read through an in-memory stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/audio/WaveHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen refuses an empty buffer
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    if (!file) return 0;
    RiffWaveHeader header;
    const int rc = parse_riff_wave_header(file, &header, [](const std::string&) {});
    // An accepted header leaves the stream inside the input, at the first sample byte.
    if (rc == 0) {
        const long at = std::ftell(file);
        if (at < 0 || static_cast<std::size_t>(at) > size) std::abort();
    }
    std::fclose(file);
    return 0;
}
