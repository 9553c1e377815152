/*
 * Lists the subcommands that the small front program runs itself, in the same form as the table in
 * CommandTable.cpp. main() searches this table first in both builds; in the front build, a name
 * not found here goes to ostrel-full.
 */
#include "Commands.h"

namespace ostrel {

const std::vector<Command>& lightCommands() {
    // Static because main.cpp keeps the table's address. An entry added here must not need Qt or
    // FFmpeg.
    static const std::vector<Command> table = {
        {"mp4info", "reads a movie's atoms with the MP4 metadata reader", "ostrel mp4info FILE", cmdMp4Info,
         "Prints the creation time (seconds since 1904 and since 1970), the camera's time zone, the atom\n"
         "positions and per track its handler, size, matrix, codec, frame rate and rotation (degrees\n"
         "counterclockwise, as FFmpeg's tools report it). Nothing is decoded and nothing is written.\n"},
        {"stamp", "rewrites a movie's creation time in place (wall-clock time read as UTC)",
         "ostrel stamp FILE \"YYYY-MM-DD HH:MM:SS\"", cmdStamp,
         "Rewrites only the creation-time bytes of the movie header, in place. The date is read as\n"
         "UTC; the ISO form the other subcommands print (\"2024-06-01T09:30:00Z\", or with an\n"
         "offset such as \"+02:00\") is taken too.\n"},
        {"wavinfo", "runs the strict WAV header parser", "ostrel wavinfo FILE", cmdWavInfo},
    };
    return table;
}

}  // namespace ostrel
