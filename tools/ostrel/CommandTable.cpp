#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout},
        {"stretch", "re-times a WAV file through the speed-control wrapper, keeping its pitch",
         "ostrel stretch IN.wav OUT.wav --speed S [--piece FRAMES]", cmdStretch},
    };
    return table;
}

}  // namespace ostrel
