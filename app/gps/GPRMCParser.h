// A fix line in the field order of the NMEA 0183 RMC sentence.
#pragma once

#include "GPSDataParser.h"

class GPRMCParser : public GPSDataParser {
public:
    using GPSDataParser::GPSDataParser;

    // Fields used: 1 time hhmmss, 3/4 latitude ddmm.mmmm and N/S, 5/6 longitude dddmm.mmmm and E/W,
    // 7 speed over ground in knots. Needs at least 9 fields and six time digits; the status, date and
    // checksum are not examined and empty numeric fields read as 0.
    std::optional<ZAVGPSPosition> getPosition() const override;
};
