/*
 * Reads and writes PCM WAV files, either whole in memory or as a stream. Both reading paths parse
 * the header first, accept only whole-byte samples of one to four bytes, and cut the sound to
 * whole frames. Both writing paths leave room for a 44-byte header, write the sound behind it,
 * fill in the header once the length is known, and only then give the file its final name.
 * Conversions to 16-bit or float go through one left-aligned 32-bit form, so each source width
 * needs decoding in one place only.
 */
#include "WavFile.h"

#include "app/files/InputFile.h"
#include "app/files/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Places the sample's most significant byte in the top byte of the result, so all widths share one
// full scale. The 16-bit bytes 34 12 become 0x12340000. The shifts work on unsigned values, which
// keeps them well defined when the top bit is set.
std::int32_t sampleAt(const std::uint8_t* p, unsigned bytes) {
    switch (bytes) {
    // Flipping the top bit moves the midpoint 0x80 to zero; 0xFF becomes 0x7F000000 and 0x00 the
    // most negative value.
    case 1: return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] ^ 0x80u) << 24);  // 8-bit WAV is unsigned
    case 2:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1])
                                                                                      << 24);
    case 3:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                         static_cast<std::uint32_t>(p[2]) << 24);
    default:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                         static_cast<std::uint32_t>(p[2]) << 16 |
                                         static_cast<std::uint32_t>(p[3]) << 24);
    }
}

// Every sample widened to a left-aligned 32-bit value.
template <typename Out, typename Convert> std::vector<Out> convertSamples(const WavAudio& audio, Convert convert) {
    const unsigned bytes = audio.format.bitsPerSample / 8u;
    std::vector<Out> out;
    // Other widths give an empty result, since sampleAt() would treat anything beyond three bytes
    // as four.
    if (bytes < 1 || bytes > 4) return out;
    const std::size_t count = static_cast<std::size_t>(audio.frameCount()) * audio.format.channels;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(convert(sampleAt(audio.data.data() + i * bytes, bytes)));
    return out;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::vector<std::int16_t> WavAudio::samples16() const {
    // Keeps the upper 16 bits: 16-bit sources come back exactly, 8-bit ones are scaled up, and
    // wider ones lose their low bits without rounding.
    return convertSamples<std::int16_t>(*this, [](std::int32_t s) { return static_cast<std::int16_t>(s >> 16); });
}

std::vector<float> WavAudio::samplesFloat() const {
    // Dividing by 2^31 maps full scale to -1 through 1, so 0x40000000 becomes 0.5. The division is
    // done in double and narrowed once.
    return convertSamples<float>(*this, [](std::int32_t s) { return static_cast<float>(s / 2147483648.0); });
}

// Fills `out` only on success; on failure it keeps its former content.
bool readWavFile(const std::string& path, WavAudio& out, std::string* error) {
    // Only a regular file: a pipe would block the first read forever.
    std::string why;
    const int fd = InputFile::openRegular(path, &why);
    File file(fd >= 0 ? fdopen(fd, "rb") : nullptr);
    if (!file) {
        // A successful fdopen() hands the descriptor to the stream; after a failed one it still
        // has to be closed here.
        if (fd >= 0) ::close(fd);
        setError(error, "cannot open " + path + ": " + (fd >= 0 ? std::string(std::strerror(errno)) : why));
        return false;
    }
    RiffWaveHeader h;
    std::string failure;
    if (parse_riff_wave_header(file.get(), &h, [&](const std::string& line) { failure = line; }) != 0) {
        setError(error, path + ": " + failure);
        return false;
    }
    const unsigned bytes = h.bitsPerSample / 8u;
    // The block align must match the channels and sample width, for example 4 for 16-bit stereo,
    // because later code steps through the data by these numbers. It is also a divisor below, so
    // it must not be zero.
    if (h.channels == 0 || h.bitsPerSample % 8 != 0 || bytes < 1 || bytes > 4 || h.blockAlign != h.channels * bytes ||
        h.sampleRate == 0) {
        setError(error, path + ": unsupported sample layout (" + std::to_string(h.channels) + " channels, " +
                            std::to_string(h.bitsPerSample) + " bits, block align " + std::to_string(h.blockAlign) +
                            ")");
        return false;
    }

    WavAudio audio;
    audio.format = makeWavFormat(h.channels, h.sampleRate, h.bitsPerSample);
    // Read in pieces rather than trusting the size field with one allocation: a writer that stopped
    // early leaves a size larger than the file.
    std::uint64_t left = h.dataSize;
    std::uint8_t buffer[1 << 16];
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
        const std::size_t got = std::fread(buffer, 1, want, file.get());
        audio.data.insert(audio.data.end(), buffer, buffer + got);
        left -= got;
        // A short read means end of file or an error; the stream's error flag tells them apart
        // after the loop. A file that merely ends early still yields the sound read so far.
        if (got < want) break;
    }
    if (std::ferror(file.get())) {
        setError(error, path + ": read error");
        return false;
    }
    // Drops an incomplete last frame: 10 bytes at 4 bytes per frame become 8.
    audio.data.resize(audio.data.size() - audio.data.size() % h.blockAlign);
    out = std::move(audio);
    return true;
}

