/*
 * Checks the WAV header writer and parser byte by byte. Headers are put together in memory by a
 * small builder and read through the parser as a stream, and the result is gathered in one record:
 * return code, fields, messages and the stream position. The position matters as much as the
 * fields, because a caller goes on reading sound from where the parser stops. Broken headers must
 * give -1 and a particular last message, while unusual but valid ones must be accepted.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WaveHeader.h"
#include "tests/fixtures/Fixtures.h"

namespace {

// Little-endian byte builder for crafted headers.
struct Bytes {
    std::vector<std::uint8_t> b;
    // The terminating zero is not copied, so "RIFF" adds exactly 4 bytes.
    Bytes& str(const char* s) {
        b.insert(b.end(), s, s + std::strlen(s));
        return *this;
    }
    // Only the low 16 bits are kept, low byte first.
    Bytes& u16(std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    // The low half goes first: 48000 is 0xBB80 and becomes 80 BB 00 00.
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& raw(std::vector<std::uint8_t> v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

const std::vector<std::uint8_t> kPcmGuid = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const std::vector<std::uint8_t> kFloatGuid = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// "RIFF" .. "WAVE" then a "fmt " chunk of `fmtSize` with tag `tag`, 2 ch, 48000 Hz, 16 bit.
Bytes riffFmt(std::uint32_t fmtSize, std::uint16_t tag = 1) {
    Bytes x;
    // These 36 bytes always hold a 16-byte format body, whatever fmtSize claims; callers append
    // what a larger size promises, or leave it out to test a cut header. The byte rate is 48000
    // times the 4 bytes of a frame.
    x.str("RIFF").u32(1000).str("WAVE").str("fmt ").u32(fmtSize).u16(tag).u16(2).u32(48000).u32(192000).u16(4).u16(16);
    return x;
}
Bytes extensible(const std::vector<std::uint8_t>& guid, std::uint16_t extSize = 22) {
    // The size 40 is the 16 basic bytes, 2 for the extension size and 22 for the extension itself:
    // 2 of valid bits, 4 of channel mask and 16 of GUID.
    Bytes x = riffFmt(40, 65534);
    x.u16(extSize).u16(24).u32(3).raw(guid);
    return x;
}

struct Parsed {
    int rc = 0;
    RiffWaveHeader header;
    std::vector<std::string> lines;
    long position = -1;
};

// The bytes are taken by value because fmemopen wants a buffer it may write to. Reading past their
// end gives a short read, as with a truncated file.
Parsed parse(std::vector<std::uint8_t> bytes) {
    Parsed p;
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    EXPECT_NE(f, nullptr);
    p.rc = parse_riff_wave_header(f, &p.header, [&](const std::string& l) { p.lines.push_back(l); });
    // Has to be asked before fclose, after which the stream is gone.
    p.position = std::ftell(f);
    std::fclose(f);
    return p;
}

}  // namespace

TEST(WriteWaveHeader, WritesTheCanonicalHeaderAndParsesBack) {
    auto path = fixtures::scratchDir("wavheader") / "h.wav";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    // Moves the position away from the start, so the 44 expected below shows that the writer goes
    // back to the beginning first.
    std::fputs("junk that the header overwrites..............", f);
    WriteWaveHeader(2, 44100, 16, 1, 4000, f);
    EXPECT_EQ(std::ftell(f), 44);
    std::fclose(f);

    auto b = fixtures::readFile(path);
    ASSERT_GE(b.size(), 44u);
    auto le32 = [&](int o) {
        // The top byte is cast before the shift, since a value of 128 or more shifted by 24 does
        // not fit in an int.
        return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<std::uint32_t>(b[o + 3]) << 24;
    };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes: 4000 of sound and 44 of header, less 8.
    EXPECT_EQ(le32(4), 4036u);
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le32(28), 44100u * 4);   // byte rate
    EXPECT_EQ(b[32] | b[33] << 8, 4);  // block align
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");

    // Junk may remain beyond the header, so only the first 44 bytes are parsed.
    Parsed p = parse(std::vector<std::uint8_t>(b.begin(), b.begin() + 44));
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.header.channels, 2);
    EXPECT_EQ(p.header.sampleRate, 44100u);
    EXPECT_EQ(p.header.bitsPerSample, 16);
    EXPECT_EQ(p.header.dataSize, 4000u);
    EXPECT_EQ(p.position, 44);
    EXPECT_TRUE(p.lines.empty());
}

TEST(ParseRiffWaveHeader, RejectsEachBrokenHeaderWithItsMessage) {
    Bytes notFmt;  // "fmt " not directly after "WAVE"
    notFmt.str("RIFF").u32(100).str("WAVE").str("LIST").u32(4).str("INFO").zeros(16);
    // A declared size is held against the bytes that follow: a format size of 30 promises 14
    // beyond the basic 16, and with only 4 there the read fails.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"short", Bytes().str("RIFF").u32(10).str("WAVE").b, "fread error"},
        {"not RIFF", Bytes().str("RIFX").zeros(32).b, "this is not RIFF header"},
        {"not WAVE", Bytes().str("RIFF").u32(0).str("AVI ").zeros(24).b, "this is not WAVE header"},
        {"fmt not first", notFmt.b, "this is not format chunk"},
        {"float tag", riffFmt(16, 3).b, "unknown format id 3"},
        {"extensible cut", riffFmt(40, 65534).u16(22).b, "fread error"},
        {"extension size", extensible(kPcmGuid, 20).b, "unsupported EXTENSIBLE format"},
        {"float GUID", extensible(kFloatGuid).b, "unsupported GUID"},
        {"fmt surplus missing", riffFmt(30).zeros(4).b, "fread error"},
        {"no data chunk", riffFmt(16).str("LIST").u32(2).str("ab").b, "fread error"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.bytes);
        EXPECT_EQ(p.rc, -1) << c.name;
        // back() on an empty vector is undefined, so the test stops here if nothing was reported.
        ASSERT_FALSE(p.lines.empty()) << c.name;
        // The last message is the one compared, because skipped chunks are reported earlier: the
        // case without a data chunk first names its LIST chunk.
        EXPECT_EQ(p.lines.back(), c.message) << c.name;
    }
}

TEST(ParseRiffWaveHeader, AcceptsSurplusFmtListChunksAndExtensiblePcm) {
    {  // 18-byte fmt with extension size 0: the two surplus bytes are skipped
        Parsed p = parse(riffFmt(18).u16(0).str("data").u32(8).zeros(8).b);
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(p.header.fmtSize, 18u);
        EXPECT_EQ(p.header.dataSize, 8u);
        // 12 bytes of RIFF and WAVE, 8 of chunk header, 18 of format and 8 of data header: the
        // stream stands at the first byte of sound.
        EXPECT_EQ(p.position, 46);
    }
    {  // LIST and an odd-sized chunk before data: skipped by exactly their size, each named
        Parsed p = parse(
            riffFmt(16).str("LIST").u32(4).str("INFO").str("odd!").u32(3).str("xyz").str("data").u32(4).zeros(4).b);
        ASSERT_EQ(p.rc, 0);
        ASSERT_EQ(p.lines.size(), 2u);
        EXPECT_EQ(p.lines[0], "unknown chunk (LIST) ... skipped");
        EXPECT_EQ(p.lines[1], "unknown chunk (odd!) ... skipped");
        // The odd chunk takes 8 plus 3 bytes; no pad byte follows it here and none is skipped.
        EXPECT_EQ(p.position, 36 + 12 + 11 + 8);
    }
    {  // extensible integer PCM
        Parsed p = parse(extensible(kPcmGuid).str("data").u32(12).zeros(12).b);
        ASSERT_EQ(p.rc, 0);
        // Unlike the whole-file reader, the parser keeps the tag as it stands in the file.
        EXPECT_EQ(p.header.formatTag, 65534);
        EXPECT_EQ(p.header.validBits, 24);
        EXPECT_EQ(p.header.channelMask, 3u);
        EXPECT_EQ(p.header.dataSize, 12u);
        EXPECT_EQ(p.position, 20 + 40 + 8);
    }
}
