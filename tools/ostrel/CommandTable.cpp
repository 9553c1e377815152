#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout},
        {"service-check", "the online service check of the launch, waiting for its answer",
         "ostrel service-check [--timeout SECONDS]", cmdServiceCheck},
    };
    return table;
}

}  // namespace ostrel
