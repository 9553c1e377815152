/*
 * Picks a parser by the line's opening characters alone; damaged fields come to light later, in
 * getPosition.
 */
#include "GPSDataParser.h"

#include "GPRMCParser.h"
#include "ZAVGPSText.h"

std::unique_ptr<GPSDataParser> GPSDataParser::getDataParserFromLog(const std::string& line) {
    if (zavgps::startsWith(line, "$GPRMC") || zavgps::startsWith(line, "#QLM"))
        return std::make_unique<GPRMCParser>(line);
    return nullptr;
}
