// One function per subcommand, each in its own Cmd*.cpp file; CommandTable.cpp lists them.
#pragma once

#include "Cli.h"

namespace ostrel {
int cmdGps(Args& args);
int cmdLayout(Args& args);
}  // namespace ostrel
