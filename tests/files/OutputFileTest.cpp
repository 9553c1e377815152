// Output files and work folders on a real file system: names taken without replacing anything, also by
// writers racing for the same name, and our stale work told apart from everything else.
#include "app/files/OutputFile.h"
#include "app/files/InputFile.h"
#include "app/files/WorkFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process id keeps test runs going on at the same time apart, and the folder is emptied first,
// so tests can count its entries exactly. Asking for the same name twice deletes what the first
// call's user wrote.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("ostrel-files-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text can be read back by the
// next one.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A process id that is certainly not running: a child that has already been reaped.
pid_t deadPid() {
    const pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Moves the modification time back instead of waiting. It counts from the file's present time, so
// repeated calls add up.
void age(const fs::path& p, int seconds) {
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::seconds(seconds));
}

}  // namespace

TEST(OutputFile, TakesTheNextFreeNameAndNeverReplaces) {
    const fs::path dir = scratch("names");
    write(dir / "clip.mp4", "the user's own");
    fs::create_directory(dir / "clip (1).mp4");  // a folder of that name is not replaced either
    std::string error;
    auto out = OutputFile::create((dir / "clip.mp4").string(), &error);
    ASSERT_TRUE(out) << error;
    EXPECT_TRUE(OutputFile::isPartialName(fs::path(out->partialPath()).filename().string()));
    // The partial file sits beside its target, so that it can get its final name without a copy
    // between file systems.
    EXPECT_EQ(fs::path(out->partialPath()).parent_path(), dir);
    ASSERT_TRUE(out->writeAll("new", 3, &error));
    ASSERT_TRUE(out->commitUnique(&error)) << error;
    // clip.mp4 is taken by a file and "clip (1).mp4" by a folder, so the first free number is 2.
    EXPECT_EQ(out->finalPath(), (dir / "clip (2).mp4").string());
    EXPECT_EQ(slurp(dir / "clip.mp4"), "the user's own");
    EXPECT_EQ(slurp(dir / "clip (2).mp4"), "new");

    // Replacing is only for what is meant to be replaced (a table).
    auto table = OutputFile::create((dir / ".HashTable.xml").string(), &error);
    // The order of the && chain matters: a null table is never dereferenced, and nothing is
    // committed after a failed write.
    ASSERT_TRUE(table && table->writeAll("a", 1, &error) && table->commitReplacing(&error));
    table = OutputFile::create((dir / ".HashTable.xml").string(), &error);
    ASSERT_TRUE(table && table->writeAll("b", 1, &error) && table->commitReplacing(&error));
    EXPECT_EQ(slurp(dir / ".HashTable.xml"), "b");

    // Dropped without a commit: nothing is left; a relative path is refused outright.
    {
        auto dropped = OutputFile::create((dir / "gone.wav").string(), &error);
        ASSERT_TRUE(dropped);
    }
    // The four are clip.mp4, the folder "clip (1).mp4", "clip (2).mp4" and .HashTable.xml. A
    // partial file left by any of the writers above would make it five.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
    EXPECT_FALSE(OutputFile::create("relative.mp4", &error));
    EXPECT_FALSE(fs::exists("relative.mp4"));
}

TEST(OutputFile, WritersRacingForOneNameEachKeepTheirOwnFile) {
    const fs::path dir = scratch("race");
    constexpr int kWriters = 8;
    std::vector<std::string> taken(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        // i is captured by value because the loop goes on changing it. The vector already has its
        // full size, so each thread can store into its own element without a lock.
        threads.emplace_back([&, i] {
            std::string error;
            auto out = OutputFile::create((dir / "movie.mp4").string(), &error);
            const std::string mine = "writer " + std::to_string(i);
            if (out && out->writeAll(mine.data(), mine.size(), &error) && out->commitUnique(&error))
                taken[static_cast<std::size_t>(i)] = out->finalPath();
        });
    }
    for (auto& t : threads) t.join();
    // A writer that failed leaves an empty name. Two of those, or two equal names, make the set
    // too small; a single one is caught below, where reading it gives no text.
    std::set<std::string> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(slurp(taken[static_cast<std::size_t>(i)]), "writer " + std::to_string(i));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), kWriters);
}

TEST(WorkFolder, OnlyOurStaleWorkIsRemoved) {
    const fs::path dir = scratch("stale");
    const pid_t dead = deadPid();
    const std::string deadPartial = OutputFile::partialPrefix("clip.mp4", dead) + "Ab12Cd";
    // The parent's id stands for another process that is still running, so this file is spared
    // although it is old enough.
    const std::string livePartial = OutputFile::partialPrefix("clip.mp4", ::getppid()) + "Ab12Cd";
    const std::string freshPartial = OutputFile::partialPrefix("other.mp4", dead) + "Zz99Yy";
    for (const std::string& name : {deadPartial, livePartial, freshPartial, std::string(".clip.mp4"),
                                    std::string(".clip.mp4.ostrel-12-toolong7"), std::string("clip.mp4")})
        write(dir / name, "x");
    // Every file but freshPartial is aged, so that one is spared for its age alone, its process
    // being dead. The name ending in toolong7 has eight characters where the partial names have
    // six; the count of 1 below shows that it is not removed either.
    for (const std::string& name : {deadPartial, livePartial, std::string(".clip.mp4"),
                                    std::string(".clip.mp4.ostrel-12-toolong7"), std::string("clip.mp4")})
        age(dir / name, 120);
    EXPECT_EQ(WorkFolder::removeStalePartials(dir.string()), 1);
    EXPECT_FALSE(fs::exists(dir / deadPartial));
    for (const std::string& name : {livePartial, freshPartial, std::string(".clip.mp4"), std::string("clip.mp4")})
        EXPECT_TRUE(fs::exists(dir / name)) << name;

    const fs::path runs = dir / "runs";
    // None of these folders is aged, so the process id in the name has to decide. The inner folder
    // makes each one non-empty, which a plain rmdir would refuse. Both folders of the dead process
    // go; this process's own, run-x and keep remain.
    for (const std::string& name : {"run-" + std::to_string(dead), "run-" + std::to_string(dead) + "-source",
                                    "run-" + std::to_string(::getpid()), std::string("run-x"), std::string("keep")})
        fs::create_directories(runs / name / "inner");
    EXPECT_EQ(WorkFolder::removeStaleRunFolders(runs.string()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(runs), fs::directory_iterator()), 3);
}

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const fs::path dir = scratch("inputs");
    ASSERT_EQ(::mkfifo((dir / "x.mp4").c_str(), 0600), 0);
    write(dir / "ok.mp4", "data");
    std::string error;
    EXPECT_EQ(InputFile::openRegular((dir / "x.mp4").string(), &error), -1);  // would block without O_NONBLOCK
    EXPECT_EQ(error, "not a regular file");
    // A folder and a character device are refused as well; /dev/zero would never reach an end when
    // read.
    EXPECT_FALSE(InputFile::isRegular(dir.string(), &error));
    EXPECT_FALSE(InputFile::isRegular("/dev/zero", &error));
    const int fd = InputFile::openRegular((dir / "ok.mp4").string(), &error);
    ASSERT_GE(fd, 0);
    char buf[4];
    EXPECT_EQ(::read(fd, buf, 4), 4);
    ::close(fd);
}
