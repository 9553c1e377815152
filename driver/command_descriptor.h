// The 28-byte command descriptor at the head of every command input, read from its little-endian bytes.
#pragma once

#include <cstdint>
#include <cstring>

// Each member sits at its wire offset: cdb at 0, cdbLength at 16, direction at 20, timeoutMs at
// 24.
struct command_descriptor {
    std::uint8_t cdb[16];
    std::uint32_t cdbLength;  // 6, 10, 12 or 16
    std::uint8_t direction;   // the SCSI task direction code
    std::uint8_t reserved[3];
    std::uint32_t timeoutMs;
};
static_assert(sizeof(command_descriptor) == 28);

// Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would overflow a
// signed int. Bytes 01 02 00 00 give 513 on any host.
inline std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t readLE64(const std::uint8_t* p) { return readLE32(p) | (std::uint64_t{readLE32(p + 4)} << 32); }

inline void writeLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void writeLE64(std::uint8_t* p, std::uint64_t v) {
    writeLE32(p, static_cast<std::uint32_t>(v));
    writeLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Needs 28 readable bytes. Reading the numbers field by field keeps them right whatever the host's
// byte order.
inline command_descriptor readCommandDescriptor(const std::uint8_t* bytes) {
    command_descriptor d{};
    std::memcpy(d.cdb, bytes, 16);
    d.cdbLength = readLE32(bytes + 16);
    d.direction = bytes[20];
    std::memcpy(d.reserved, bytes + 21, 3);
    d.timeoutMs = readLE32(bytes + 24);
    return d;
}
