/*
 * Checks what wavinfo reports for WAV headers, both as JSON on standard output and as messages on
 * standard error. Files that ffmpeg can write come from the fixtures; headers it does not write
 * are put together byte by byte with Le and fmt() and saved by write(). Accepted files must give
 * every field its value. Rejected ones must still answer with the same keys in the same order,
 * with status 1, an error text and null for the other fields.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "OstrelRun.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {

// The order counts: it is the order expected in the output, and the rejection test skips the first
// two entries to reach the fields that must be null.
const QStringList kKeys = {"ok",         "error",         "formatTag", "channels",    "sampleRate", "byteRate",
                           "blockAlign", "bitsPerSample", "validBits", "channelMask", "dataSize",   "dataOffset"};

void expectKeys(const OstrelRun& r, const QJsonObject& o) { expectKeysInOrder(r, o, kKeys); }

// Little-endian bytes for headers ffmpeg does not write.
struct Le {
    // Each method appends here and returns the object itself, so a header can be written as one
    // chain in file order.
    std::vector<std::uint8_t> b;
    Le& str(const char* s) {
        // The terminating zero is not copied, so a four-letter chunk name takes exactly four
        // bytes.
        b.insert(b.end(), s, s + std::strlen(s));
        return *this;
    }
    Le& u16(std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    // Low half first: 176400 is 0x2B110 and becomes 10 B1 02 00. The mask is needed only for
    // clarity, as u16() keeps just the low 16 bits.
    Le& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Le& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// Gives the first 36 bytes of a file: 12 of RIFF header, 8 of chunk header and 16 of format fields
// for 16-bit stereo at 44100 Hz (4 bytes a frame, 176400 a second). With a size above 16 the
// caller must append the remaining bytes. The RIFF size is a fixed 100 and does not follow the
// real length.
Le fmt(std::uint32_t size, std::uint16_t tag) {
    Le x;
    x.str("RIFF").u32(100).str("WAVE").str("fmt ").u32(size).u16(tag).u16(2).u32(44100).u32(176400).u16(4).u16(16);
    return x;
}

// Several files are written before the first is read, so each needs a name of its own.
fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto path = fixtures::scratchDir("wavinfo") / name;
    fixtures::writeFileAtomically(path, bytes);
    return path;
}

}  // namespace

TEST(OstrelWavInfo, ReadsRealWavFiles) {
    struct Case {
        const char* codec;
        int channels;
        bool bitexact;
        int formatTag, bits, blockAlign;
        bool extensible;
    } cases[] = {
        {"pcm_s16le", 2, false, 1, 16, 4, false},
        {"pcm_s16le", 2, true, 1, 16, 4, false},
        {"pcm_u8", 1, true, 1, 8, 1, false},
        {"pcm_s24le", 2, true, 65534, 24, 6, true},
    };
    for (const auto& c : cases) {
        fixtures::WavSpec spec;
        spec.seconds = 0.5;
        spec.sampleRate = 22050;
        spec.channels = c.channels;
        spec.codec = c.codec;
        spec.bitexact = c.bitexact;
        const auto wav = fixtures::makeWav(spec);
        const std::string what = std::string(c.codec) + (c.bitexact ? " bitexact" : "");
        const OstrelRun r = runOstrel({"wavinfo", wav.string()});
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        const QJsonObject o = r.json();
        expectKeys(r, o);
        EXPECT_EQ(o["ok"], true) << what;
        EXPECT_TRUE(o["error"].isNull()) << what;
        EXPECT_EQ(o["formatTag"], c.formatTag) << what;
        EXPECT_EQ(o["channels"], c.channels) << what;
        EXPECT_EQ(o["sampleRate"], 22050) << what;
        EXPECT_EQ(o["blockAlign"], c.blockAlign) << what;
        // For the 24-bit stereo case this is 22050 * 6 = 132300.
        EXPECT_EQ(o["byteRate"], 22050 * c.blockAlign) << what;
        EXPECT_EQ(o["bitsPerSample"], c.bits) << what;
        // Only the extensible form of the format chunk carries these two fields. For stereo the
        // mask is 3, front left plus front right; the plain form must report null rather than 0.
        if (c.extensible) {
            EXPECT_EQ(o["validBits"], 24) << what;
            EXPECT_EQ(o["channelMask"], 3) << what;
        } else {
            EXPECT_TRUE(o["validBits"].isNull()) << what;
            EXPECT_TRUE(o["channelMask"].isNull()) << what;
        }
        // Half a second at 22050 Hz is 11025 frames.
        EXPECT_EQ(o["dataSize"].toDouble(), 11025.0 * c.blockAlign) << what;
        // The samples run to the end of the file, but for the pad byte after an odd-sized chunk.
        const double size = o["dataSize"].toDouble();
        // Only the 8-bit mono case is odd: 11025 bytes of sound, so fmod gives 1 for the pad byte.
        // In the others it adds 0.
        EXPECT_EQ(o["dataOffset"].toDouble() + size + std::fmod(size, 2), static_cast<double>(fs::file_size(wav)))
            << what;
        if (!c.bitexact) {
            // ffmpeg's info list is skipped and named on standard error, nothing else.
            EXPECT_EQ(r.err, "unknown chunk (LIST) ... skipped\n") << what;
        } else {
            EXPECT_EQ(r.err, "") << what;
        }
    }
}

TEST(OstrelWavInfo, EighteenByteFmtIsAccepted) {
    // The two bytes beyond the usual 16 are an extension length of zero.
    const auto path = write("fmt18.wav", fmt(18, 1).u16(0).str("data").u32(8).zeros(8).b);
    const OstrelRun r = runOstrel({"wavinfo", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // 12 of RIFF header + 8 + 18 of format chunk + 8 of data chunk header = 46.
    EXPECT_EQ(r.json()["dataOffset"], 46);
    EXPECT_EQ(r.json()["dataSize"], 8);
}

TEST(OstrelWavInfo, RejectedHeadersAnswerWithTheParsersMessage) {
    fixtures::WavSpec floatSpec;
    floatSpec.seconds = 0.1;
    floatSpec.codec = "pcm_f32le";
    floatSpec.bitexact = true;
    const auto floatWav = fixtures::makeWav(floatSpec);

    Le listFirst;
    // A complete LIST chunk stands where the format chunk is expected. With the zeros the file has
    // 40 bytes, so it is turned down for the chunk's name and not for being too short.
    listFirst.str("RIFF").u32(100).str("WAVE").str("LIST").u32(4).str("INFO").zeros(16);
    // The "short" file ends after 12 bytes and the one without data after 36, both where another
    // chunk header should follow, so they share one message.
    struct Case {
        const char* name;
        fs::path file;
        const char* message;
    } cases[] = {
        {"float from ffmpeg", floatWav, "unsupported GUID"},  // ffmpeg writes float as extensible
        {"float tag", write("float.wav", fmt(16, 3).str("data").u32(0).b), "unknown format id 3"},
        {"not RIFF", write("rifx.wav", Le().str("RIFX").zeros(40).b), "this is not RIFF header"},
        {"not WAVE", write("avi.wav", Le().str("RIFF").u32(0).str("AVI ").zeros(24).b), "this is not WAVE header"},
        {"fmt not first", write("list.wav", listFirst.b), "this is not format chunk"},
        {"short", write("short.wav", Le().str("RIFF").u32(10).str("WAVE").b), "fread error"},
        {"no data chunk", write("nodata.wav", fmt(16, 1).b), "fread error"},
        {"missing", fixtures::scratchDir("wavinfo-missing") / "none.wav", "cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        const OstrelRun r = runOstrel({"wavinfo", c.file.string()});
        EXPECT_EQ(r.status, 1) << c.name;
        const QJsonObject o = r.json();
        expectKeys(r, o);
        EXPECT_EQ(o["ok"], false) << c.name;
        EXPECT_EQ(o["error"].toString().toStdString(), c.message) << c.name;
        for (const QString& k : kKeys.mid(2)) EXPECT_TRUE(o[k].isNull()) << c.name << " " << k.toStdString();
        // The same message appears twice, bare in the JSON and here with program name and path in
        // front, and nothing else may be printed.
        EXPECT_EQ(r.err, "ostrel: " + c.file.string() + ": " + c.message + "\n") << c.name;
    }
}
