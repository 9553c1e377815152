#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout},
        {"render", "one composed export frame at timeline time T, overlays included",
         "ostrel render --f MOVIE... --time T --out FILE.png [--theme TYPE] [--layout L] [--title TEXT] [--no-gps]",
         cmdRender},
    };
    return table;
}

}  // namespace ostrel
