// One function per subcommand, each in its own Cmd*.cpp file; CommandTable.cpp lists them.
#pragma once

#include "Cli.h"

namespace ostrel {
int cmdLayout(Args& args);
int cmdServiceCheck(Args& args);
}  // namespace ostrel
