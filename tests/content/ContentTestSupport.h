// Movies and hand-over files shared by the content model and open flow tests.
#pragma once

#include <filesystem>
#include <string>

namespace contenttest {

// A picture-only movie of exactly `seconds` (30 fps), so durations are exact.
std::string movieOfSeconds(double seconds);
// A movie with a creation time tag ("2024-05-01T10:20:30Z"), which ffmpeg also writes into the movie header.
std::string movieTakenAt(const std::string& isoTime);
// The fixture movie re-muxed with common encryption (samples encrypted, no key given when read).
std::string encryptedMovie();
// A file that is not a movie.
std::string notAMovie();
// The first half of a fixture movie: no movie header (ffmpeg writes it last).
std::string truncatedMovie();
// A Matroska movie with a creation time tag: our MP4 reader cannot parse it, FFmpeg can.
std::string matroskaTakenAt(const std::string& isoTime);

}  // namespace contenttest
