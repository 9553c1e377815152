#include "Commands.h"

namespace ostrel {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"extract", "the movie's sound as 16-bit stereo WAV",
         "ostrel extract MOVIE [--rate HZ] [--out DIR] [--progress]", cmdExtract},
        {"segments", "builds a speed-segment list and evaluates the time mapping",
         "ostrel segments --duration D [--segment KIND:START-END[:RATES]]... [--at T]...", cmdSegments},
        {"match", "lines up 2-4 movies or WAV files by their sound: offsets of files 2..n against the first",
         "ostrel match FILE FILE [FILE [FILE]] [--width SECONDS] [--progress]", cmdMatch},
        {"gps", "finds the movie's GPS log and builds its position list and statistics",
         "ostrel gps MOVIE [--start S] [--duration D]", cmdGps},
        {"layout", "the export layout geometry",
         "ostrel layout --movies N --layout L [--size WxH] [--gps] [--aspect A1,A2,...]", cmdLayout},
        {"render", "one composed export frame at timeline time T, overlays included",
         "ostrel render --f MOVIE... --time T --out FILE.png [--theme TYPE] [--layout L] [--title TEXT] [--no-gps]",
         cmdRender},
        {"export", "the whole export, headless: the exported movie's path",
         "ostrel export --f MOVIE... [--layout L] [--theme TYPE] [--title TEXT] [--setting 0|1|2] "
         "[--sync none|60|300|all] [--sound N] [--gps-movie N] [--mirror N]... [--no-gps] [--units km|mi] "
         "[--segment SPEC]... [--out DIR] [--progress]",
         cmdExport},
        {"stretch", "re-times a WAV file through the speed-control wrapper, keeping its pitch",
         "ostrel stretch IN.wav OUT.wav --speed S [--piece FRAMES]", cmdStretch},
        {"play", "plays the movies through the preview players in real time, pictures recorded (frames TSV: wall "
                 "seconds, movie index from 0, source seconds, pass 0-3)",
         "ostrel play --f MOVIE... [--segment SPEC]... [--from T] [--until T] [--seek T@W]... "
         "[--audio null|default|FILE.wav] [--frames FILE.tsv] [--mirror N] [--proxy auto|off]",
         cmdPlay},
        {"proxy", "makes or refreshes the preview proxies of the movies in the user's cache folder (960x540 at most "
                  "unless --size says otherwise): their paths, the seconds each took and their size in bytes",
         "ostrel proxy MOVIE... [--size WxH] [--progress]", cmdProxy},
        {"service-check", "the online service check of the launch, waiting for its answer",
         "ostrel service-check [--timeout SECONDS]", cmdServiceCheck},
    };
    return table;
}

}  // namespace ostrel
