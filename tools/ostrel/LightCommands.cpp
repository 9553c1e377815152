#include "Commands.h"

namespace ostrel {

const std::vector<Command>& lightCommands() {
    static const std::vector<Command> table = {
        {"mp4info", "reads a movie's atoms with the MP4 metadata reader", "ostrel mp4info FILE", cmdMp4Info},
        {"stamp", "rewrites a movie's creation time in place (wall-clock time read as UTC)",
         "ostrel stamp FILE \"YYYY-MM-DD HH:MM:SS\"", cmdStamp},
        {"wavinfo", "runs the strict WAV header parser", "ostrel wavinfo FILE", cmdWavInfo},
    };
    return table;
}

}  // namespace ostrel
