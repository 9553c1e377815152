/*
 * Runs the stretch subcommand as a separate process and judges it by exit status, captured output
 * and the WAV files it leaves. runTool() spawns the program with its output sent to files in the
 * test's folder, waits for it, reads the captures back and deletes them, so listing() afterwards
 * shows just what the command left there. The first test covers bad command lines (status 2) and
 * jobs that cannot be done (status 1). The second compares frame counts and samples read by
 * load(), then checks what happens when OUT exists. Its steps share one folder, so their order
 * matters.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/audio/WavFile.h"
#include "tests/fixtures/Fixtures.h"

// POSIX leaves this declaration to the program. runTool() passes it on, so the child sees the
// test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    // Stays -1 when the program could not be started, and is set to -1 when a signal ended it, so
    // a crash never matches an expected exit status.
    int status = -1;
    std::string out, err;
};

// Runs the ostrel program with its standard output and error captured in files.
Result runTool(const std::vector<std::string>& arguments, const fs::path& dir) {
    // The strings own the bytes that args points into, so argv must be complete before the first
    // pointer is taken and must outlive the spawn; growing it later would leave the pointers
    // dangling.
    std::vector<std::string> argv = {OSTREL_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    // The argument array has to end with a null pointer, since posix_spawn is given no count.
    args.push_back(nullptr);
    const fs::path outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, a read from standard input meets end of file at once instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result r;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so OSTREL_TOOL has to be a usable path. It returns the
    // error number rather than setting errno, hence the test of rc.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    // A signal arriving in the test process can interrupt the wait with EINTR; the loop then waits
    // again for the same child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const fs::path& p) {
        auto bytes = fixtures::readFile(p);
        return std::string(bytes.begin(), bytes.end());
    };
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    // Each run uses the same two names, and the exact folder listings in the tests would fail if
    // the captures stayed.
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

WavAudio load(const fs::path& path) {
    WavAudio audio;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed read the caller still gets the audio object and goes on.
    EXPECT_TRUE(readWavFile(path.string(), audio, &error)) << error;
    return audio;
}

// Nothing but the named files: no hidden temporary left behind.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives names in no particular order, so they are sorted before being
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(StretchCommand, UsageAndJobErrors) {
    const fs::path dir = fixtures::scratchDir("stretch-errors");
    const std::string in =
        fixtures::makeWav({.seconds = 0.2, .sampleRate = 48000, .channels = 2, .toneHz = 440.0, .extraName = ""})
            .string();
    const std::string out = (dir / "out.wav").string();
    // In order: no speed, a speed out of range (0.25 is still accepted in the other test), a speed
    // that is not a number, a zero piece, a fractional piece, no OUT, a third file name and an
    // unknown option.
    const std::vector<std::vector<std::string>> usage = {
        {"stretch", in, out},
        {"stretch", in, out, "--speed", "0.1"},
        {"stretch", in, out, "--speed", "fast"},
        {"stretch", in, out, "--speed", "0.5", "--piece", "0"},
        {"stretch", in, out, "--speed", "0.5", "--piece", "1.5"},
        {"stretch", in, "--speed", "0.5"},
        {"stretch", in, out, "extra", "--speed", "0.5"},
        {"stretch", in, out, "--speed", "0.5", "--pitch", "2"},
    };
    for (const auto& args : usage) {
        const Result r = runTool(args, dir);
        EXPECT_EQ(r.status, 2) << args.size() << " " << args.back();
        EXPECT_NE(r.err.find("usage: ostrel stretch IN.wav OUT.wav --speed S [--piece FRAMES]"), std::string::npos)
            << r.err;
    }

    // Channels and rate are left at the fixture's defaults, and the message expected below
    // (2-channel, 48000 Hz) depends on them.
    const std::string u8 = fixtures::makeWav({.seconds = 0.2, .codec = "pcm_u8", .extraName = ""}).string();
    const std::string notWav = (dir / "not.wav").string();
    fixtures::writeFileAtomically(notWav, {'n', 'o', 'p', 'e'});
    struct Job {
        std::vector<std::string> args;
        const char* message;
    };
    const Job jobs[] = {
        {{"stretch", (dir / "missing.wav").string(), out, "--speed", "0.5"}, "ostrel: cannot read "},
        {{"stretch", notWav, out, "--speed", "0.5"}, "ostrel: cannot read "},
        {{"stretch", u8, out, "--speed", "0.5"}, "8-bit, 2-channel, 48000 Hz sound is not supported"},
        {{"stretch", in, (dir / "no-such-folder" / "out.wav").string(), "--speed", "0.5"}, "ostrel: cannot write "},
    };
    for (const Job& job : jobs) {
        const Result r = runTool(job.args, dir);
        EXPECT_EQ(r.status, 1) << job.message;
        EXPECT_NE(r.err.find(job.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_TRUE(r.out.empty());
    }
    // Only the file written by the test itself remains, so neither the refused command lines nor
    // the failed jobs left an OUT file or a partial one.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"not.wav"});
}

TEST(StretchCommand, RetimesWholeFiles) {
    const fs::path dir = fixtures::scratchDir("stretch-files");
    const fs::path in16 =
        fixtures::makeWav({.seconds = 2.0, .sampleRate = 48000, .channels = 2, .toneHz = 196.0, .extraName = ""});
    const WavAudio source = load(in16);

    // Normal speed: the input delayed by the pitch filter, bit for bit.
    const fs::path same = dir / "same.wav";
    Result r = runTool({"stretch", in16.string(), same.string(), "--speed", "1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    const WavAudio copied = load(same);
    EXPECT_EQ(copied.format.bitsPerSample, 16);
    EXPECT_EQ(copied.format.channels, 2);
    EXPECT_EQ(copied.format.sampleRate, 48000u);
    ASSERT_GT(copied.frameCount(), source.frameCount() - 1024);
    // Besides being a check, this bound keeps the memcmp below inside the source data.
    ASSERT_LE(copied.frameCount(), source.frameCount());
    // 17 frames of 4 bytes each (2 channels of 16 bits), so the copy's sound starts 68 bytes in.
    const size_t delay = 17 * 4;
    EXPECT_EQ(0, std::memcmp(copied.data.data() + delay, source.data.data(), copied.data.size() - delay));

    // Half and quarter speed through the engine, four times by dropping frames, 24-bit kept as 24-bit.
    const fs::path in24 =
        fixtures::makeWav({.seconds = 2.0, .channels = 2, .codec = "pcm_s24le", .toneHz = 330.0, .extraName = ""});
    // ratio is the expected length relative to the input, the inverse of speed: 0.25 gives 4.0.
    struct Case {
        fs::path in;
        const char* speed;
        const char* piece;
        double ratio;
        int bits;
    };
    const Case cases[] = {
        {in16, "0.5", "128", 2.0, 16}, {in16, "0.25", "512", 4.0, 16}, {in16, "2", "1000", 0.5, 16},
        {in16, "4", "128", 0.25, 16},  {in24, "0.5", "128", 2.0, 24},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / "out.wav";
        // Without this, the next case would find OUT taken and write to another name, and load()
        // would read the previous case's file.
        fs::remove(out);
        r = runTool({"stretch", c.in.string(), out.string(), "--speed", c.speed, "--piece", c.piece}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const WavAudio stretched = load(out);
        const WavAudio original = load(c.in);
        EXPECT_EQ(stretched.format.bitsPerSample, c.bits);
        // For 96000 input frames at speed 0.5 the ideal is 192000, and the tolerance below is 512
        // + 2449 * 2 = 5410 frames. The part in brackets counts input frames, so it is scaled by
        // the ratio.
        const double ideal = static_cast<double>(original.frameCount()) * c.ratio;
        // What the engine still holds at the end (at most a ring of input) is not written.
        EXPECT_NEAR(static_cast<double>(stretched.frameCount()), ideal, 512 + (17 + 512 + 1920) * c.ratio) << c.speed;
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"out.wav", "same.wav"}));
    }

    // An existing OUT is never replaced: the next free name is taken, and said.
    const auto before = fs::file_size(dir / "out.wav");
    r = runTool({"stretch", in16.string(), (dir / "out.wav").string(), "--speed", "0.5"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("written to " + (dir / "out (1).wav").string()), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(dir / "out.wav"), before);
    // A space sorts before a full stop, which puts "out (1).wav" first.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"out (1).wav", "out.wav", "same.wav"}));
}
