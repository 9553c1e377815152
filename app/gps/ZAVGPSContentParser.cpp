/*
 * Walks the log block once, line by line, keeping the two clock readings of the latest usable
 * option line and applying their difference to the fixes that follow it. A fix line goes through
 * the factory in GPSDataParser to a parser and from there to a position; a line that fails either
 * step is passed over. The clock correction comes before the window test, so the window is judged
 * on the camera clock. A second loop then raises times that fall back.
 */
#include "ZAVGPSContentParser.h"

#include <QTimeZone>

#include "GPSDataParser.h"
#include "ZAVGPSText.h"

ZAVGPSContentParser& ZAVGPSContentParser::getGPSContentParser() {
    static ZAVGPSContentParser parser;
    return parser;
}

namespace {
struct ClockOption {
    std::int64_t cameraSecondsOfDay;  // A
    std::int64_t gpsSecondsOfDay;     // B
    QDateTime gpsInstant;             // TB read as UTC
};

// An option line: fields 2 (camera clock) and 3 (GPS time) start with YYYYMMDDhhmmss.
std::optional<ClockOption> parseOptionLine(std::string_view line) {
    const auto fields = zavgps::splitFields(line, '/');
    if (fields.size() < 4 || fields[2].size() < 14 || fields[3].size() < 14) return std::nullopt;
    const auto a = zavgps::stampSecondsOfDay(fields[2]);
    const auto b = zavgps::stampSecondsOfDay(fields[3]);
    if (!a || !b) return std::nullopt;
    const std::string_view tb = fields[3];
    const QDate date(*zavgps::digitsValue(tb, 0, 4), *zavgps::digitsValue(tb, 4, 2), *zavgps::digitsValue(tb, 6, 2));
    const QTime time(*zavgps::digitsValue(tb, 8, 2), *zavgps::digitsValue(tb, 10, 2), *zavgps::digitsValue(tb, 12, 2));
    // A stamp that names no real instant cannot give a display date; such a line is ignored.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return ClockOption{*a, *b, QDateTime(date, time, QTimeZone::utc())};
}
}  // namespace

std::optional<ZAVGPSPositionList>
ZAVGPSContentParser::gpsPositionListFromContentLog(const std::optional<std::string>& block, float startTime,
                                                   float duration, std::int64_t dateTakenInSeconds,
                                                   QDateTime& displayDate) const {
    if (!block || block->empty()) return std::nullopt;
    const std::string_view text = *block;
    const float windowEnd = startTime + duration;
    // Zero could not serve as the mark, because 0 is a real reading at midnight.
    std::int64_t cameraSeconds = -1;  // A; −1 until an option line is seen
    std::int64_t gpsSeconds = 0;      // B
    ZAVGPSPositionList kept;
    std::size_t start = 0;
    // The test includes equality, so a block ending in a line feed yields one last empty line,
    // which matches no prefix and is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (zavgps::startsWith(line, "@Veskgpsoption")) {
            if (const auto option = parseOptionLine(line)) {
                cameraSeconds = option->cameraSecondsOfDay;
                gpsSeconds = option->gpsSecondsOfDay;
                // With A = 36010 and T0 = 36100 this is TB plus 90 seconds; a later option line
                // overwrites it.
                displayDate = option->gpsInstant.addSecs(dateTakenInSeconds - cameraSeconds);
            }
            // A malformed option line ends here too, so the offset of an earlier one stays in
            // force.
            continue;
        }
        const auto parser = GPSDataParser::getDataParserFromLog(std::string(line));
        if (!parser) continue;
        auto position = parser->getPosition();
        if (!position) continue;
        // With A = 36010 and B = 36000, a fix at 36005 becomes 36015.
        if (cameraSeconds >= 0) position->timeInSecond += cameraSeconds - gpsSeconds;
        const float relative = static_cast<float>(position->timeInSecond - dateTakenInSeconds);
        if (startTime <= relative && relative <= windowEnd) kept.push_back(std::move(*position));
    }
    // Each time is compared with its predecessor as already raised, so one crossing carries down
    // the list: 86390, 5, 10 becomes 86390, 86405, 86410.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].timeInSecond < kept[i - 1].timeInSecond) kept[i].timeInSecond += 86400;
    }
    return kept;
}
