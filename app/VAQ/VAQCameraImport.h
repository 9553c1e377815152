// The host's import of a camera card on Linux: copies the card's movies and GPS logs into a folder,
// keeping their times, and writes that folder's table entries the way the host's photo manager does
// after its own import. Without it a plain copy of the card loses every GPS overlay, since the table's
// GPS mark is what makes a movie's log count and no copy carries the table along.
//
// Threading: importCard runs on the caller's thread and calls `progress` there; it uses the process-wide
// table cache, which is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct VAQImportedMovie {
    std::string movie;               // the copy in the destination
    std::optional<std::string> log;  // the copy of its GPS log, when it has one
    bool hasGPS = false;             // the table now marks its GPS track
};

struct VAQSkippedFile {
    std::string path;  // in the source
    std::string why;
};

struct VAQImportResult {
    std::vector<VAQImportedMovie> imported;
    std::vector<VAQSkippedFile> skipped;
    bool cancelled = false;
    std::optional<std::string> error;  // what stopped the whole import, when something did
};

class VAQCameraImport {
  public:
    // Fraction of the bytes to copy done so far; answering false cancels the import (the file being
    // copied is removed, the files already in place stay, with their table entries).
    using Progress = std::function<bool(double fraction)>;

    // Copies every movie (".MP4"/".MOV", any letter case) found in `source` or its sub-folders, and
    // every ".LOG" file beside them, into `destination` (created when missing). A file whose name is
    // already taken in the destination by a different file is skipped, never replaced; the same file
    // imported again is kept and counted as imported. A movie gets the table's GPS mark when one of the
    // logs of its folder holds the block recorded with it.
    [[nodiscard]] static VAQImportResult importCard(const std::string& source, const std::string& destination,
                                                    const Progress& progress = {});

    // The GPS log that holds the block recorded with the movie: the log named like the movie, else the
    // first log of its folder (in name order) that holds the movie's block. Nothing when no log holds
    // it or the movie's recording date cannot be read.
    [[nodiscard]] static std::optional<std::string> logHoldingMovieBlock(const std::string& moviePath);
};
