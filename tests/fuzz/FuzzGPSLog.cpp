// A camera GPS log of any bytes: cut into blocks, each block turned into a position list, and every
// line tried as a fix. Nothing may crash, and what is kept must be finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <QDateTime>
#include <QTimeZone>

#include "app/gps/GPSDataParser.h"
#include "app/gps/ZAVGPSContentParser.h"
#include "app/gps/ZAVGPSLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, block] : ZAVGPSLog::blocksFromText(text)) {
        QDateTime displayDate(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
        const auto list = ZAVGPSContentParser::getGPSContentParser().gpsPositionListFromContentLog(block, 0.f, 86400.f,
                                                                                                   0, displayDate);
        if (!list) continue;
        for (const auto& p : *list) {
            if (!std::isfinite(p.latitude) || !std::isfinite(p.longtitude) || !std::isfinite(p.meterKnot)) std::abort();
        }
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (auto parser = GPSDataParser::getDataParserFromLog(line)) (void)parser->getPosition();
        (void)ZAVGPSLog::parseHeaderString(line);
    }
    return 0;
}
