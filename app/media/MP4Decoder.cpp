#include "MP4Decoder.h"

#include "app/files/InputFile.h"
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kMdat = fourcc("mdat");
constexpr std::uint32_t kFtyp = fourcc("ftyp");
constexpr std::uint32_t kMvhd = fourcc("mvhd");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kTkhd = fourcc("tkhd");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kMdhd = fourcc("mdhd");
constexpr std::uint32_t kHdlr = fourcc("hdlr");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kStts = fourcc("stts");
constexpr std::uint32_t kStsd = fourcc("stsd");
constexpr std::uint32_t kUuid = fourcc("uuid");
constexpr std::uint32_t kMtdt = fourcc("MTDT");
constexpr std::uint32_t kSoun = fourcc("soun");
constexpr std::uint32_t kVide = fourcc("vide");

// The camera's metadata entry that carries the recording time zone.
constexpr std::uint32_t kTimeZoneEntryType = 11;
constexpr std::size_t kTrackHeaderBytes = 84;
constexpr std::size_t kMediaHeaderBytes = 24;
// The widest movie header we decode (version 1 up to the end of its reserved bytes).
constexpr std::size_t kMovieHeaderReadBytes = 48;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
std::uint64_t be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4); }

// a + b, or all ones when that does not fit.
std::uint64_t addClamped(std::uint64_t a, std::uint64_t b) {
    return b > MP4Decoder::kUnknownPosition - a ? MP4Decoder::kUnknownPosition : a + b;
}

}  // namespace

MP4Decoder::MP4Decoder() = default;

MP4Decoder::MP4Decoder(const std::string& path) { open(path); }

MP4Decoder::~MP4Decoder() { close(); }

void MP4Decoder::open(const std::string& path) {
    close();
    path_ = path;
    // Only a regular file: a pipe named like a movie would block the first read forever.
    const int fd = InputFile::openRegular(path);
    file_ = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file_ && fd >= 0) ::close(fd);
    if (!file_ && diagnostics_) std::fprintf(diagnostics_, "Cannot open movie: %s\n", path.c_str());
}

void MP4Decoder::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void MP4Decoder::diagnose(const char* text) const {
    if (diagnostics_) std::fprintf(diagnostics_, "%s\n", text);
}

bool MP4Decoder::budgetSpent() const { return stopwatch_.elapsedMilliseconds() >= kParseBudgetMilliseconds; }

bool MP4Decoder::seekTo(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(LONG_MAX)) return false;
    return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool MP4Decoder::findNextAtom(Atom& atom) {
    long here = std::ftell(file_);
    std::uint8_t header[8];
    if (here < 0 || std::fread(header, 1, sizeof header, file_) != sizeof header) return false;
    atom.position = static_cast<std::uint64_t>(here);
    atom.size = be32(header);
    atom.type = be32(header + 4);
    atom.size64 = atom.size;
    atom.headerSize = 8;
    if (atom.size == 1) {
        std::uint8_t large[8];
        // Without its large size the header still counts (with size 1); the walks then stop at it.
        if (std::fread(large, 1, sizeof large, file_) == sizeof large) {
            atom.size64 = be64(large);
            atom.size = static_cast<std::uint32_t>(atom.size64);
            atom.headerSize = 16;
        }
    }
    return true;
}

