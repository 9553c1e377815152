// A small reader of the MP4 / QuickTime atom structure. Without decoding any media it pulls out the
// movie header's creation time, the camera's recording time zone (from the "MTDT" table inside a
// "uuid" atom), the file positions of both (for in-place stamping), the "ftyp" major brand and a
// summary of each track.
//
// Reading: plain buffered stdio, big-endian values converted one by one. Media data is skipped by
// seeking, so a multi-gigabyte movie costs a handful of reads. Every read is bounded by the size of the
// atom it belongs to and by the end of the file, and every walk stops after 300000 ms, so damaged or
// hostile files end the parse instead of hanging it.
//
// Diagnostics ("Cannot open movie: <path>", "Error", "can't get tkhd") go to standard output unless
// setDiagnostics() names another stream.
//
// Threading: one object belongs to one thread at a time; separate objects are independent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TimeCounter.h"

// One atom header as read from the file.
struct Atom {
    std::uint32_t type = 0;        // four characters, big-endian packed ('m' << 24 | 'o' << 16 ...)
    std::uint32_t size = 0;        // the 32-bit size field, or the low 32 bits of the large size
    std::uint64_t size64 = 0;      // the whole atom's size in bytes; 0 = runs to the end of the file
    std::uint64_t position = 0;    // file position of the atom's first byte
    std::uint32_t headerSize = 8;  // 8, or 16 with a large size
};

// One "stts" entry.
struct timeToSampleTable {
    std::uint32_t sampleCount = 0;
    std::uint32_t sampleDelta = 0;  // in the media time scale
};

// The fields of a track header ("tkhd", version-0 layout), in host order.
struct Mp4TrackHeader {
    std::uint32_t trackId = 0;
    std::uint32_t duration = 0;   // in the movie time scale
    std::int32_t matrix[9] = {};  // the 3x3 display matrix as stored (16.16 and 2.30 fixed point), file order
    std::uint32_t width = 0;      // integer part of the 16.16 value
    std::uint32_t height = 0;     // integer part of the 16.16 value
};

// The fields of a media header ("mdhd", version-0 layout), in host order.
struct Mp4MediaHeader {
    std::uint32_t creationTime = 0;  // seconds since 1904
    std::uint32_t modificationTime = 0;
    std::uint32_t timeScale = 0;  // units per second
    std::uint32_t duration = 0;   // in timeScale units
};

struct Mp4Track {
    enum Handler : std::uint8_t { Unknown = 0, Sound = 1, Video = 2 };
    std::uint8_t handler = Unknown;
    Mp4TrackHeader trackHeader;
    Mp4MediaHeader mediaHeader;
    std::vector<timeToSampleTable> timeToSample;
    std::uint32_t codec = 0;  // the first sample description's format ('avc1', 'mp4a', …); 0 when none
};

// The movie header ("mvhd"). Version 1 stores 64-bit times; every other version is read with the
// version-0 layout. Both keep the creation time at payload offset 4, 4 bytes wide (version 0) or 8
// bytes wide (version 1).
struct MovieHeaderBlock {
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
    std::uint64_t creationTime = 0;  // seconds since 1904-01-01 00:00:00 UTC
    std::uint64_t modificationTime = 0;
    std::uint32_t timeScale = 0;  // units per second
    std::uint64_t duration = 0;   // in timeScale units
    std::uint32_t rate = 0;       // 16.16 fixed point
    std::uint16_t volume = 0;     // 8.8 fixed point

    // Width in bytes of the creation-time field that starts at payload offset 4.
    unsigned creationTimeBytes() const { return version == 1 ? 8u : 4u; }
};