// Derives the dependent fields from the basic ones. For 44100 Hz, 16-bit stereo the block align is
// 16 / 8 * 2 = 4 and the byte rate 44100 * 16 / 8 * 2 = 176400.
WAV_HEADER makeWavFormat(std::uint16_t channels, std::uint32_t sampleRateHz, std::uint16_t bitsPerSample,
                         std::uint16_t formatTag) {
    WAV_HEADER f;
    // The length of a plain PCM format chunk, which has no extension.
    f.fmtSize = 16;
    f.formatTag = formatTag;
    f.channels = channels;
    f.sampleRate = sampleRateHz;
    f.bitsPerSample = bitsPerSample;
    f.blockAlign = static_cast<std::uint16_t>(bitsPerSample / 8 * channels);
    f.byteRate = sampleRateHz * bitsPerSample / 8 * channels;
    return f;
}

// Whether `taken` is given decides what happens to an existing file: without it the target is
// replaced, with it the sound goes to a free name, which is reported there.
bool writeWavFile(const std::string& path, const WAV_HEADER& format, const void* bytes, std::size_t byteCount,
                  std::string* error, std::string* taken) {
    // The RIFF size field is 32 bits wide and counts the data plus the 36 header bytes that follow
    // it.
    if (byteCount > 0xFFFFFFFFull - 36) {
        setError(error, path + ": sound too long for a WAV file (4 GiB or more)");
        return false;
    }
    if (format.channels == 0 || format.bitsPerSample == 0 || format.sampleRate == 0) {
        setError(error, path + ": no sample format");
        return false;
    }
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    // A hidden partial in the target's folder, created exclusively, renamed into place once complete.
    std::string why;
    auto out = OutputFile::create(ec ? path : absolute, &why);
    if (!out) {
        setError(error, "cannot write " + path + ": " + why);
        return false;
    }
    // The stream gets a duplicate descriptor, so closing it leaves the one `out` owns open for the
    // commit.
    File file(fdopen(::fcntl(out->fd(), F_DUPFD_CLOEXEC, 0), "wb"));
    if (!file) {
        setError(error, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    // Leaves the first 44 bytes free for the header, which is written only after the sound has
    // gone out in full.
    bool ok = std::fseek(file.get(), 44, SEEK_SET) == 0;
    ok = ok && (byteCount == 0 || std::fwrite(bytes, 1, byteCount, file.get()) == byteCount);
    if (ok) {
        // The cast to a signed size keeps the same 32 bits: 3000000000 bytes are passed as
        // -1294967296.
        WriteWaveHeader(format.channels, static_cast<std::int32_t>(format.sampleRate), format.bitsPerSample,
                        format.formatTag, static_cast<std::int32_t>(static_cast<std::uint32_t>(byteCount)), file.get());
    }
    // The header writer does not report; the flush and the stream's error flag do.
    ok = ok && std::fflush(file.get()) == 0 && !std::ferror(file.get());
    // Saved before fclose(), which may overwrite errno.
    const int code = errno;
    // Closing can still report a write failure, so its result counts. release() keeps the deleter
    // from closing the stream a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed) {
        setError(error, "cannot write " + path + ": " + std::strerror(ok ? errno : code));
        return false;
    }
    // Reached only with a complete, closed file; a failure before this leaves the target's name
    // untouched.
    if (!(taken ? out->commitUnique(&why) : out->commitReplacing(&why))) {
        setError(error, "cannot write " + path + ": " + why);
        return false;
    }
    if (taken) *taken = out->finalPath();
    return true;
}

bool writeWavFile(const std::string& path, std::uint16_t channels, std::uint32_t sampleRateHz,
                  const std::vector<std::int16_t>& samples, std::string* error) {
    // The file is little-endian; build the bytes explicitly rather than assume the host order.
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The unsigned copy makes splitting negative samples simple: -2 is 0xFFFE and is stored as
        // FE FF.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // No `taken` is passed, so an existing file at the path is replaced.
    return writeWavFile(path, makeWavFormat(channels, sampleRateHz, 16), bytes.data(), bytes.size(), error);
}

WavFileReader::~WavFileReader() {
    if (file_) std::fclose(file_);
}

// May be called again on the same reader; the previous file is closed first.
bool WavFileReader::open(const std::string& path, std::string* error) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Regular files only: a pipe named like a WAV would block the read forever.
    std::string why;
    const int fd = InputFile::openRegular(path, &why);
    if (fd >= 0) file_ = fdopen(fd, "rb");
    if (!file_) {
        if (fd >= 0) ::close(fd);
        setError(error, "cannot open " + path + ": " + (why.empty() ? std::strerror(errno) : why));
        return false;
    }
    RiffWaveHeader h;
    std::string failure;
    if (parse_riff_wave_header(file_, &h, [&](const std::string& line) { failure = line; }) != 0) {
        setError(error, path + ": " + failure);
        return false;
    }
    const unsigned bytes = h.bitsPerSample / 8u;
    if (h.channels == 0 || h.bitsPerSample % 8 != 0 || bytes < 1 || bytes > 4 || h.blockAlign != h.channels * bytes ||
        h.sampleRate == 0) {
        setError(error, path + ": unsupported sample layout (" + std::to_string(h.channels) + " channels, " +
                            std::to_string(h.bitsPerSample) + " bits, block align " + std::to_string(h.blockAlign) +
                            ")");
        return false;
    }
    format_ = makeWavFormat(h.channels, h.sampleRate, h.bitsPerSample);
    // Rounded down to whole frames, so the count left in read() stays a multiple of the block
    // align.
    dataBytes_ = h.dataSize - h.dataSize % h.blockAlign;
    readBytes_ = 0;
    return true;
}

