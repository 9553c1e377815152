// ostrel: every engine of OstrelUtility on the command line.
//
// Built twice. `ostrel` (OSTREL_FRONT) carries only the subcommands without Qt or FFmpeg and hands any
// other command line, the overview included, to `ostrel-full` beside it, so a metadata query costs no
// start-up of the media and UI libraries. `ostrel-full` carries every subcommand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifdef OSTREL_FRONT
#include <unistd.h>

#include <climits>
#endif

#include "Commands.h"
#ifndef OSTREL_FRONT
#include "FullSupport.h"
#endif

namespace {
std::vector<const std::vector<ostrel::Command>*> tables() {
#ifdef OSTREL_FRONT
    return {&ostrel::lightCommands()};
#else
    return {&ostrel::lightCommands(), &ostrel::commands()};
#endif
}

#ifndef OSTREL_FRONT
void printOverview(FILE* to) {
    std::fprintf(to, "usage: ostrel SUBCOMMAND [ARGS]\n       ostrel SUBCOMMAND --help\n       ostrel --version\n\n");
    for (const auto* table : tables())
        for (const auto& c : *table) std::fprintf(to, "  %-14s %s\n", c.name, c.summary);
}
#endif

int runCommand(const ostrel::Command& c, int argc, char** argv) {
    try {
        ostrel::Args args(argc - 1, argv + 1);
        if (args.wantsHelp()) {
            std::printf("usage: %s\n%s%s", c.usage, *c.details ? "\n" : "", c.details);
            return 0;
        }
        return c.run(args);
    } catch (const ostrel::UsageError& e) {
        std::fprintf(stderr, "ostrel %s: %s\nusage: %s\n", c.name, e.what(), c.usage);
        return 2;
    } catch (const ostrel::CancelledError&) {
        std::fprintf(stderr, "ostrel: cancelled\n");
        return 130;
    } catch (const ostrel::JobError& e) {
        std::fprintf(stderr, "ostrel: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel: %s\n", e.what());
        return 1;
    }
}

#ifdef OSTREL_FRONT
// Replaces this process with `ostrel-full` from the same folder as this program (never looked up on
// PATH), with the same arguments; returns only when that fails.
int handOver(char** argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "ostrel: cannot find its own program file: %s\n", std::strerror(errno));
        return 1;
    }
    self[n] = '\0';
    std::string full(self);
    full = full.substr(0, full.rfind('/') + 1) + "ostrel-full";
    argv[0] = full.data();
    execv(full.c_str(), argv);
    std::fprintf(stderr, "ostrel: cannot run %s: %s\n", full.c_str(), std::strerror(errno));
    return 1;
}
#endif
}  // namespace

int main(int argc, char** argv) {
#ifndef OSTREL_FRONT
    ostrel::quietRuntimeFolderWarning();
#endif
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("ostrel %s\n", OSTREL_VERSION);
        return 0;
    }
    if (argc >= 2) {
        for (const auto* table : tables())
            for (const auto& c : *table)
                if (!std::strcmp(argv[1], c.name)) return runCommand(c, argc, argv);
    }
#ifdef OSTREL_FRONT
    return handOver(argv);
#else
    if (argc < 2) {
        printOverview(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printOverview(stdout);
        return 0;
    }
    std::fprintf(stderr, "ostrel: unknown subcommand %s\n\n", argv[1]);
    printOverview(stderr);
    return 2;
#endif
}
