#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
    };
    return table;
}

}  // namespace ostrel