// Returns the number of frames read, 0 at the end of the sound, and -1 on a read error or when
// nothing is open. `dst` must have room for maxFrames times the block align.
std::int64_t WavFileReader::read(void* dst, std::size_t maxFrames) {
    if (!file_ || !format_.blockAlign) return -1;
    const std::uint64_t left = dataBytes_ - readBytes_;
    // Never asks for more than the data chunk holds, so chunks that follow the sound are not read
    // as samples.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{maxFrames} * format_.blockAlign));
    if (want == 0) return 0;
    std::size_t got = std::fread(dst, 1, want, file_);
    if (got < want && std::ferror(file_)) return -1;
    // A file cut off inside a frame gives only the whole frames before it. Shrinking the total
    // below makes the next call return 0.
    got -= got % format_.blockAlign;
    if (got < want) dataBytes_ = readBytes_ + got;  // the file ends early: that is the end of the sound
    readBytes_ += got;
    return static_cast<std::int64_t>(got / format_.blockAlign);
}

WavFileWriter::~WavFileWriter() { discard(); }

// Safe to call at any stage, also twice. It is the shared way out for the destructor, a reopening
// and failed writes.
void WavFileWriter::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    output_.reset();  // removes the partial
}

bool WavFileWriter::open(const std::string& path, const WAV_HEADER& format, std::string* error) {
    // An unfinished earlier sound is dropped, and its partial with it.
    discard();
    if (format.channels == 0 || format.bitsPerSample == 0 || format.sampleRate == 0) {
        setError(error, path + ": no sample format");
        return false;
    }
    // A partial of our own beside the target, created exclusively; named only by finish().
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    std::string why;
    output_ = OutputFile::create(ec ? path : absolute, &why, 0666);
    // The stream works on a duplicate because output_ keeps its own descriptor for the commit in
    // finish().
    const int copy = output_ ? ::fcntl(output_->fd(), F_DUPFD_CLOEXEC, 0) : -1;
    file_ = copy >= 0 ? fdopen(copy, "wb") : nullptr;
    if (!file_) {
        // The duplicate belongs to nobody else until fdopen() succeeds.
        if (copy >= 0) ::close(copy);
        output_.reset();
        setError(error, "cannot write " + path + ": " + (why.empty() ? std::strerror(errno) : why));
        return false;
    }
    path_ = path;
    format_ = format;
    dataBytes_ = 0;
    // The header's place is skipped now, as the length is not known before finish().
    if (std::fseek(file_, 44, SEEK_SET) != 0) {
        discard();
        setError(error, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// Appends raw sample bytes, which must already be little-endian and in the format given to open().
// A failure here gives up the whole file, so later calls to write() or finish() report "not open".
bool WavFileWriter::write(const void* bytes, std::size_t byteCount, std::string* error) {
    if (!file_) {
        setError(error, "cannot write " + path_ + ": not open");
        return false;
    }
    // Checked against the running total before anything is written, so the final size still fits
    // the 32-bit header fields.
    if (dataBytes_ + byteCount > 0xFFFFFFFFull - 36) {
        setError(error, path_ + ": sound too long for a WAV file (4 GiB or more)");
        discard();
        return false;
    }
    if (byteCount > 0 && std::fwrite(bytes, 1, byteCount, file_) != byteCount) {
        setError(error, "cannot write " + path_ + ": " + std::strerror(errno));
        discard();
        return false;
    }
    dataBytes_ += byteCount;
    return true;
}

// Completes the file in a fixed order: header, flush, sync to disk, close, then the name. The
// final name therefore appears only on a file whose bytes have been handed to the disk.
bool WavFileWriter::finish(std::string* error, std::string* taken) {
    if (!file_) {
        setError(error, "cannot write " + path_ + ": not open");
        return false;
    }
    WriteWaveHeader(format_.channels, static_cast<std::int32_t>(format_.sampleRate), format_.bitsPerSample,
                    format_.formatTag, static_cast<std::int32_t>(static_cast<std::uint32_t>(dataBytes_)), file_);
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(fileno(file_)) == 0;
    const int code = errno;
    // fclose() stands first in the condition so that the stream is closed even after an earlier
    // failure.
    ok = std::fclose(file_) == 0 && ok;
    // Cleared at once, or discard() would close the stream again.
    file_ = nullptr;
    std::string why = ok ? std::string() : std::strerror(code);
    // The name is taken only now, and never over an existing file: the next free one then.
    if (ok) ok = output_->commitUnique(&why);
    if (!ok) {
        setError(error, "cannot write " + path_ + ": " + why);
        discard();
        return false;
    }
    // The name may differ from the requested path when that was already taken, and it has to be
    // read before output_ is let go.
    if (taken) *taken = output_->finalPath();
    output_.reset();
    return true;
}
