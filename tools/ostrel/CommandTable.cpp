/*
 * Holds the table of the subcommands that only the full program runs. Each entry gives the name to
 * match, a one-line summary, the usage line, the function to call and the longer option text.
 * main() compares argv[1] with the names and passes the matching entry to runCommand(), while
 * printOverview() prints names and summaries from the same table. Option texts that several
 * entries need are macros, since adjacent string literals join into one, so an edit to a shared
 * text changes the help of each subcommand that uses it. The text checks nothing: a changed range
 * or default must be changed in the option-reading code too.
 */
#include "Commands.h"

namespace {
// Option texts several subcommands share.
#define OSTREL_SEGMENT_HELP                                                                                            \
    "  --segment KIND:START-END[:RATES]  a speed segment in timeline seconds (repeatable):\n"                          \
    "        slow:2-4:0.5   slow, rate 0.5, 0.25 or 0.125 (default 0.5)\n"                                             \
    "        fast:9-15:4    fast, rate 2, 4, 8 or 16 (default 2)\n"                                                    \
    "        reverse:5-6    forward, backward, forward again: three pass rates from\n"                                 \
    "                       16, 8, 4, 2, 1, 0.5, 0.25, 0.125 (default 1,0.5,0.5; one rate is\n"                        \
    "                       used for all three). Segments may not overlap.\n"
// Shared by layout, render and export. A layout number has a meaning only together with the movie
// count: 2 fills the frame for one movie but is picture in picture for two. ExportOptions::read()
// therefore checks twice, first that the number is whole and from 0 to 6, then through
// layoutFitsMovieCount() that it suits the number of --f options. With two movies, --layout 5
// passes the first check and is left to the second. The defaults in this text are not filled in by
// read(), which leaves the layout empty when the option is not given.
#define OSTREL_LAYOUT_HELP                                                                                             \
    "  --layout L      where the movies go (default: 2 for one movie, 0 for two, 3 for three,\n"                       \
    "                  5 for four):\n"                                                                                 \
    "                    one movie    it fills the frame (layout 2; no other choice)\n"                                \
    "                    two movies   0 side by side, 1 one above the other, 2 picture in picture\n"                   \
    "                    three        3 movie 1 below, 2 and 3 above; 4 movie 1 fills the frame,\n"                    \
    "                                 2 and 3 small at the top corners\n"                                              \
    "                    four         5 a 2 x 2 grid above the meters' band; 6 movie 1 large at\n"                     \
    "                                 the bottom, 2 to 4 small in a row above it\n"
// Shared by render and export, and matched by the check in ExportOptions::read(): only the whole
// numbers 0, 1 and 2 pass, and a missing option gives 0. A value such as 1.5 is refused, because
// its cast to int gives 1, which differs from what was typed. Another style needs both this text
// and that check changed.
#define OSTREL_THEME_HELP                                                                                              \
    "  --theme TYPE    the overlays' style: 0, 1 or 2 (title band, speedometer and map artwork;\n"                     \
    "                  default 0)\n"
// Shared by render, export and play, and placed first in each of them because it speaks of the
// movie numbers "below". Those numbers count from 1, while the code counts from 0: movieNumber()
// turns 2 into index 1 and refuses 0. The frames file of play is the exception on the user's side,
// as its movie index starts at 0. The limit of four is also enforced in ExportOptions::read(), so
// the two must agree.
#define OSTREL_MOVIES_HELP                                                                                             \
    "  --f MOVIE       one --f before each movie, one to four; movie numbers below count from 1\n"                     \
    "                  in this order\n"
}  // namespace

