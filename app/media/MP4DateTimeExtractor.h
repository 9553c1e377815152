// Stamps a movie's date taken: rewrites, in place, the creation-time field of the movie header
// ("mvhd") found by MP4Decoder. Exactly that field changes: 4 bytes in a version-0 header, 8 bytes in
// a version-1 (64-bit) header; the file's length and every other byte stay as they are.
//
// Threading: no state is kept between calls; one call per file at a time.
#pragma once

#include <optional>
#include <string>

class MP4DateTimeExtractor {
  public:
    MP4DateTimeExtractor() = default;

    // `secondsSince1970`: the instant to stamp, seconds since 1970-01-01 00:00:00 UTC (callers that
    // want a wall-clock time shown as is pass that wall-clock time read as UTC); fractions are
    // dropped. True when the new creation time was written and the file closed. False, with the file
    // left byte for byte as it was, when there is no date, the date does not fit the header's field
    // (version 0 holds 1904-01-01 to 2040-02-06), the file cannot be opened for update, the parse fails,
    // or the header cannot be read back.
    // `reason`, when given, receives why a stamp was refused.
    [[nodiscard]] bool setDateTaken(std::optional<double> secondsSince1970, const std::string& path,
                                    std::string* reason = nullptr);
};
