/*
 * Computes where each movie's picture lies in an export of a given size and prints the rectangles
 * as JSON. It works on numbers alone and opens no movie: count, layout, size and aspect ratios all
 * come from the arguments.
 */
#include <cstdio>
#include <sstream>

#include "Commands.h"
#include "app/layout/ZAVLayoutGeometry.h"

namespace ostrel {

int cmdLayout(Args& args) {
    auto movies = args.number("movies");
    auto layout = args.number("layout");
    if (!movies || !layout) throw UsageError("--movies and --layout are required");
    int n = static_cast<int>(*movies);
    // The comparison with the truncated value refuses fractions such as 2.5.
    if (n < 1 || n > 4 || *movies != n) throw UsageError("--movies must be 1 to 4");
    int direction = static_cast<int>(*layout);
    if (direction < 0 || direction > 6 || *layout != direction) throw UsageError("--layout must be 0 to 6");
    if (!ZAVLayoutGeometry::layoutFitsMovieCount(direction, n))
        throw UsageError("--layout: " + ZAVLayoutGeometry::layoutMismatchMessage(direction, n));

    double width = 1920, height = 1080;
    if (auto size = args.option("size")) {
        // Splits at the first x, so 1280x720 gives a width of 1280 and a height of 720.
        auto x = size->find('x');
        if (x == std::string::npos) throw UsageError("--size must be WxH");
        width = parseNumber(size->substr(0, x), "--size");
        height = parseNumber(size->substr(x + 1), "--size");
        if (width <= 0 || height <= 0) throw UsageError("--size must be positive");
    }
    bool gps = args.flag("gps");
    std::vector<ZAVLayoutMovie> list(static_cast<size_t>(n), ZAVLayoutMovie{{16, 9}});
    if (auto aspects = args.option("aspect")) {
        std::stringstream ss(*aspects);
        std::string item;
        size_t i = 0;
        // Ratios are assigned in movie order and may be fewer than the movies: "1.5,1" with three
        // movies gives 1.5, 1 and the default 16:9.
        while (std::getline(ss, item, ',')) {
            if (i >= list.size()) throw UsageError("--aspect has more ratios than movies");
            double a = parseNumber(item, "--aspect");
            if (a <= 0) throw UsageError("--aspect ratios must be positive");
            list[i++] = ZAVLayoutMovie{{a, 1.0}};
        }
    }
    if (!args.positionals().empty()) throw UsageError("unexpected argument");

    Json rects = Json::array();
    for (const auto& r : ZAVLayoutGeometry::exportRects(list, direction, width, height, gps)) {
        // Each rectangle becomes an array in the order x, y, width, height.
        rects.push(Json::array().push(r.x).push(r.y).push(r.width).push(r.height));
    }
    std::printf("%s\n", Json::object().set("width", width).set("height", height).set("rects", rects).dump().c_str());
    return 0;
}

}  // namespace ostrel
