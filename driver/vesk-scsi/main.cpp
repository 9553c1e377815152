// vesk-scsi: open the camera driver's user client on a SCSI generic device and call its external methods.
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include "IOLog.h"
#include "VeskScsiCommands.h"

namespace {

struct Sub {
    const char* name;
    const char* summary;
    const char* usage;
    // Returns the exit status; errors come out as exceptions, which main turns into a status.
    int (*run)(ostrel::Args&, const veskscsi::Environment&);
};

// Drives both the dispatch in main and the list in overview, so a new subcommand needs only a row
// here. Names longer than 8 characters would break the column alignment of that list.
const Sub kSubs[] = {
    {"rules", "the matching table", "vesk-scsi rules", veskscsi::cmdRules},
    {"list", "every /dev/sgN with the driver's verdict", "vesk-scsi list", veskscsi::cmdList},
    {"inquiry", "a standard INQUIRY through execSCSI2", "vesk-scsi inquiry DEVICE", veskscsi::cmdInquiry},
    {"exec", "one command through an external method",
     "vesk-scsi exec DEVICE scsi|scsi2|send|send2|memblock --cdb HEX [--dir none|to|from] [--timeout MS] "
     "[--data HEX | --data-file FILE] [--length N]",
     veskscsi::cmdExec},
};

// The caller picks the stream: stdout when help was asked for, stderr when it accompanies an
// error.
void overview(FILE* to) {
    std::fprintf(to, "usage: vesk-scsi [--verbose] SUBCOMMAND [ARGS]\n       vesk-scsi SUBCOMMAND --help\n\n");
    for (const Sub& s : kSubs) std::fprintf(to, "  %-8s %s\n", s.name, s.summary);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool verbose = false;
    while (first < argc && !std::strcmp(argv[first], "--verbose")) verbose = true, ++first;
    if (first >= argc) {
        overview(stderr);
        return 2;
    }
    if (!std::strcmp(argv[first], "--help") || !std::strcmp(argv[first], "-h")) {
        overview(stdout);
        return 0;
    }
    if (!std::strcmp(argv[first], "--version")) {
        std::printf("vesk-scsi %s\n", OSTREL_VERSION);
        return 0;
    }
    for (const Sub& s : kSubs) {
        if (std::strcmp(argv[first], s.name) != 0) continue;
        try {
            // The subcommand's name takes the place of the program name: for "vesk-scsi --verbose
            // list", first is 2 and Args gets just "list".
            ostrel::Args args(argc - first, argv + first);
            // Accepts --verbose after the subcommand too. Logging is set up before run, so it
            // already applies while the device is being attached.
            if (args.flag("verbose")) verbose = true;
            vesk::setLogToStandardError(verbose);
            if (args.wantsHelp()) {
                std::printf("usage: %s\n", s.usage);
                return 0;
            }
            return s.run(args, veskscsi::Environment{});
        } catch (const ostrel::UsageError& e) {
            // Wrong usage returns 2 and repeats the usage line; other exceptions return 1 with the
            // message alone, the same status a command gives when the device call fails.
            std::fprintf(stderr, "vesk-scsi %s: %s\nusage: %s\n", s.name, e.what(), s.usage);
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vesk-scsi: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "vesk-scsi: unknown subcommand %s\n\n", argv[first]);
    overview(stderr);
    return 2;
}
