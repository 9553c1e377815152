/*
 * Exercises the content model from opening a list of movies to the start points, dates, thumbnails
 * and GPS traces derived from it. Most tests go through the one ZAVContents instance of the
 * process: initContentList replaces its items, setters or adjustStartPointForItemList change its
 * state, and the getters are compared with worked values. Since that instance outlives a test,
 * several tests put offsets or indices back at their end. The ZAVPlayerItem tests build single
 * items instead and need no list. Folders of export results reach the model through a hand-over
 * file on disk, which the tests write themselves.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "ContentTestSupport.h"
#include "app/CommonUtility.h"
#include "app/VAQ/VAQHashGenerator.h"
#include "app/content/ZAVContents.h"
#include "app/content/ZAVPlayerItem.h"
#include "app/platform/MediaAsset.h"
#include "app/platform/PropertyList.h"
#include "tests/fixtures/Atoms.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;
using namespace contenttest;

namespace {

ZAVContents& contents() { return ZAVContents::getInstance(); }

// ASSERT_TRUE returns from this helper only, so after a failed write the calling test is marked as
// failed but still runs on.
void writeHandOver(const PlistValue& root) {
    ASSERT_TRUE(writePlistFileAtomically(CommonUtility::getFoldersMultiViewFilePath(), root));
}

PlistValue folderList(const std::vector<PlistValue>& entries) {
    return PlistValue::makeDict({{"QORFolderMultiViewKey", PlistValue::makeArray(entries)}});
}

// Written anew on each call, unlike the cached fixtures, so a changed spec always takes effect.
std::string crafted(const std::string& name, const fixtures::CraftedMovieSpec& spec) {
    const fs::path path = fixtures::scratchDir("content-crafted") / name;
    fixtures::writeCraftedMovie(path, fixtures::craftMovie(spec));
    return path.string();
}

// Movie headers count seconds from the start of 1904, Unix time from 1970. Between them lie 66
// years with 17 leap days: 24107 days of 86400 s.
constexpr std::uint64_t k1904To1970 = 2082844800;

// The offset is taken at the 1970 epoch. For the fixed-offset zones compared here the instant
// makes no difference; for a zone with summer time it would.
int offsetOf(const QTimeZone& zone) { return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())); }

}  // namespace

// The shared instance as a process first sees it. The check runs in a child that starts this program
// afresh (whatever ran before in this process may have filled the instance); it names what differs.
TEST(ZAVContents, AFreshInstanceIsEmpty) {
    // The default style only forks, and a forked child would inherit the instance as earlier tests
    // left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends with code 0 whether or not a check failed, so the pattern on stderr decides:
    // "fresh" alone passes, while a line such as "items; minDuration; " does not match and appears
    // in the failure report. _Exit leaves without running static destructors.
    EXPECT_EXIT(
        {
            std::string wrong;
            auto expect = [&wrong](bool ok, const char* what) {
                if (!ok) wrong += std::string(what) + "; ";
            };
            expect(contents().itemList().empty(), "items");
            expect(contents().minDuration() == std::numeric_limits<float>::max(), "minDuration");
            expect(static_cast<double>(contents().minDuration()) == 3.4028234663852886e38, "minDuration as double");
            expect(contents().mainMovieContentIndex() == 0, "mainMovieContentIndex");
            expect(contents().mainSoundContentIndex() == 0, "mainSoundContentIndex");
            expect(contents().mainGPSContentIndex() == 0, "mainGPSContentIndex");
            expect(!contents().startTimeInterval(), "startTimeInterval");
            expect(contents().getGPSPlayerItem() == nullptr, "getGPSPlayerItem");
            expect(!contents().getMainDateTaken(), "getMainDateTaken");
            expect(contents().getMainDateTakenInSecondsForItemIndex(0) == 0, "getMainDateTakenInSecondsForItemIndex");
            expect(&contents() == &ZAVContents::getInstance(), "one instance");
            std::fprintf(stderr, "%s\n", wrong.empty() ? "fresh" : wrong.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^fresh\n$");
}

// The result is the number of movies that cannot be played, but only up to two: {bad, locked}
// gives 2, while {bad, locked, bad, good} has three and gives 0. A result of 0 therefore does not
// prove that each movie is playable.
TEST(ZAVContents, ResultCountsUnplayableAndProtectedMovies) {
    const std::string good = movieOfSeconds(1);
    const std::string bad = notAMovie();
    const std::string locked = encryptedMovie();
    const std::string cut = truncatedMovie();
    struct {
        std::vector<std::string> movies;
        int expected;
    } cases[] = {
        {{good}, 0},
        {{good, good}, 0},
        {{good, bad}, 1},
        {{cut, good}, 1},
        {{cut}, 1},
        {{locked, good}, 1},
        {{bad, locked}, 2},
        {{bad, bad, good}, 2},
        {{cut, good, locked}, 2},
        // Three or more unsupported movies are not refused.
        {{bad, bad, bad}, 0},
        {{bad, locked, bad, good}, 0},
    };
    // The cases run one after another on the same instance, so each also shows that opening
    // replaces the list before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.movies));
        EXPECT_EQ(contents().initContentList(c.movies, {}), c.expected);
        // Unsupported movies are counted, not dropped.
        ASSERT_EQ(contents().itemList().size(), c.movies.size());
        EXPECT_EQ(contents().contentList(), c.movies);
        for (std::size_t i = 0; i < c.movies.size(); ++i) EXPECT_EQ(contents().itemList()[i]->url(), c.movies[i]);
    }
}

// An empty list returns 0 just like a successful opening, so the caller cannot tell from the
// result that the old list is still in place.
TEST(ZAVContents, EmptyListChangesNothing) {
    const std::vector<std::string> movies = {movieOfSeconds(1), movieOfSeconds(2)};
    ASSERT_EQ(contents().initContentList(movies, {}), 0);
    const auto first = contents().itemList()[0];
    EXPECT_EQ(contents().initContentList({}, {}), 0);
    EXPECT_EQ(contents().contentList(), movies);
    ASSERT_EQ(contents().itemList().size(), 2u);
    // Compares the item itself, not its path: a list rebuilt from the same movies would fail here.
    EXPECT_EQ(contents().itemList()[0], first);
}

// Three movies meet two WAV files and four folder entries. Missing entries leave the item's value
// unset, and the fourth folder has no movie and is ignored.
TEST(ZAVContents, WavFilesAndExportFoldersGoByPositionAndTheHandOverIsDeleted) {
    const std::vector<std::string> movies = {movieOfSeconds(1), movieOfSeconds(2), movieOfSeconds(1)};
    // A non-text entry keeps its place: folder 2 still belongs to movie 2.
    writeHandOver(folderList({PlistValue::makeString("/exports/first"), PlistValue::makeInteger(7),
                              PlistValue::makeString("/exports/third"), PlistValue::makeString("/exports/extra")}));
    // An open that leaves the hand-over (a tool's) neither reads nor deletes it.
    ASSERT_EQ(contents().initContentList(movies, {}), 0);
    EXPECT_FALSE(contents().itemList()[0]->exportDir());
    EXPECT_TRUE(fs::exists(CommonUtility::getFoldersMultiViewFilePath()));
    // Take is what makes this opening read the hand-over file and remove it; the result reflects
    // only the movies.
    ASSERT_EQ(contents().initContentList(movies, {"/w/0.wav", "/w/1.wav"}, ZAVContents::HandOver::Take), 0);
    const auto& items = contents().itemList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->wavFile(), "/w/0.wav");
    EXPECT_EQ(items[1]->wavFile(), "/w/1.wav");
    EXPECT_FALSE(items[2]->wavFile());
    EXPECT_EQ(items[0]->exportDir(), "/exports/first");
    EXPECT_FALSE(items[1]->exportDir());
    EXPECT_EQ(items[2]->exportDir(), "/exports/third");
    EXPECT_FALSE(fs::exists(CommonUtility::getFoldersMultiViewFilePath()));

    // The hand-over was for that opening only.
    ASSERT_EQ(contents().initContentList(movies, {}, ZAVContents::HandOver::Take), 0);
    EXPECT_FALSE(contents().itemList()[0]->exportDir());
}

// Reading the hand-over never makes the opening fail: the result stays 0, the items get no folder,
// and the file goes away so that it cannot affect the next opening.
TEST(ZAVContents, UnreadableHandOverGivesNoFoldersAndIsStillDeleted) {
    const std::vector<std::string> movies = {movieOfSeconds(1)};
    const std::string path = CommonUtility::getFoldersMultiViewFilePath();
    const std::vector<std::vector<std::uint8_t>> broken = {
        {'<', '?', 'x', 'm', 'l'},  // cut short
        fixtures::garbageBytes(300, 7),
    };
    for (const auto& bytes : broken) {
        fixtures::writeFileAtomically(path, bytes);
        EXPECT_EQ(contents().initContentList(movies, {}, ZAVContents::HandOver::Take), 0);
        EXPECT_FALSE(contents().itemList()[0]->exportDir());
        EXPECT_FALSE(fs::exists(path));
    }
    // A root that is not a dictionary, and a key holding no list.
    for (const PlistValue& root : {PlistValue::makeArray({PlistValue::makeString("/x")}),
                                   PlistValue::makeDict({{"QORFolderMultiViewKey", PlistValue::makeString("/x")}})}) {
        // These files parse as property lists, so it is the shape of the content that is rejected,
        // not the syntax.
        writeHandOver(root);
        EXPECT_EQ(contents().initContentList(movies, {}, ZAVContents::HandOver::Take), 0);
        EXPECT_FALSE(contents().itemList()[0]->exportDir());
        EXPECT_FALSE(fs::exists(path));
    }
}

// The stored picture is 160x120 in all four turns, so only the rotation can make the answer
// differ. A half turn leaves the picture wide and does not count.
TEST(ZAVContents, PortraitComesFromAQuarterTurnOfTheFirstVideoTrack) {
    struct {
        int degrees;
        bool portrait;
    } cases[] = {{0, false}, {90, true}, {180, false}, {270, true}};
    for (const auto& c : cases) {
        fixtures::MovieSpec spec;
        spec.seconds = 1;
        spec.width = 160;
        spec.height = 120;
        spec.rotationDegrees = c.degrees;
        SCOPED_TRACE(c.degrees);
        ASSERT_EQ(contents().initContentList({fixtures::makeMovie(spec).string()}, {}), 0);
        EXPECT_EQ(contents().itemList()[0]->isPortrait(), c.portrait);
    }
    // No video track: not portrait, and still playable.
    fixtures::MovieSpec soundOnly;
    soundOnly.seconds = 1;
    soundOnly.video = false;
    ASSERT_EQ(contents().initContentList({fixtures::makeMovie(soundOnly).string()}, {}), 0);
    EXPECT_FALSE(contents().itemList()[0]->isPortrait());
}

// A quarter turn needs the first and fourth values to be exactly 0 and the second and third to be
// 1 and -1 in either order. The shift is ignored, as with 240. Two equal signs, {0, 1, 1, 0}, are
// a mirrored turn and do not count, and there is no tolerance: 0.99999 or 1e-9 already fails.
TEST(ZAVContents, ExactTransformRuleForPortrait) {
    struct {
        AffineTransform t;
        bool portrait;
    } cases[] = {
        {{0, 1, -1, 0, 0, 0}, true},        {{0, -1, 1, 0, 0, 0}, true},     {{0, 1, -1, 0, 240, 0}, true},
        {{1, 0, 0, 1, 0, 0}, false},        {{-1, 0, 0, -1, 0, 0}, false},   {{0, 1, 1, 0, 0, 0}, false},
        {{0, 0.99999, -1, 0, 0, 0}, false}, {{1e-9, 1, -1, 0, 0, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.t.isQuarterTurn(), c.portrait) << c.t.a << " " << c.t.b;
}

TEST(ZAVContents, NewItemDefaults) {
    auto item = ZAVPlayerItem::playerItemWithURL(movieOfSeconds(2));
    EXPECT_FALSE(item->isReverse());
    EXPECT_FALSE(item->hasGPS());
    EXPECT_FALSE(item->isPortrait());
    EXPECT_EQ(item->startTime(), 0);
    EXPECT_NEAR(item->durationSoundMatching(), 2.0, 1e-6);
    // Until an alignment has run, the matching duration is the full length of the asset, hence the
    // exact comparison.
    EXPECT_EQ(item->durationSoundMatching(), item->assetDurationSeconds());
    // An item without an asset must still answer: duration 0 and no date.
    ZAVPlayerItem withoutAsset(nullptr);
    EXPECT_EQ(withoutAsset.durationSoundMatching(), 0);
    EXPECT_FALSE(withoutAsset.dateTaken());
}

namespace {
struct StartCase {
    const char* name;
    std::vector<double> seconds;                // movie durations
    // Entry i belongs to movie i + 1, relative to movie 0, which has no entry of its own. No value
    // at all means that no offsets are known.
    std::optional<std::vector<float>> offsets;  // startTimeInterval
    // False makes the alignment ignore the offsets.
    bool useMatching;
    // Expected start point of each movie, in seconds from its own beginning.
    std::vector<double> starts;
    // Expected length that all movies can play together once their start points are skipped.
    double common;
};
}  // namespace

// The start of a movie is the largest offset minus its own, with movie 0 counting as 0. For {10,
// 8, 6} and offsets {1, 3} the largest is 3, so the starts are 3 - 0, 3 - 1 and 3 - 3. The common
// duration is the shortest rest: min(10 - 3, 8 - 2, 6 - 0) = 6. With the single offset -1.5 the
// largest is movie 0's own 0, so movie 1 starts at 0 + 1.5 and the rest is min(10, 6.5).
TEST(ZAVContents, StartPointsAndCommonDuration) {
    const StartCase cases[] = {
        {"two, later second", {10, 8}, std::vector<float>{2.5f}, true, {2.5, 0}, 7.5},
        {"two, earlier second", {10, 8}, std::vector<float>{-1.5f}, true, {0, 1.5}, 6.5},
        {"two, no offset", {10, 8}, std::vector<float>{0}, true, {0, 0}, 8},
        {"10 s and 8 s from 2 and 0", {10, 8}, std::vector<float>{2}, true, {2, 0}, 8},
        {"three, largest last", {10, 8, 6}, std::vector<float>{1, 3}, true, {3, 2, 0}, 6},
        {"three, flag false", {10, 8, 6}, std::vector<float>{1, 3}, false, {0, 0, 0}, 6},
        {"three, ties keep the first", {10, 8, 6}, std::vector<float>{3, 3}, true, {3, 0, 0}, 6},
        {"no offsets at all", {10, 8}, std::nullopt, true, {0, 0}, 8},
        // Movie 1 would have to skip 9 s of its 8: it plays from its beginning instead.
        {"start beyond the movie", {10, 8}, std::vector<float>{-9}, true, {0, 0}, 8},
        {"one movie ignores offsets", {8}, std::vector<float>{5}, true, {0}, 8},
        {"one movie, flag false", {8}, std::vector<float>{5}, false, {0}, 8},
        // A list shorter than the items: the missing offset counts as not moved.
        {"short offset list", {10, 8, 6}, std::vector<float>{2}, true, {2, 0, 2}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> movies;
        for (double s : c.seconds) movies.push_back(movieOfSeconds(s));
        ASSERT_EQ(contents().initContentList(movies, {}), 0);
        // No case expects 99, so an item that the alignment skipped would show up, also where the
        // expected start is 0.
        for (auto& item : contents().itemList()) item->setStartTime(99);  // left from an earlier alignment
        contents().setStartTimeInterval(c.offsets);
        contents().adjustStartPointForItemList(c.useMatching);
        const auto& items = contents().itemList();
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_NEAR(items[i]->startTime(), c.starts[i], 1e-6) << "item " << i;
            // Each item carries the common duration, not its own remaining length.
            EXPECT_NEAR(items[i]->durationSoundMatching(), c.common, 1e-5) << "item " << i;
        }
        // minDuration is a float, so the comparison needs a tolerance.
        EXPECT_NEAR(contents().minDuration(), c.common, 1e-5);
    }
    // The offsets live in the shared instance; cleared so that they do not outlast this test.
    contents().setStartTimeInterval(std::nullopt);
}

// With offset 0.1f for movie 1, movie 0 starts at 0.1f - 0. That float widens to about
// 0.10000000149, so exact comparison can tell it from the double 0.1.
TEST(ZAVContents, OffsetsAreSinglePrecision) {
    ASSERT_EQ(contents().initContentList({movieOfSeconds(10), movieOfSeconds(8)}, {}), 0);
    contents().setStartTimeInterval(std::vector<float>{0.1f});
    contents().adjustStartPointForItemList(true);
    // The start point is the float offset widened, not the decimal 0.1.
    EXPECT_EQ(contents().itemList()[0]->startTime(), static_cast<double>(0.1f));
    EXPECT_NE(contents().itemList()[0]->startTime(), 0.1);
    contents().setStartTimeInterval(std::nullopt);
}

// With two movies only 0 and 1 are valid. Any other index given to the movie and sound setters is
// stored as -1, the mark for no movie, and not clamped to the nearest one.
TEST(ZAVContents, IndexSettersKeepOnlyValidIndices) {
    ASSERT_EQ(contents().initContentList({movieOfSeconds(1), movieOfSeconds(2)}, {}), 0);
    struct {
        std::int32_t given;
        std::int32_t stored;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {-1, -1}, {-5, -1}};
    for (const auto& c : cases) {
        contents().setMainMovieContentIndex(c.given);
        contents().setMainSoundContentIndex(c.given);
        EXPECT_EQ(contents().mainMovieContentIndex(), c.stored) << c.given;
        EXPECT_EQ(contents().mainSoundContentIndex(), c.stored) << c.given;
    }
    // The GPS index is stored as given.
    contents().setMainGPSContentIndex(7);
    EXPECT_EQ(contents().mainGPSContentIndex(), 7);
    EXPECT_EQ(contents().getGPSPlayerItem(), nullptr);
    EXPECT_FALSE(contents().getMainDateTaken());
    EXPECT_FALSE(contents().getMainTimeZone());
    EXPECT_TRUE(contents().isValidMovieIndex(1));
    EXPECT_FALSE(contents().isValidMovieIndex(2));
    EXPECT_FALSE(contents().isValidMovieIndex(-1));
}

// Each index is flipped between 0 and 1 so that it still names the same movie after the exchange:
// {1, 0, 1} becomes {0, 1, 0}.
TEST(ZAVContents, SwapExchangesTheFirstTwoAndFlipsTheIndices) {
    const std::string a = movieOfSeconds(1), b = movieOfSeconds(2);
    struct {
        std::int32_t movie, sound;
        std::int64_t gps;
        std::int32_t movieAfter, soundAfter;
        std::int64_t gpsAfter;
    } cases[] = {{0, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 1, 0}, {1, 1, 1, 0, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(contents().initContentList({a, b}, {}), 0);
        // The item pointers are kept to show that the same objects change places and are not made
        // again from their paths.
        const auto first = contents().itemList()[0];
        const auto second = contents().itemList()[1];
        contents().setMainMovieContentIndex(c.movie);
        contents().setMainSoundContentIndex(c.sound);
        contents().setMainGPSContentIndex(c.gps);
        contents().swapContents();
        EXPECT_EQ(contents().itemList()[0], second);
        EXPECT_EQ(contents().itemList()[1], first);
        EXPECT_EQ(contents().contentList(), (std::vector<std::string>{b, a}));
        EXPECT_EQ(contents().mainMovieContentIndex(), c.movieAfter);
        EXPECT_EQ(contents().mainSoundContentIndex(), c.soundAfter);
        EXPECT_EQ(contents().mainGPSContentIndex(), c.gpsAfter);
    }
    // With one movie there is nothing to exchange.
    ASSERT_EQ(contents().initContentList({a}, {}), 0);
    // The GPS index must stay 0 here, as a flip to 1 would point past the single movie.
    contents().setMainGPSContentIndex(0);
    contents().swapContents();
    EXPECT_EQ(contents().contentList(), std::vector<std::string>{a});
    EXPECT_EQ(contents().mainGPSContentIndex(), 0);
}

// One marked item out of two is enough for true, despite the name; do not use the answer as proof
// that each item has GPS.
TEST(ZAVContents, HasGPSForAllNeedsOneItem) {
    ASSERT_EQ(contents().initContentList({movieOfSeconds(1), movieOfSeconds(2)}, {}), 0);
    EXPECT_FALSE(contents().hasGPSForAll());
    contents().itemList()[1]->setHasGPS(true);
    EXPECT_TRUE(contents().hasGPSForAll());
}

// 1714558830 is 2024-05-01 10:20:30 UTC in Unix seconds. The header counts in UTC, so the zone has
// offset 0, and without GPS the display date equals the date taken.
TEST(ZAVPlayerItem, DateTakenFromTheMovieHeaderInUtc) {
    auto item = ZAVPlayerItem::playerItemWithURL(movieTakenAt("2024-05-01T10:20:30Z"));
    auto date = item->dateTaken();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toSecsSinceEpoch(), 1714558830);
    ASSERT_TRUE(item->timeZone());
    EXPECT_EQ(offsetOf(*item->timeZone()), 0);
    EXPECT_EQ(item->displayDate(), date);
}

TEST(ZAVPlayerItem, CameraTimeZoneIsAFixedOffset) {
    fixtures::CraftedMovieSpec spec;
    spec.uuid = true;
    spec.mtdt = {fixtures::MtdtEntry{11, 540}};
    // The header field counts from 1904, so the Unix time is shifted before it is stored.
    spec.creationTime = k1904To1970 + 1714558830;
    auto item = ZAVPlayerItem::playerItemWithURL(crafted("tz.mp4", spec));
    auto date = item->dateTaken();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toSecsSinceEpoch(), 1714558830);
    ASSERT_TRUE(item->timeZone());
    // The entry gives minutes and the zone wants seconds: 540 * 60 = 32400, nine hours ahead of
    // UTC. The instant checked above is not shifted by it.
    EXPECT_EQ(offsetOf(*item->timeZone()), 540 * 60);
}

// 1000 s after the start of 1904 lies far before 1970 and is treated as no date. The zone set
// beforehand must survive the failed lookup and not be replaced by UTC.
TEST(ZAVPlayerItem, HeaderBefore1970GivesNoDateAndKeepsTheZone) {
    fixtures::CraftedMovieSpec spec;
    spec.creationTime = 1000;  // 1904
    auto item = ZAVPlayerItem::playerItemWithURL(crafted("old.mp4", spec));
    item->setTimeZone(QTimeZone(3600));
    EXPECT_FALSE(item->dateTaken());
    EXPECT_FALSE(item->displayDate());
    ASSERT_TRUE(item->timeZone());
    EXPECT_EQ(offsetOf(*item->timeZone()), 3600);
}

TEST(ZAVPlayerItem, ContainerCreationTimeStandsInWhenTheHeaderCannotBeParsed) {
    auto item = ZAVPlayerItem::playerItemWithURL(matroskaTakenAt("2023-03-04T05:06:07Z"));
    auto date = item->dateTaken();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toSecsSinceEpoch(),
              QDateTime(QDate(2023, 3, 4), QTime(5, 6, 7), QTimeZone::utc()).toSecsSinceEpoch());
    ASSERT_TRUE(item->timeZone());
    EXPECT_EQ(offsetOf(*item->timeZone()), 0);
    EXPECT_EQ(item->displayDate(), date);

    // Neither reader knows a date: all stay empty, and the answer is kept.
    auto none = ZAVPlayerItem::playerItemWithURL(notAMovie());
    EXPECT_FALSE(none->dateTaken());
    EXPECT_FALSE(none->displayDate());
    EXPECT_FALSE(none->timeZone());
    // A date set from outside takes the place of the empty answer that the earlier lookup left.
    none->setDateTaken(QDateTime::fromSecsSinceEpoch(5, QTimeZone::utc()));
    EXPECT_EQ(none->dateTaken()->toSecsSinceEpoch(), 5);
}

// The main movie is item 0 and the GPS item is 1, with different dates, so the expected June date
// can only come from the GPS index.
TEST(ZAVContents, MainDatesComeFromTheGPSItem) {
    const std::string early = movieTakenAt("2024-05-01T10:20:30Z");
    const std::string late = movieTakenAt("2024-06-02T23:59:58Z");
    // The file that is no movie makes the result 1 but keeps its place, which gives index 2 an
    // item without a date.
    ASSERT_EQ(contents().initContentList({early, late, notAMovie()}, {}), 1);
    contents().setMainMovieContentIndex(0);
    contents().setMainGPSContentIndex(1);
    ASSERT_TRUE(contents().getMainDateTaken());
    EXPECT_EQ(contents().getMainDateTaken()->toSecsSinceEpoch(),
              QDateTime(QDate(2024, 6, 2), QTime(23, 59, 58), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(contents().getMainDisplayDate(), contents().getMainDateTaken());
    EXPECT_EQ(contents().getGPSPlayerItem(), contents().itemList()[1]);

    struct {
        std::int64_t index;
        std::int64_t seconds;
    } cases[] = {{0, 10 * 3600 + 20 * 60 + 30}, {1, 23 * 3600 + 59 * 60 + 58}, {2, 0}, {3, 0}, {-1, 0}};
    // The value is seconds since midnight: 23:59:58 gives 86398. Index 2 has no date and 3 and -1
    // have no item; these answer 0, which is also what midnight would give.
    for (const auto& c : cases)
        EXPECT_EQ(contents().getMainDateTakenInSecondsForItemIndex(c.index), c.seconds) << c.index;
    contents().setMainGPSContentIndex(0);
}

// The camera zone is 300 minutes behind UTC, where the clock shows 05:20:30, or 19230 s. The
// expected 37230 s is 10:20:30, so the zone must not enter the calculation.
TEST(ZAVContents, SecondsOfTheDayReadTheUtcClockNotTheCameraZone) {
    fixtures::CraftedMovieSpec spec;
    spec.uuid = true;
    spec.mtdt = {fixtures::MtdtEntry{11, -300}};
    spec.creationTime = k1904To1970 + 1714558830;                               // 10:20:30 UTC
    ASSERT_EQ(contents().initContentList({crafted("west.mp4", spec)}, {}), 1);  // no media: not playable
    EXPECT_EQ(contents().getMainDateTakenInSecondsForItemIndex(0), 10 * 3600 + 20 * 60 + 30);
}

// The stored 160x120 picture is turned by 90 degrees before it is returned, so mirroring must act
// on the turned picture, along its width of 120.
TEST(ZAVPlayerItem, FirstFrameTurnedAndMirrored) {
    fixtures::MovieSpec spec;
    spec.seconds = 1;
    spec.width = 160;
    spec.height = 120;
    spec.rotationDegrees = 90;
    auto item = ZAVPlayerItem::playerItemWithURL(fixtures::makeMovie(spec).string());
    const QImage plain = item->thumbnailImageIsReverse(false);
    const QImage mirrored = item->thumbnailImageIsReverse(true);
    ASSERT_FALSE(plain.isNull());
    // Shown a quarter turn: taller than wide.
    EXPECT_EQ(plain.width(), 120);
    EXPECT_EQ(plain.height(), 160);
    ASSERT_EQ(mirrored.size(), plain.size());
    EXPECT_NE(mirrored, plain);  // the test picture is not symmetric
    // Rows near the top, in the middle and near the bottom are enough to tell a left-right mirror
    // from a turn or an upside-down picture. Column 0 must match column 119.
    for (int y : {3, 80, 157}) {
        for (int x = 0; x < plain.width(); ++x) {
            ASSERT_EQ(mirrored.pixel(x, y), plain.pixel(plain.width() - 1 - x, y)) << x << "," << y;
        }
    }
    // thumbnailImage takes the direction from the item's own flag, so it must equal the picture
    // asked for with true.
    item->setIsReverse(true);
    EXPECT_EQ(item->thumbnailImage(), mirrored);

    EXPECT_TRUE(ZAVPlayerItem::playerItemWithURL(notAMovie())->thumbnailImage().isNull());
}

namespace {
// Builds an RMC sentence of the NMEA format for 1 May 2024 (010524), with A marking a valid fix.
// fixLine(1, 20, 30) puts 012030, the time in UTC, into the first field.
std::string fixLine(int h, int m, int s) {
    char line[96];
    std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d,A,4807.5,N,01131.0,E,3.0,0,010524,,", h, m, s);
    return line;
}
}  // namespace

// Two movies taken at 10:20:30 UTC, each with its camera log; only the second is marked by the host's table as
// having a GPS track. The camera clock ran 9 h ahead of GPS time, which its log's option line says.
TEST(ZAVContents, GPSTraceOfTheFirstMarkedMovieAndAfterANewStartPoint) {
    // The log has the movie's base name with the extension LOG. Its option line pairs 10:20:30 on
    // the camera with 01:20:30 in GPS time, so 9 h are added to each fix: the two fixes fall on
    // 10:20:30 and 10:20:35, at 0 s and 5 s of the movie.
    const fs::path dir = fixtures::scratchDir("content-gps");
    const std::string source = movieTakenAt("2024-05-01T10:20:30Z");
    const fs::path m0 = dir / "CLIP0000.MP4", m1 = dir / "CLIP0001.MP4";
    for (const auto& m : {m0, m1}) {
        fs::copy_file(source, m, fs::copy_options::overwrite_existing);
        std::ofstream(fs::path(m).replace_extension("LOG"), std::ios::binary)
            << "@Veskgps/1/CAM/20240501102030/\n@Veskgpsoption/1/20240501102030/20240501012030\n"
            << fixLine(1, 20, 30) << "\n"
            << fixLine(1, 20, 35) << "\n";
    }
    // The generator is shared by the process, so it is released before the tag is added and again
    // at the end of the test.
    VAQHashGenerator::releaseInstance();
    std::string error;
    ASSERT_TRUE(VAQHashGenerator::getGenerator().addTag(0x800, m1.string(), &error)) << error;

    ASSERT_EQ(contents().initContentList({m0.string(), m1.string()}, {}), 0);
    // The second fix comes 5 s after the first, so a short common duration keeps it out of the
    // trace and a single entry is expected.
    ASSERT_LT(contents().minDuration(), 4.f);  // shows only the first fix
    // This first lookup also picks the movie: it moves the GPS index to 1, the first marked item,
    // and sets the GPS state checked below.
    const auto first = contents().getGPSTraceLogAtTheFirstTime();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().timeInSecond, 10 * 3600 + 20 * 60 + 30);  // on the camera clock
    EXPECT_EQ(contents().mainGPSContentIndex(), 1);
    EXPECT_TRUE(contents().hasGPS());
    const auto& items = contents().itemList();
    EXPECT_FALSE(items[0]->hasGPS());  // a log beside it, but the host knows no track
    EXPECT_TRUE(items[1]->hasGPS());
    ASSERT_TRUE(items[1]->displayDate());
    // For the item with GPS the display date is in GPS time, 01:20:30 UTC, 9 h before the camera's
    // reading. The unmarked item keeps its date taken.
    EXPECT_EQ(items[1]->displayDate()->toSecsSinceEpoch(),
              QDateTime(QDate(2024, 5, 1), QTime(1, 20, 30), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(items[0]->displayDate(), items[0]->dateTaken());

    // A new start point selects the later fix.
    items[1]->setStartTime(5);
    const auto moved = contents().getGPSTraceLog();
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 1u);
    EXPECT_EQ(moved->front().timeInSecond, 10 * 3600 + 20 * 60 + 35);
    EXPECT_TRUE(contents().hasGPS());

    // The unmarked movie, or no movie at that index: nothing, and the model has no GPS.
    for (std::int64_t index : {0, 2}) {
        contents().setMainGPSContentIndex(index);
        EXPECT_FALSE(contents().getGPSTraceLog()) << index;
        EXPECT_FALSE(contents().hasGPS()) << index;
    }
    // Puts the index back to 0, since the instance lives on after this test.
    contents().setMainGPSContentIndex(0);
    VAQHashGenerator::releaseInstance();
}