class MP4Decoder {
  public:
    // Positions that are not known yet hold this value (all ones).
    static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};
    // Seconds from 1904-01-01 to 1970-01-01.
    static constexpr std::uint64_t kSecondsFrom1904To1970 = 2082844800;
    // Wall-clock budget of one parse.
    static constexpr std::int64_t kParseBudgetMilliseconds = 300000;

    MP4Decoder();                                  // no file, empty path
    explicit MP4Decoder(const std::string& path);  // opens the file for reading
    ~MP4Decoder();
    MP4Decoder(const MP4Decoder&) = delete;
    MP4Decoder& operator=(const MP4Decoder&) = delete;

    // With a non-empty path: closes any open file and opens that one. With an empty path: reads from
    // the file already open, from its current position. True when the movie header was read.
    [[nodiscard]] bool ParseMovie(const std::string& path = std::string());

    // Seconds since 1970 of the movie header's creation time. False without an out argument, without
    // a movie header, or for creation times before 1970.
    [[nodiscard]] bool TimeIntervalSince1970(double* secondsSince1970) const;

    // Where the diagnostic lines go; nullptr silences them. Standard output by default.
    void setDiagnostics(std::FILE* stream) { diagnostics_ = stream; }

    const std::string& path() const { return path_; }
    bool isOpen() const { return file_ != nullptr; }
    // The movie header, or nullptr: its presence means that the parse succeeded.
    const MovieHeaderBlock* movieHeader() const { return movieHeader_.get(); }
    bool timeZoneUnknown() const { return timeZoneUnknown_ != 0; }
    std::int16_t timeZone() const { return timeZone_; }  // minutes east of UTC
    bool mediaDataBeforeMovie() const { return mediaDataBeforeMovie_ != 0; }
    bool movieFound() const { return movieFound_ != 0; }
    const std::vector<Mp4Track>& tracks() const { return tracks_; }
    std::uint64_t movieAtomPosition() const { return movieAtomPosition_; }      // first byte of "moov"
    std::uint64_t movieHeaderPosition() const { return movieHeaderPosition_; }  // first payload byte of "mvhd"
    std::uint64_t timeZonePosition() const { return timeZonePosition_; }        // the 2-byte time-zone value
    std::uint32_t majorBrand() const { return majorBrand_; }                    // 0 until read

  private:
    enum class WalkEnd { Covered, Unreadable, ZeroSize, Malformed, Budget, Stopped };
    using Visit = std::function<bool(const Atom&)>;

    void open(const std::string& path);
    void close();
    void diagnose(const char* text) const;
    bool budgetSpent() const;
    [[nodiscard]] bool seekTo(std::uint64_t position);
    [[nodiscard]] bool findNextAtom(Atom& atom);
    [[nodiscard]] bool readPayload(const Atom& atom, std::uint64_t offset, void* buffer, std::size_t length);
    WalkEnd walkChildren(std::uint64_t first, std::uint64_t end, const Visit& visit);
    static std::uint64_t endOf(const Atom& atom, std::uint64_t parentEnd);
    // Whether the atom claims more bytes than the file holds from its position on.
    bool runsPastEndOfFile(const Atom& atom) const;

    void parse_moov(const Atom& moov);
    [[nodiscard]] bool parse_mvhd(const Atom& mvhd);
    [[nodiscard]] bool parse_trak(const Atom& trak, std::uint64_t parentEnd, Mp4Track& track);
    [[nodiscard]] bool parse_mdia(const Atom& mdia, std::uint64_t parentEnd, Mp4Track& track);
    [[nodiscard]] bool parse_minf(const Atom& minf, std::uint64_t parentEnd, Mp4Track& track);
    [[nodiscard]] bool parse_stbl(const Atom& stbl, std::uint64_t parentEnd, Mp4Track& track);
    void parse_stts(const Atom& stts, Mp4Track& track);
    [[nodiscard]] bool parse_uuid(const Atom& uuid, std::uint64_t parentEnd);
    [[nodiscard]] bool parse_meta(const Atom& mtdt);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<MovieHeaderBlock> movieHeader_;
    std::uint8_t timeZoneUnknown_ = 1;
    std::int16_t timeZone_ = 0;
    std::uint8_t mediaDataBeforeMovie_ = 0;
    std::uint8_t movieFound_ = 0;
    std::vector<Mp4Track> tracks_;
    std::uint64_t movieAtomPosition_ = kUnknownPosition;
    std::uint64_t movieHeaderPosition_ = kUnknownPosition;
    std::uint64_t timeZonePosition_ = kUnknownPosition;
    std::uint32_t majorBrand_ = 0;
    TimeCounter stopwatch_;
    std::FILE* diagnostics_ = stdout;
};