bool MP4Decoder::runsPastEndOfFile(const Atom& atom) const {
    struct stat st;
    if (::fstat(fileno(file_), &st) != 0 || st.st_size < 0) return false;
    return addClamped(atom.position, atom.size64) > static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t MP4Decoder::endOf(const Atom& atom, std::uint64_t parentEnd) {
    std::uint64_t end = atom.size64 == 0 ? kUnknownPosition : addClamped(atom.position, atom.size64);
    return std::min(end, parentEnd);
}

// Reads `length` bytes at `offset` into the atom's payload; false when they are not all inside the
// atom or not all in the file.
bool MP4Decoder::readPayload(const Atom& atom, std::uint64_t offset, void* buffer, std::size_t length) {
    std::uint64_t payloadStart = atom.position + atom.headerSize;
    if (atom.size64 != 0) {
        std::uint64_t payloadLength = atom.size64 - atom.headerSize;  // size64 >= headerSize, checked by the walks
        if (offset > payloadLength || length > payloadLength - offset) return false;
    }
    if (!seekTo(addClamped(payloadStart, offset))) return false;
    return std::fread(buffer, 1, length, file_) == length;
}

// Reads child headers from `first` on until `end`, handing each to `visit` (false stops the walk).
MP4Decoder::WalkEnd MP4Decoder::walkChildren(std::uint64_t first, std::uint64_t end, const Visit& visit) {
    std::uint64_t next = first;
    // Fewer than 8 bytes left cannot hold another header: the children cover the payload.
    while (next < end && end - next >= 8) {
        if (budgetSpent()) return WalkEnd::Budget;
        Atom child;
        if (!seekTo(next) || !findNextAtom(child)) return WalkEnd::Unreadable;
        if (child.size64 == 0) return WalkEnd::ZeroSize;
        // A size smaller than the header itself would never move the walk forward.
        if (child.size64 < child.headerSize) return WalkEnd::Malformed;
        if (!visit(child)) return WalkEnd::Stopped;
        next = addClamped(child.position, child.size64);
    }
    return WalkEnd::Covered;
}

bool MP4Decoder::ParseMovie(const std::string& path) {
    if (!path.empty()) open(path);
    if (!file_) return false;
    stopwatch_.reset();

    while (!std::feof(file_) && !budgetSpent()) {
        Atom atom;
        if (!findNextAtom(atom)) break;
        if (atom.type == kMoov) {
            movieFound_ = 1;
            movieAtomPosition_ = atom.position;
            parse_moov(atom);
            // A movie atom that runs past the end of the file was cut short: what it says cannot be trusted.
            if (atom.size64 != 0 && runsPastEndOfFile(atom)) movieHeader_.reset();
            break;
        }
        if (atom.type == kMdat) mediaDataBeforeMovie_ = movieFound_ ? 0 : 1;
        if (atom.type == kFtyp) {
            std::uint8_t brand[4];
            if (std::fread(brand, 1, sizeof brand, file_) == sizeof brand) majorBrand_ = be32(brand);
        }
        // A size of 0 means "to the end of the file", whatever the atom: nothing follows it. (Reading on
        // right after its header would crawl through a zero-filled file 8 bytes at a time.)
        if (atom.size64 == 0) break;
        if (atom.size64 < atom.headerSize) break;  // cannot move forward: damaged
        if (!seekTo(addClamped(atom.position, atom.size64))) break;
    }
    return movieHeader_ != nullptr;
}

void MP4Decoder::parse_moov(const Atom& moov) {
    const std::uint64_t end = endOf(moov, kUnknownPosition);
    WalkEnd how = walkChildren(moov.position + moov.headerSize, end, [&](const Atom& child) {
        if (child.type == kMvhd) return parse_mvhd(child);
        if (child.type == kTrak) {
            Mp4Track track;
            if (!parse_trak(child, end, track)) return false;
            tracks_.push_back(std::move(track));
            return true;
        }
        if (child.type == kUuid) return parse_uuid(child, end);
        return true;
    });
    if (how == WalkEnd::Unreadable) diagnose("Error");
}

bool MP4Decoder::parse_mvhd(const Atom& mvhd) {
    movieHeaderPosition_ = mvhd.position + mvhd.headerSize;
    std::uint8_t b[kMovieHeaderReadBytes] = {};
    std::uint64_t payload = mvhd.size64 - mvhd.headerSize;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(payload, sizeof b));
    std::size_t got = 0;
    if (want > 0 && seekTo(movieHeaderPosition_)) got = std::fread(b, 1, want, file_);

    // The fields up to the volume must be there: 26 bytes in version 0, 38 in version 1; and a header cut short
    // by the end of the file (a read that stops early, an atom that claims more than the file holds) fails.
    const bool version1 = got > 0 && b[0] == 1;
    if (got < (version1 ? 38u : 26u) || got < want || runsPastEndOfFile(mvhd)) {
        movieHeader_.reset();
        return false;
    }
    if (!movieHeader_) movieHeader_ = std::make_unique<MovieHeaderBlock>();
    MovieHeaderBlock& h = *movieHeader_;
    h.version = b[0];
    h.flags = be32(b) & 0xFFFFFFu;
    if (version1) {
        h.creationTime = be64(b + 4);
        h.modificationTime = be64(b + 12);
        h.timeScale = be32(b + 20);
        h.duration = be64(b + 24);
        h.rate = be32(b + 32);
        h.volume = be16(b + 36);
    } else {
        h.creationTime = be32(b + 4);
        h.modificationTime = be32(b + 8);
        h.timeScale = be32(b + 12);
        h.duration = be32(b + 16);
        h.rate = be32(b + 20);
        h.volume = be16(b + 24);
    }
    return true;
}

