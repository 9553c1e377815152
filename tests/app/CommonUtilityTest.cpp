/*
 * Exercises the naming, text, clock, settings and log helpers of CommonUtility, ZAVUtility and
 * QORLog against real files instead of mocks. Tests that touch the disk first take a scratch
 * folder, then point the helper at it by argument or through TMPDIR, XDG_CONFIG_HOME or
 * XDG_DATA_HOME. Those variables and the default QLocale belong to the whole process, so they must
 * be set before the helper reads them, and a test that forgets to do so sees what an earlier one
 * left behind. Expected values are written out by hand, so a change in a helper's rounding,
 * numbering or refusal rules shows up here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QTimeZone>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "CommonUtility.h"
#include "QORLog.h"
#include "ZAVUtility.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
// The unnamed stream is destroyed at the end of the statement, so the byte is on disk when touch
// returns.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }
}  // namespace

TEST(UniqueName, FollowsTheNumberingAndIgnoresFolders) {
    auto dir = fixtures::scratchDir("unique");
    // The helper returns a full path; only the last component is compared, which keeps the scratch
    // folder's location out of the expectations.
    auto unique = [&](const std::string& n) {
        return fs::path(CommonUtility::generateUniqueNameWithSuggestedName(n, dir.string())).filename().string();
    };
    EXPECT_EQ(unique("movie.mp4"), "movie.mp4");
    fs::create_directory(dir / "movie.mp4");  // a folder does not take the name
    EXPECT_EQ(unique("movie.mp4"), "movie.mp4");
    fs::remove(dir / "movie.mp4");
    touch(dir / "movie.mp4");
    // The number goes before the extension and is the first free one counting from 1, so with
    // "movie.mp4" and "movie (1).mp4" taken the answer is "movie (2).mp4".
    EXPECT_EQ(unique("movie.mp4"), "movie (1).mp4");
    touch(dir / "movie (1).mp4");
    EXPECT_EQ(unique("movie.mp4"), "movie (2).mp4");
    // Without a dot there is no extension to protect, and the number goes at the very end.
    touch(dir / "noext");
    EXPECT_EQ(unique("noext"), "noext (1)");
}

TEST(UniqueName, LongNamesStayUnder256BytesWithoutSplittingCharacters) {
    auto dir = fixtures::scratchDir("unique-long");
    // The loop stops at 290 bytes, 145 characters; with ".mp4" the name is 294 bytes, over the 255
    // that common file systems allow for one name.
    std::string base;
    while (base.size() < 290) base += "\xC3\xA9";  // é, two bytes each
    std::string name = base + ".mp4";              // ~300 bytes
    std::string got = fs::path(CommonUtility::generateUniqueNameWithSuggestedName(name, dir.string())).filename();
    EXPECT_LT(got.size(), 256u);
    // The folder is empty, yet the shortened name is numbered too. The suffix and extension take 8
    // bytes and must survive, so the cut falls in the base.
    EXPECT_EQ(got.substr(got.size() - 8), " (1).mp4");
    // The prefix function stops at the first byte that is not valid UTF-8. Half a character before
    // " (1).mp4" would make its result shorter than got.
    EXPECT_EQ(CommonUtility::fetchStringWithOriginalString(got, got.size()), got) << "cut inside a character";
}

TEST(Utf8Prefix, Cases) {
    // The limit n counts bytes, and the result is the longest run of whole characters that fits:
    // "a" plus a two-byte character needs 3, so a limit of 2 gives just "a". A byte that can't
    // start a character ends the result at once, even with good text behind it. The literal with
    // \xFF is split in two because a, b and c are hex digits and would be read as part of the
    // escape.
    struct Row {
        std::string text;
        size_t n;
        std::string want;
    } rows[] = {
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 10, "abc"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC", 2, ""},
        {"\xFF"
         "abc",
         3, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(CommonUtility::fetchStringWithOriginalString(r.text, r.n), r.want) << r.text;
}

TEST(ClockTexts, RoundToTheNearestSecond) {
    // 59.5 rounds up to 60 and must carry into the minutes, not appear as 60 seconds. Hours
    // neither wrap at 24 nor stop at two digits.
    EXPECT_EQ(CommonUtility::timeInReadableUnit(59.5f), "00:01:00");
    EXPECT_EQ(CommonUtility::timeInReadableUnit(100.0f * 3600), "100:00:00");
    EXPECT_EQ(CommonUtility::stringFromTime(3661.0), "01:01:01");
    EXPECT_EQ(CommonUtility::stringFromTime(0.4), "00:00:00");
}

TEST(Existence, FilesAndFolders) {
    auto dir = fixtures::scratchDir("exist");
    touch(dir / "f");
    // Both functions check the kind of entry as well as its presence, so each says no to the
    // other's kind.
    EXPECT_TRUE(CommonUtility::fileExistsAtPath((dir / "f").string()));
    EXPECT_FALSE(CommonUtility::fileExistsAtPath(dir.string()));
    EXPECT_TRUE(CommonUtility::directoryExistsAtPath(dir.string()));
    EXPECT_FALSE(CommonUtility::directoryExistsAtPath((dir / "f").string()));
    EXPECT_FALSE(CommonUtility::fileExistsAtPath(""));
    EXPECT_FALSE(CommonUtility::directoryExistsAtPath(""));
}

TEST(TemporaryDirectory, PrivateAndRefusedWhenPlanted) {
    auto root = fixtures::scratchDir("tmpdir");
    // TMPDIR is changed again further down and the new value is expected to count, so the helper
    // may not remember its first answer.
    setenv("TMPDIR", root.c_str(), 1);
    std::string mine = root.string() + "/QOR-" + std::to_string(getuid());

    EXPECT_EQ(CommonUtility::temporaryDirectory(), mine);
    struct stat st {};
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    // The mask drops the file type bits. Only the owner may have access, whatever the umask is.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::remove(mine);
    fs::create_directory(root / "elsewhere");
    // The link leads to a folder of the same user, so an owner check that followed it would find
    // nothing wrong; the link itself has to be noticed.
    fs::create_directory_symlink(root / "elsewhere", mine);
    EXPECT_EQ(CommonUtility::temporaryDirectory(), "") << "a link must be refused";
    // Removing a link leaves its target, and "elsewhere" is needed again below.
    fs::remove(mine);
    touch(mine);
    EXPECT_EQ(CommonUtility::temporaryDirectory(), "") << "a file in its place must be refused";
    fs::remove(mine);
    // Our own folder once left open, or holding a link we never made, is set aside with what it holds and
    // made anew: links planted in it must not carry our sound elsewhere.
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "left open" : "a planted link");
        fs::create_directory(mine);
        // The mode is set explicitly because the umask shapes what create_directory makes. The
        // link is planted in both rounds; in the second the mode is already right, leaving the
        // link as the one reason to replace the folder.
        fs::permissions(mine, open ? fs::perms::all : fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directory_symlink(root / "elsewhere", fs::path(mine) / "OstrelExtractAudio");
        EXPECT_EQ(CommonUtility::temporaryDirectory(), mine);
        ASSERT_EQ(stat(mine.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::is_empty(mine));
        // The name is the same as the planted link's. It must now be a real folder, and
        // "elsewhere" must still be empty.
        const std::string extract = CommonUtility::temporarySubdirectory("OstrelExtractAudio");
        EXPECT_EQ(extract, mine + "/OstrelExtractAudio");
        EXPECT_FALSE(fs::is_symlink(extract));
        EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
        // The next round begins without our folder and without the one set aside. remove_all
        // deletes links but does not follow them.
        fs::remove_all(mine);
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().find(".set-aside-") != std::string::npos) fs::remove_all(e.path());
    }

    // A $TMPDIR that does not exist yet is made, our folder inside it still private.
    auto deeper = root / "not" / "yet";
    setenv("TMPDIR", deeper.c_str(), 1);
    std::string inside = deeper.string() + "/QOR-" + std::to_string(getuid());
    EXPECT_EQ(CommonUtility::temporaryDirectory(), inside);
    ASSERT_EQ(stat(inside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The path in mine lies under root, so the variable has to point there again for the last
    // check.
    setenv("TMPDIR", root.c_str(), 1);

    // Giving a folder to another user normally takes root, so an ordinary run skips this case.
    if (getuid() == 0) {
        fs::create_directory(mine);
        ASSERT_EQ(chown(mine.c_str(), 12345, 12345), 0);
        EXPECT_EQ(CommonUtility::temporaryDirectory(), "") << "someone else's folder must be refused";
    }
    unsetenv("TMPDIR");
}

TEST(Numbers, NumericPrefixAndWholeNumber) {
    // The prefix is the longest start that reads as a number: "1e" gives "1" because an exponent
    // needs digits, and "1:30" stops at the colon. Whole is true when nothing is left over, except
    // that an empty string is no number.
    struct Row {
        const char* in;
        const char* prefix;
        bool whole;
    } rows[] = {
        {"12.5", "12.5", true}, {"12.5abc", "12.5", false}, {"abc", "", false}, {"", "", false},
        {"-3", "-3", true},     {"1e3", "1e3", true},       {"1e", "1", false}, {".5", ".5", true},
        {"5.", "5.", true},     {"1:30", "1", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ZAVUtility::numericStringFromString(r.in), r.prefix) << r.in;
        EXPECT_EQ(ZAVUtility::stringIsNumber(r.in), r.whole) << r.in;
    }
}

TEST(Settings, SpeedUnitFollowsTheKeyThenTheLocale) {
    auto dir = fixtures::scratchDir("settings");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // setPath affects only QSettings objects made afterwards, so it comes before the first
    // settings() call of this test.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.string()));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZAVUtility::settings()->remove("ZAVSpeedSettingDisplay");
    EXPECT_TRUE(ZAVUtility::getcurrentSpeedSetting()) << "metric locale without the key";
    // A stored 0 must be told apart from a missing key; otherwise the metric locale would win over
    // the user's choice.
    ZAVUtility::settings()->setValue("ZAVSpeedSettingDisplay", 0);
    EXPECT_FALSE(ZAVUtility::getcurrentSpeedSetting()) << "0 means miles even in a metric locale";
    ZAVUtility::settings()->setValue("ZAVSpeedSettingDisplay", 1);
    EXPECT_TRUE(ZAVUtility::getcurrentSpeedSetting());

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ZAVUtility::settings()->remove("ZAVSpeedSettingDisplay");
    EXPECT_FALSE(ZAVUtility::getcurrentSpeedSetting());

    EXPECT_EQ(ZAVUtility::getExportSetting(), 0);
    ZAVUtility::settings()->setValue("ZAVExportSetting", 2);
    EXPECT_EQ(ZAVUtility::getExportSetting(), 2);
    EXPECT_EQ(ZAVUtility::userConfigDirectory(), dir.string() + "/QOR Uploader");
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Log, WritesOneLinePerCallInTheLogFolder) {
    auto dir = fixtures::scratchDir("log");
    setenv("XDG_DATA_HOME", dir.c_str(), 1);  // read once, before the first use of the support folder
    QORLog& log = QORLog::getLog();
    ASSERT_FALSE(log.path().empty());
    log.logFunction("openContentList", 42, "opened %d movies", 2);
    // The macro fills in the function and line itself. They vary with this source, so only the
    // separator and the last 6 characters are checked below.
    QOR_LOG("%s", "second");
    // Nothing here flushes or closes the log, so both lines are found only if each call hands its
    // line to the file before it returns.
    std::ifstream f(log.path());
    std::string first, second;
    std::getline(f, first);
    std::getline(f, second);
    EXPECT_EQ(first, "openContentList - line: 42: opened 2 movies");
    EXPECT_NE(second.find(" - line: "), std::string::npos);
    EXPECT_EQ(second.substr(second.size() - 6), "second");
    EXPECT_EQ(fs::path(log.path()).parent_path().filename(), "QORLog");

    // Lines written from several threads at once come out whole, one per call.
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        writers.emplace_back([&log, t] {
            // The thread number goes in twice, as the line number and inside the text, so a line
            // mixed from two threads gives itself away.
            for (int i = 0; i < kLines; ++i) log.logFunction("writer", t, "line %d of thread %d %s", i, t, "end");
        });
    }
    for (auto& w : writers) w.join();
    std::ifstream all(log.path());
    std::map<int, int> perThread;
    for (std::string line; std::getline(all, line);) {
        // The two lines logged above are in the same file and are passed over.
        if (line.rfind("writer - line: ", 0) != 0) continue;
        int t = -1, i = -1, again = -2;
        // %7s writes at most seven characters and a terminator, which fills these 8 bytes.
        char tail[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "writer - line: %d: line %d of thread %d %7s", &t, &i, &again, tail), 4)
            << line;
        EXPECT_EQ(t, again) << line;
        EXPECT_STREQ(tail, "end") << line;
        ++perThread[t];
    }
    // A thread that lost all its lines would have no entry, and the loop below would not miss it.
    ASSERT_EQ(perThread.size(), static_cast<size_t>(kThreads));
    for (const auto& [t, n] : perThread) EXPECT_EQ(n, kLines) << "thread " << t;
}

TEST(DateTexts, DateAndTimeOfTheInstantInTheGivenZone) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 2024-06-01 23:30:15 UTC is already June 2 in Tokyo.
    const QDateTime instant(QDate(2024, 6, 1), QTime(23, 30, 15), QTimeZone::utc());
    // A fixed offset needs no time zone database. 23:30:15 plus 9 hours is 32:30:15, that is
    // 8:30:15 on the next day.
    const QTimeZone tokyo(9 * 3600);
    EXPECT_EQ(ZAVUtility::dateStringFromDateTaken(instant, tokyo),
              QLocale().toString(QDate(2024, 6, 2), QLocale::ShortFormat));
    const QString time = ZAVUtility::timeStringFromDateTaken(instant, tokyo);
    EXPECT_TRUE(time.startsWith("8:30:15")) << time.toStdString();
    // The US locale uses a 12-hour clock, so 23:30:15 reads 11:30:15. The AM or PM part and its
    // spacing are left unchecked.
    EXPECT_EQ(ZAVUtility::timeStringFromDateTaken(instant, QTimeZone::utc()).left(8), "11:30:15");
}
