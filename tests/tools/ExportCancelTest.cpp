// A Ctrl-C during an export: the job stops, says "ostrel: cancelled", exits 130 and leaves nothing in the
// destination (no movie, no hidden partial).
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

TEST(OstrelExportCancel, ACtrlCStopsTheExportAndLeavesNothing) {
    fixtures::MovieSpec spec;
    // Long enough that the export should still be running when the signal arrives.
    spec.seconds = 30.0;
    spec.width = 640;
    spec.height = 360;
    spec.extraName = "export-cancel";
    const std::string movie = fixtures::makeMovie(spec).string();
    const fs::path out = fixtures::scratchDir("ostrel-export-cancel");
    // Beside the output folder, not in it, since that folder must be empty at the end.
    const fs::path errPath = out.parent_path() / "ostrel-export-cancel.err";
    std::vector<std::string> args = {OSTREL_TOOL, "export",     "--f",   movie,       "--setting",
                                     "2",         "--progress", "--out", out.string()};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change before execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        // Reached only if execv fails; _exit ends the child without running the test program's
        // exit handlers.
        _exit(127);
    }
    // Once encoding has visibly begun (past the sound's extraction), or after a bounded wait.
    auto said = [&] {
        // The child may not have created the file yet, which reads as empty text and keeps the
        // loop waiting.
        std::FILE* f = std::fopen(errPath.c_str(), "r");
        if (!f) return std::string();
        std::string text(1 << 16, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        return text;
    };
    // At most 1200 waits of 50 ms, about a minute. The whole file is read again each time, so a
    // progress line written between two looks is still found.
    for (int i = 0; i < 1200 && said().find("progress 0.1") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Read again after the child has ended, so its last message is included.
    const std::string err = said();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the export finished before the signal";
    // A process killed by the signal has not exited in this sense: the tool has to catch SIGINT
    // and end by itself.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_NE(err.find("ostrel: cancelled"), std::string::npos) << err;
    // The message is evaluated only on failure, when the folder has an entry for the iterator to
    // name.
    EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
    fs::remove(errPath);
}
