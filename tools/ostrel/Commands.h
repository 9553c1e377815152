// One function per subcommand, each in its own Cmd*.cpp file; CommandTable.cpp lists them.
#pragma once

#include "Cli.h"

namespace ostrel {
// The subcommands built without Qt or FFmpeg, which `ostrel` runs itself (LightCommands.cpp); --help
// lists them first.
const std::vector<Command>& lightCommands();
// Every other subcommand, in the order --help lists them (CommandTable.cpp); they run in `ostrel-full`.
const std::vector<Command>& commands();

int cmdMp4Info(Args& args);
int cmdStamp(Args& args);
int cmdWavInfo(Args& args);
int cmdExtract(Args& args);
int cmdGps(Args& args);
int cmdLayout(Args& args);
int cmdRender(Args& args);
int cmdExport(Args& args);
int cmdStretch(Args& args);
int cmdServiceCheck(Args& args);
int cmdSegments(Args& args);
int cmdMatch(Args& args);
int cmdPlay(Args& args);
int cmdImport(Args& args);
}  // namespace ostrel
