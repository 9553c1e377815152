#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout},
    };
    return table;
}

}  // namespace ostrel
