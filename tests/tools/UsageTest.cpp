/*
 * Checks the command line of ostrel from outside: help texts, usage errors, version, literal file
 * names and the split between ostrel and ostrel-full. Each test starts the real program through
 * runOstrel() or runProgram() and compares status, standard output and standard error. Usage
 * errors give status 2 with the synopsis on standard error, while requested help gives status 0
 * with the text on standard output. The last test also runs a copy of ostrel in a folder without
 * ostrel-full, to tell the subcommands it runs itself from those it hands on.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "OstrelRun.h"
#include "tests/fixtures/Fixtures.h"

TEST(OstrelUsage, HelpVersionAndUsageErrors) {
    const auto dir = fixtures::scratchDir("ostrel-usage");
    const std::string file = (dir / "x.mp4").string();
    // One MP4 box of 8 bytes, which is just its own header: a file that exists and is well formed
    // as far as it goes, but holds no movie.
    fixtures::writeFileAtomically(dir / "x.mp4", {0, 0, 0, 8, 'f', 'r', 'e', 'e'});

    struct Case {
        std::vector<std::string> args;
        const char* usage;  // the synopsis expected on standard error
    } usageErrors[] = {
        {{}, "usage: ostrel SUBCOMMAND"},
        {{"nosuch"}, "usage: ostrel SUBCOMMAND"},
        {{"mp4info"}, "usage: ostrel mp4info FILE"},
        {{"mp4info", file, file}, "usage: ostrel mp4info FILE"},
        {{"mp4info", "--bogus", file}, "usage: ostrel mp4info FILE"},
        {{"stamp", file}, "usage: ostrel stamp FILE"},
        {{"stamp", file, "2022-01-02 03:04:05", "extra"}, "usage: ostrel stamp FILE"},
        {{"wavinfo"}, "usage: ostrel wavinfo FILE"},
    };
    for (const auto& c : usageErrors) {
        // The argument count is checked even when the files named exist, so these cases fail on
        // the command line and not on reading x.mp4.
        const OstrelRun r = runOstrel(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " x" + std::to_string(c.args.size());
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_NE(r.err.find(c.usage), std::string::npos) << what << ": " << r.err;
    }

    for (const char* sub : {"mp4info", "stamp", "wavinfo"}) {
        const OstrelRun r = runOstrel({sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        // rfind with position 0 can match only at the start, so this means "begins with"; the 0u
        // is the position found.
        EXPECT_EQ(r.out.rfind(std::string("usage: ostrel ") + sub, 0), 0u) << r.out;
    }
    // Help explains the values an option takes, not only its name.
    const struct {
        const char* sub;
        std::vector<const char*> explains;
    } explained[] = {
        {"export",
         {"picture in picture", "2 x 2 grid", "1280 x 720, 2.25 Mbit/s", "five minutes", "count from 1",
          "0.5, 0.25 or 0.125", "exit status is 130"}},
        {"render", {"three        3", "--theme TYPE"}},
        {"layout", {"origin bottom left"}},
        {"match", {"files 2, 3, 4 against file 1"}},
        {"stamp", {"+02:00"}},
    };
    // Each text is searched for by itself, so help may be reordered freely, but rewording or
    // rewrapping one of these phrases breaks the test.
    for (const auto& e : explained) {
        const OstrelRun r = runOstrel({e.sub, "--help"});
        EXPECT_EQ(r.status, 0) << e.sub;
        for (const char* text : e.explains) EXPECT_NE(r.out.find(text), std::string::npos) << e.sub << ": " << text;
    }

    const OstrelRun overview = runOstrel({"--help"});
    EXPECT_EQ(overview.status, 0);
    for (const char* sub : {"mp4info", "stamp", "wavinfo"}) EXPECT_NE(overview.out.find(sub), std::string::npos);
    // No note about the session's runtime folder, whatever the environment says.
    fixtures::MovieSpec spec;
    // One second is enough for the frame asked for at 0.5, and the small picture keeps the movie
    // cheap to make.
    spec.seconds = 1;
    spec.width = 64;
    spec.height = 48;
    const auto png = fixtures::scratchDir("cli-usage-quiet") / "frame.png";
    // env removes the variable for this child alone, leaving the test's own environment as it was,
    // and passes on the exit status of the program it runs.
    const OstrelRun render =
        runProgram("/usr/bin/env", {"-u", "XDG_RUNTIME_DIR", OSTREL_TOOL, "render", "--f",
                                    fixtures::makeMovie(spec).string(), "--time", "0.5", "--out", png.string()});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.err, "");
    const OstrelRun version = runOstrel({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ostrel ", 0), 0u) << version.out;
}

// Paths are taken literally: shell and glob characters are just characters of a file name.
TEST(OstrelUsage, PathsAreTakenLiterally) {
    const auto dir = fixtures::scratchDir("ostrel-literal");
    fixtures::WavSpec spec;
    spec.seconds = 0.1;
    spec.bitexact = true;
    // A shell would split this name at the blank and the semicolon, run the part in brackets and
    // expand the star. Any such step on the way would make the file impossible to find.
    const auto odd = dir / "a b;$(echo x)*.wav";
    std::filesystem::copy_file(fixtures::makeWav(spec), odd);
    const OstrelRun r = runOstrel({"wavinfo", odd.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.json()["ok"], true);
}

// `ostrel` runs the metadata subcommands itself and hands every other command line to `ostrel-full`
// in its own folder; without that program it says so instead of failing silently.
TEST(OstrelUsage, HandsOtherSubcommandsToTheFullProgram) {
    const OstrelRun overview = runOstrel({"--help"});
    EXPECT_EQ(overview.status, 0);
    for (const char* sub : {"extract", "gps", "layout", "stretch"})
        EXPECT_NE(overview.out.find(sub), std::string::npos) << sub;
    // This command line names no input file, so it can run the same way with the full program
    // present and, further down, without it.
    const std::vector<std::string> layout = {"layout", "--movies", "1", "--layout", "0"};
    const OstrelRun handed = runOstrel(layout);
    EXPECT_EQ(handed.status, 0) << handed.err;
    EXPECT_TRUE(handed.json().contains("rects"));
    const OstrelRun unknown = runOstrel({"nosuch"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown subcommand nosuch"), std::string::npos) << unknown.err;

    const auto dir = fixtures::scratchDir("ostrel-alone");
    const auto alone = dir / "ostrel";
    // Only ostrel is copied. It looks for ostrel-full beside itself, so from this folder it cannot
    // find the one in the build.
    std::filesystem::copy_file(OSTREL_TOOL, alone, std::filesystem::copy_options::overwrite_existing);
    fixtures::writeFileAtomically(dir / "x.mp4", {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    const OstrelRun own = runProgram(alone.string(), {"mp4info", (dir / "x.mp4").string()});
    // Status 1 is about the file, which has no movie in it; the JSON answer shows that mp4info ran
    // without the full program.
    EXPECT_EQ(own.status, 1) << own.err;
    EXPECT_EQ(own.json()["parsed"], false);
    const OstrelRun missing = runProgram(alone.string(), layout);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    // The whole text is compared: the path that was tried, in the copy's own folder, followed by
    // the system's wording for ENOENT.
    EXPECT_EQ(missing.err, "ostrel: cannot run " + (dir / "ostrel-full").string() + ": No such file or directory\n");
}
