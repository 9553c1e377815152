// One camera GPS log file, cut into blocks: one per recording run of the GPS, keyed by the run's start.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class ZAVGPSLog {
  public:
    std::string logPath;
    // "yyyy:MM:dd HH:mm:ss" of the run's start (UTC) → the block: its header line and, each after an LF,
    // every later line up to the next header.
    std::map<std::string, std::string> gpsDataList;

    // Reads the file; nothing when no regular file is at the path or it cannot be read.
    // Lines that are not valid UTF-8 are skipped; lines before the first header are dropped; of two
    // blocks with the same key the later one wins.
    static std::unique_ptr<ZAVGPSLog> logWithGPSLogFile(const std::string& path);

    // The same reading over text already in memory (the file reader and the fuzzer use it).
    static std::map<std::string, std::string> blocksFromText(std::string_view text);

    // The key of a header line ("@Veskgps/…", field 3 starting with YYYYMMDDhhmmss), or nothing when
    // the line has fewer than four "/"-separated fields or field 3 is shorter than 14 characters.
    [[nodiscard]] static std::optional<std::string> parseHeaderString(std::string_view line);

    // The block whose key equals `key` ignoring letter case, or null.
    const std::string* blockForKey(const std::string& key) const;
};
