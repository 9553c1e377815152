// ostrel stamp FILE "YYYY-MM-DD HH:MM:SS": rewrites the movie header's creation time in place.
#include <cctype>
#include <chrono>
#include <cstdio>

#include "Commands.h"
#include "app/media/MP4DateTimeExtractor.h"

namespace ostrel {

namespace {

// The date text in seconds since 1970; nullopt unless it is exactly one of the accepted forms and a
// real calendar date and time: "YYYY-MM-DD HH:MM:SS" (read as UTC), or the ISO 8601 form the other
// subcommands print, "YYYY-MM-DDTHH:MM:SS" followed by "Z" (UTC) or "+HH:MM" / "-HH:MM".
std::optional<double> parseWallClock(const std::string& text) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    int offsetMinutes = 0;
    const std::string zone = text.substr(19);
    // The plain form is UTC by this command's rule; the ISO form must say its zone.
    if (text[10] == ' ' ? !zone.empty() : zone.empty()) return std::nullopt;
    if (zone == "Z" || zone.empty()) {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
               std::isdigit(static_cast<unsigned char>(zone[1])) && std::isdigit(static_cast<unsigned char>(zone[2])) &&
               std::isdigit(static_cast<unsigned char>(zone[4])) && std::isdigit(static_cast<unsigned char>(zone[5]))) {
        const int h = (zone[1] - '0') * 10 + (zone[2] - '0'), m = (zone[4] - '0') * 10 + (zone[5] - '0');
        if (h > 14 || m > 59) return std::nullopt;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (h * 60 + m);
    } else {
        return std::nullopt;
    }
    const auto digits = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const auto days = sys_days(date).time_since_epoch().count();
    return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second - offsetMinutes * 60.0;
}

}  // namespace

int cmdStamp(Args& args) {
    auto rest = args.positionals();
    if (rest.size() != 2) throw UsageError("expects FILE and a date \"YYYY-MM-DD HH:MM:SS\"");
    const auto seconds = parseWallClock(rest[1]);
    if (!seconds) throw UsageError("not a date \"YYYY-MM-DD HH:MM:SS\" (UTC) or \"YYYY-MM-DDTHH:MM:SSZ\": " + rest[1]);
    std::string reason;
    if (!MP4DateTimeExtractor().setDateTaken(seconds, rest[0], &reason)) {
        throw JobError(rest[0] + ": " + reason + "; the file was left as it was");
    }
    return 0;
}

}  // namespace ostrel
