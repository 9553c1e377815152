// ostrel: every engine of OstrelUtility on the command line (see docs/cli.md).
#include <cstdio>
#include <cstring>
#include <exception>

#include "Cli.h"

namespace {
void printOverview(FILE* to) {
    std::fprintf(to, "usage: ostrel SUBCOMMAND [ARGS]\n       ostrel SUBCOMMAND --help\n       ostrel --version\n\n");
    for (const auto& c : ostrel::commands()) std::fprintf(to, "  %-14s %s\n", c.name, c.summary);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printOverview(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printOverview(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("ostrel %s\n", OSTREL_VERSION);
        return 0;
    }
    for (const auto& c : ostrel::commands()) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        try {
            ostrel::Args args(argc - 1, argv + 1);
            if (args.wantsHelp()) {
                std::printf("usage: %s\n", c.usage);
                return 0;
            }
            return c.run(args);
        } catch (const ostrel::UsageError& e) {
            std::fprintf(stderr, "ostrel %s: %s\nusage: %s\n", c.name, e.what(), c.usage);
            return 2;
        } catch (const ostrel::JobError& e) {
            std::fprintf(stderr, "ostrel: %s\n", e.what());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ostrel: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "ostrel: unknown subcommand %s\n\n", argv[1]);
    printOverview(stderr);
    return 2;
}