bool MP4Decoder::parse_trak(const Atom& trak, std::uint64_t parentEnd, Mp4Track& track) {
    const std::uint64_t end = endOf(trak, parentEnd);
    bool ok = true;
    walkChildren(trak.position + trak.headerSize, end, [&](const Atom& child) {
        if (child.type == kTkhd) {
            std::uint8_t b[kTrackHeaderBytes];
            if (!readPayload(child, 0, b, sizeof b)) {
                diagnose("can't get tkhd");
                ok = false;
                return false;
            }
            Mp4TrackHeader& h = track.trackHeader;
            h.trackId = be32(b + 12);
            h.duration = be32(b + 20);
            for (int i = 0; i < 9; ++i) h.matrix[i] = static_cast<std::int32_t>(be32(b + 40 + 4 * i));
            h.width = be32(b + 76) >> 16;
            h.height = be32(b + 80) >> 16;
        } else if (child.type == kMdia) {
            if (!parse_mdia(child, end, track)) {
                ok = false;
                return false;
            }
        }
        return true;
    });
    return ok;
}

bool MP4Decoder::parse_mdia(const Atom& mdia, std::uint64_t parentEnd, Mp4Track& track) {
    const std::uint64_t end = endOf(mdia, parentEnd);
    bool handlerOk = false, mediaHeaderOk = false, mediaInfoOk = false;
    walkChildren(mdia.position + mdia.headerSize, end, [&](const Atom& child) {
        if (child.type == kHdlr) {
            std::uint8_t type[4];
            // Version, flags and the pre-defined word come first.
            handlerOk = readPayload(child, 8, type, sizeof type);
            if (handlerOk) {
                std::uint32_t t = be32(type);
                if (t == kSoun) track.handler = Mp4Track::Sound;
                if (t == kVide) track.handler = Mp4Track::Video;
            }
        } else if (child.type == kMdhd) {
            std::uint8_t b[kMediaHeaderBytes];
            mediaHeaderOk = readPayload(child, 0, b, sizeof b);
            if (mediaHeaderOk) {
                track.mediaHeader.creationTime = be32(b + 4);
                track.mediaHeader.modificationTime = be32(b + 8);
                track.mediaHeader.timeScale = be32(b + 12);
                track.mediaHeader.duration = be32(b + 16);
            }
        } else if (child.type == kMinf) {
            mediaInfoOk = parse_minf(child, end, track);
        }
        return true;
    });
    return (mediaInfoOk && handlerOk) ? true : mediaHeaderOk;
}

