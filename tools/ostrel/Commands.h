// One function per subcommand, each in its own Cmd*.cpp file; CommandTable.cpp lists them.
#pragma once

#include "Cli.h"

namespace ostrel {
// The subcommands built without Qt or FFmpeg, which `ostrel` runs itself (LightCommands.cpp); --help
// lists them first.
const std::vector<Command>& lightCommands();
// Every other subcommand, in the order --help lists them (CommandTable.cpp); they run in `ostrel-full`.
const std::vector<Command>& commands();

[[nodiscard]] int cmdMp4Info(Args& args);
[[nodiscard]] int cmdStamp(Args& args);
[[nodiscard]] int cmdWavInfo(Args& args);
[[nodiscard]] int cmdExtract(Args& args);
[[nodiscard]] int cmdGps(Args& args);
[[nodiscard]] int cmdLayout(Args& args);
[[nodiscard]] int cmdRender(Args& args);
[[nodiscard]] int cmdExport(Args& args);
[[nodiscard]] int cmdStretch(Args& args);
[[nodiscard]] int cmdServiceCheck(Args& args);
[[nodiscard]] int cmdSegments(Args& args);
[[nodiscard]] int cmdMatch(Args& args);
[[nodiscard]] int cmdPlay(Args& args);
[[nodiscard]] int cmdProxy(Args& args);
[[nodiscard]] int cmdImport(Args& args);
}  // namespace ostrel
