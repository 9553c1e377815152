// A parser for one position line of a camera GPS log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZAVGPSPosition.h"

class GPSDataParser {
  public:
    explicit GPSDataParser(std::string line) : logString(std::move(line)) {}
    virtual ~GPSDataParser() = default;

    // A parser holding the line when it is a fix line ("$GPRMC" or "#QLM"), else null.
    static std::unique_ptr<GPSDataParser> getDataParserFromLog(const std::string& line);

    // The fix of the line, or nothing when the line is malformed.
    virtual std::optional<ZAVGPSPosition> getPosition() const = 0;

    std::string logString;  // one log line
};
