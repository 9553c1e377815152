#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"gps", "finds the movie's GPS log and builds its position list and statistics",
         "ostrel gps MOVIE [--start S] [--duration D]", cmdGps},
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout},
    };
    return table;
}

}  // namespace ostrel