bool MP4Decoder::parse_minf(const Atom& minf, std::uint64_t parentEnd, Mp4Track& track) {
    const std::uint64_t end = endOf(minf, parentEnd);
    bool result = false;
    walkChildren(minf.position + minf.headerSize, end, [&](const Atom& child) {
        if (child.type != kStbl) return true;
        result = parse_stbl(child, end, track);
        return false;
    });
    return result;
}

bool MP4Decoder::parse_stbl(const Atom& stbl, std::uint64_t parentEnd, Mp4Track& track) {
    const std::uint64_t end = endOf(stbl, parentEnd);
    bool found = false;
    walkChildren(stbl.position + stbl.headerSize, end, [&](const Atom& child) {
        if (child.type == kStsd) {
            // Version and flags, entry count, then the first entry's size and its format: the codec.
            std::uint8_t b[16];
            if (readPayload(child, 0, b, sizeof b)) track.codec = be32(b + 12);
            return !found;
        }
        if (child.type != kStts) return true;
        parse_stts(child, track);
        found = true;
        // The sample description comes first in every file seen; one that follows is still read.
        return track.codec == 0;
    });
    return found;
}

void MP4Decoder::parse_stts(const Atom& stts, Mp4Track& track) {
    std::uint8_t b[8];
    if (!readPayload(stts, 0, b, sizeof b)) return;  // version and flags, entry count
    // The count is only believed as far as the atom holds entries, and reading stops at the end of the
    // file: a damaged count must neither allocate nor loop for entries that are not there.
    const std::uint64_t room = (stts.size64 - stts.headerSize - 8) / 8;
    const std::uint64_t count = std::min<std::uint64_t>(be32(b + 4), room);
    for (std::uint64_t i = 0; i < count; ++i) {
        if ((i & 0xFFFFu) == 0xFFFFu && budgetSpent()) return;
        if (std::fread(b, 1, sizeof b, file_) != sizeof b) return;
        track.timeToSample.push_back({be32(b), be32(b + 4)});
    }
}

bool MP4Decoder::parse_uuid(const Atom& uuid, std::uint64_t parentEnd) {
    std::uint8_t extendedType[16];
    if (!readPayload(uuid, 0, extendedType, sizeof extendedType)) return false;
    const std::uint64_t end = endOf(uuid, parentEnd);
    bool accepted = false;
    WalkEnd how = walkChildren(uuid.position + uuid.headerSize + sizeof extendedType, end, [&](const Atom& child) {
        if (child.type != kMtdt) return true;
        accepted = parse_meta(child);
        return !accepted;
    });
    if (how == WalkEnd::Unreadable) diagnose("Error");
    return accepted;
}

// The camera's table: a 16-bit entry count, then entries of a 16-bit value, a 32-bit type and two
// 16-bit values; an entry of type 11 is followed by the time zone in signed minutes. True once an
// entry ends the search (the time zone, or a table cut short).
bool MP4Decoder::parse_meta(const Atom& mtdt) {
    std::uint8_t b[10];
    if (!readPayload(mtdt, 0, b, 2)) return false;
    const std::uint16_t count = be16(b);
    std::uint64_t offset = 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!readPayload(mtdt, offset, b, sizeof b)) return true;
        offset += sizeof b;
        if (be32(b + 2) != kTimeZoneEntryType) continue;
        std::uint8_t zone[2];
        if (!readPayload(mtdt, offset, zone, sizeof zone)) return true;
        timeZone_ = static_cast<std::int16_t>(be16(zone));
        timeZoneUnknown_ = 0;
        timeZonePosition_ = mtdt.position + mtdt.headerSize + offset;
        return true;
    }
    return false;
}

bool MP4Decoder::TimeIntervalSince1970(double* secondsSince1970) const {
    if (!secondsSince1970 || !movieHeader_ || movieHeader_->creationTime < kSecondsFrom1904To1970) return false;
    *secondsSince1970 = static_cast<double>(movieHeader_->creationTime - kSecondsFrom1904To1970);
    return true;
}
