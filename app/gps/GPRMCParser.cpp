#include "GPRMCParser.h"

#include "ZAVGPSText.h"

// The parsers' one factory lives beside the only kind of fix line there is, so the base need not know it.
std::unique_ptr<GPSDataParser> GPSDataParser::getDataParserFromLog(const std::string& line) {
    if (zavgps::startsWith(line, "$GPRMC") || zavgps::startsWith(line, "#QLM"))
        return std::make_unique<GPRMCParser>(line);
    return nullptr;
}

std::optional<ZAVGPSPosition> GPRMCParser::getPosition() const {
    const auto fields = zavgps::splitFields(logString, ',');
    if (fields.size() < 9) return std::nullopt;
    const std::string_view time = fields[1];
    if (time.size() < 6) return std::nullopt;
    // A time that is not six digits marks a damaged line; taking it as 0 would fake a midnight jump.
    const auto hours = zavgps::digitsValue(time, 0, 2);
    const auto minutes = zavgps::digitsValue(time, 2, 2);
    const auto seconds = zavgps::digitsValue(time, 4, 2);
    if (!hours || !minutes || !seconds) return std::nullopt;
    const std::int64_t timeInSecond = std::int64_t{*hours} * 3600 + *minutes * 60 + *seconds;
    return ZAVGPSPosition::positionFromLatitude(zavgps::leadingDecimal(fields[3]), zavgps::leadingDecimal(fields[5]),
                                                std::string(fields[4]), std::string(fields[6]), timeInSecond,
                                                zavgps::leadingDecimal(fields[7]));
}