namespace ostrel {

// Returns a reference to a table built on the first call and kept until the program ends. That
// lifetime matters: tables() in main.cpp stores the table's address, and runCommand() works on a
// reference to one entry while the subcommand runs. The front build never calls this function.
// There, "ostrel export" matches no light command, so handOver() starts ostrel-full with the same
// arguments, and that program finds the entry here.
const std::vector<Command>& commands() {
    // The order here is the order of the overview, after the light commands. main() takes the
    // first matching name and looks through the light table first, so a name used there would hide
    // one here. The overview pads names to 14 characters; service-check has 13, and a name longer
    // than 14 would push its summary out of line. runCommand() prints the option text as it
    // stands, so each text ends with its own newline. Inside an entry the pieces of one text,
    // macros included, are joined without commas, because a comma would start the next field.
    static const std::vector<Command> table = {
        {"extract", "the movie's sound as 16-bit stereo WAV",
         "ostrel extract MOVIE [--rate HZ] [--out DIR] [--progress]", cmdExtract,
         "  --rate HZ       sample rate of the WAV, 1000 to 768000 (default 48000)\n"
         "  --out DIR       an existing folder for the WAV (default: the temporary folder)\n"
         "  --progress      print \"progress 0.42\" lines instead of a bar\n"},
        {"segments", "builds a speed-segment list and evaluates the time mapping",
         "ostrel segments --duration D [--segment KIND:START-END[:RATES]]... [--at T]...", cmdSegments,
         "  --duration D    the timeline's length in seconds\n" OSTREL_SEGMENT_HELP
         "  --at T          also evaluate the time mapping at timeline time T (repeatable)\n"},
        {"match", "lines up 2-4 movies or WAV files by their sound: offsets of files 2..n against the first",
         "ostrel match FILE FILE [FILE [FILE]] [--width SECONDS] [--progress]", cmdMatch,
         "  FILE            a movie or a WAV file; the offsets are those of files 2, 3, 4 against file 1\n"
         "  --width SECONDS how far from each start to search (default: the longest duration);\n"
         "                  the export's --sync 60 and 300 search one and five minutes\n"
         "  --progress      print \"progress 0.42\" lines instead of a bar\n"},
        {"gps", "finds the movie's GPS log and builds its position list and statistics",
         "ostrel gps MOVIE [--start S] [--duration D]", cmdGps,
         "  --start S       the movie's start point in seconds (default 0)\n"
         "  --duration D    how much of it is shown (default: the rest of the movie)\n"
         "A movie's GPS log is used when it lies in the movie's folder and the folder table marks\n"
         "it (ostrel import writes that mark); \"whyNoGPS\" says what is missing when there is none.\n"},
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout,
         "  --movies N      one to four\n" OSTREL_LAYOUT_HELP
         "  --size WxH      the frame (default 1920x1080); rectangles have their origin bottom left\n"
         "  --gps           the GPS overlays are shown (moves the inset movie of layout 2)\n"
         "  --aspect A1,... each movie's width / height (default 16/9)\n"},
        {"render", "one composed export frame at timeline time T, overlays included",
         "ostrel render --f MOVIE... --time T --out FILE.png [--theme TYPE] [--layout L] [--title TEXT] [--no-gps]",
         cmdRender,
         OSTREL_MOVIES_HELP "  --time T        timeline time in seconds, within the movies' common length\n"
                            "  --out FILE.png  the picture (PNG)\n" OSTREL_THEME_HELP OSTREL_LAYOUT_HELP
                            "  --title TEXT    the title shown over the movies (it must fit the title band)\n"
                            "  --no-gps        leave the GPS overlays out\n"},
        {"export", "the whole export, headless: the exported movie's path",
         "ostrel export --f MOVIE... [--layout L] [--theme TYPE] [--title TEXT] [--setting 0|1|2] "
         "[--sync none|60|300|all] [--sound N] [--gps-movie N] [--mirror N]... [--no-gps] [--units km|mi] "
         "[--segment SEGMENT]... [--out DIR] [--progress]",
         cmdExport,
         OSTREL_MOVIES_HELP OSTREL_LAYOUT_HELP OSTREL_THEME_HELP
         "  --title TEXT    the title shown over the movies (it must fit the title band)\n"
         "  --setting 0|1|2 the export format (default: the one saved in the settings):\n"
         "                    0  1920 x 1080, 25 Mbit/s, 50 or 60 fps after the first movie (else 29.97)\n"
         "                    1  1920 x 1080, 14 Mbit/s, 25 or 30 fps after the first movie (else 29.97)\n"
         "                    2  1280 x 720, 2.25 Mbit/s, frame rate as 1\n"
         "  --sync none|60|300|all  start points from the movies' sound, searched over the first\n"
         "                  minute, five minutes or the whole length (default none: every movie\n"
         "                  from its beginning)\n"
         "  --sound N       the movie whose sound is heard (default 1)\n"
         "  --gps-movie N   the movie whose GPS log drives the meters (default: the first with one)\n"
         "  --mirror N      show movie N flipped left to right (repeatable)\n"
         "  --no-gps        leave the GPS overlays out\n"
         "  --units km|mi   speed and distance units (default: the settings')\n" OSTREL_SEGMENT_HELP
         "  --out DIR       the folder of the exported movie (default: the first movie's folder)\n"
         "  --progress      print \"progress 0.42\" lines instead of a bar\n"
         "Ctrl-C cancels: nothing is left behind, the exit status is 130.\n"},
        {"play",
         "plays the movies through the preview players in real time, pictures recorded (frames TSV: wall "
         "seconds, movie index from 0, source seconds, pass 0-3)",
         "ostrel play --f MOVIE... [--segment SEGMENT]... [--from T] [--until T] [--seek T@W]... "
         "[--audio null|default|FILE.wav] [--frames FILE.tsv] [--mirror N] [--proxy auto|off]",
         cmdPlay,
         OSTREL_MOVIES_HELP OSTREL_SEGMENT_HELP
         "  --from T        start at timeline time T (default 0)\n"
         "  --until T       stop at timeline time T (default: the end)\n"
         "  --seek T@W      seek to timeline time T once W seconds of wall time have passed (repeatable)\n"
         "  --audio null|default|FILE.wav  the sound device: none, the desktop's sound server, or a\n"
         "                  recording of what it would play\n"
         "  --frames FILE.tsv  one line per shown picture: wall seconds, movie index from 0,\n"
         "                  source seconds, pass 0-3\n"
         "  --mirror N      show movie N flipped left to right (repeatable)\n"
         "  --proxy auto|off  auto: each movie plays from its preview proxy in the cache folder, made in\n"
         "                  the background when missing and taken up at the next piece or seek once\n"
         "                  ready; off (the default): the movies themselves\n"},
        {"proxy", "makes or refreshes the preview proxies of the movies in the user's cache folder",
         "ostrel proxy MOVIE... [--size WxH] [--progress]", cmdProxy,
         "A proxy is a small copy of a movie's picture (every picture a key frame, no sound) that the\n"
         "preview decodes many times faster than the movie; the export never reads one. Proxies live in\n"
         "$XDG_CACHE_HOME/OstrelUtility/proxies (default ~/.cache/...), kept under the setting\n"
         "ZAVProxyCacheLimitBytes (default 10 GiB) by removing the least recently used.\n"
         "  --size WxH      the largest picture of the proxy, the movie's aspect kept (default 960x540)\n"
         "Prints each movie's proxy path, the seconds it took and its size in bytes.\n"},
        {"import", "copies a camera card's movies and GPS logs into a folder and marks their GPS logs in its table",
         "ostrel import SOURCE DEST [--progress]", cmdImport,
         "SOURCE is the card (or a copy of it): its movies (.MP4, .MOV) and GPS logs (.LOG) are found in it\n"
         "and its sub-folders and copied into the folder DEST (made when missing), keeping their times. A\n"
         "movie whose log holds the block recorded with it is marked in DEST's folder table, which is what\n"
         "makes the GPS overlays use it. Nothing in DEST is replaced: a different file of the same name is\n"
         "skipped, the same file imported again is kept. Prints the imported movies and the skipped files.\n"},
        {"service-check", "the online service check of the launch, waiting for its answer",
         "ostrel service-check [--timeout SECONDS]", cmdServiceCheck,
         "  --timeout SECONDS  how long to wait for the answer (default 10)\n"},
    };
    return table;
}

}  // namespace ostrel
