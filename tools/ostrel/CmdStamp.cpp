// ostrel stamp FILE "YYYY-MM-DD HH:MM:SS": rewrites the movie header's creation time in place.
#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "app/media/MP4DateTimeExtractor.h"

namespace ostrel {

namespace {

// The wall-clock text read as UTC, in seconds since 1970; nullopt unless it is exactly the pattern
// and a real calendar date and time.
std::optional<double> parseWallClock(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                    &tail) != 6) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const auto days = sys_days(date).time_since_epoch().count();
    return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

}  // namespace

int cmdStamp(Args& args) {
    auto rest = args.positionals();
    if (rest.size() != 2) throw UsageError("expects FILE and a date \"YYYY-MM-DD HH:MM:SS\"");
    const auto seconds = parseWallClock(rest[1]);
    if (!seconds) throw UsageError("not a date \"YYYY-MM-DD HH:MM:SS\": " + rest[1]);
    std::string reason;
    if (!MP4DateTimeExtractor().setDateTaken(seconds, rest[0], &reason)) {
        throw JobError(rest[0] + ": " + reason + "; the file was left as it was");
    }
    return 0;
}

}  // namespace ostrel
