// One function per subcommand, each in its own Cmd*.cpp file; CommandTable.cpp lists them.
#pragma once

#include "Cli.h"

namespace ostrel {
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
int cmdProxy(Args& args);
int cmdImport(Args& args);
}  // namespace ostrel
