/*
 * Checks the per-folder tag table through two routes: a table object opened directly on a folder,
 * and the shared generator that finds, caches and reloads such tables. Tests build a scratch
 * folder with small files, write .HashTable.xml by hand as the host would, then read tags, add
 * tags and reread the file from disk. An entry counts only while its recorded size still matches
 * the file, so the helpers take entry values from the live file and can falsify them on purpose.
 * The generator outlives a single test, so tests that use it release it first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "VAQFileAttributes.h"
#include "VAQHashGenerator.h"
#include "VAQHashTableXML.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
using Tags = std::optional<std::vector<std::int64_t>>;

// An existing file of that name is truncated, so a second call with other content changes the size
// and makes earlier entries stale. The stream is a temporary that closes at the end of its
// statement, so the bytes are written before the path is returned.
fs::path makeFile(const fs::path& dir, const std::string& name, const std::string& content = "movie bytes") {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
}

// The entry the host writes for a file as it is now, with extra values.
PlistValue hostEntry(const fs::path& file, PlistValue::Dict extra, std::int64_t sizeDelta = 0) {
    // The result is dereferenced unchecked, so the file must exist before its entry is built.
    const auto attributes = VAQFileAttributes::ofPath(file.string());
    PlistValue entry = PlistValue::makeDict();
    // A delta of 0 gives a valid entry. With +1, an 11-byte "movie bytes" file is recorded as 12
    // bytes and the entry no longer describes it.
    entry.set("FileSize", PlistValue::makeInteger(attributes->size + sizeDelta));
    entry.set("DateCreated", PlistValue::makeDate(static_cast<double>(attributes->creationSeconds)));
    for (auto& [key, value] : extra) entry.set(key, value);
    return entry;
}

// A failed ASSERT returns from this helper and not from the calling test, which then carries on
// with whatever table is on disk.
void writeTable(const fs::path& dir, const PlistValue& root) {
    ASSERT_TRUE(writePlistFileAtomically((dir / ".HashTable.xml").string(), root));
}

// Moves the table's modification time, so a rewrite within the same clock tick is still seen.
void touchForward(const fs::path& file, int seconds) {
    // utimensat sets both times at once, so the present ones are read first: the access time goes
    // back as it was and the modification time moves by whole seconds.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Wraps a plain list in the optional, so an expected value can be compared directly with a lookup
// that may return nullopt.
Tags tagList(std::vector<std::int64_t> v) { return v; }
PlistValue integer(std::int64_t v) { return PlistValue::makeInteger(v); }
}  // namespace

TEST(HashTable, TagRules) {
    // The lowest of the three known bits decides. 0x888 holds 0x8, 0x80 and 0x800 and goes to
    // EditFunction; 0x880 lacks 0x8 and goes to MultiView. 0x90 is 0x80 plus 0x10, and the extra
    // bit does not matter. A tag with none of the three bits has no key.
    EXPECT_EQ(VAQHashTableXML::keyForTag(0x8), "EditFunction");
    EXPECT_EQ(VAQHashTableXML::keyForTag(0x888), "EditFunction");
    EXPECT_EQ(VAQHashTableXML::keyForTag(0x880), "MultiView");
    EXPECT_EQ(VAQHashTableXML::keyForTag(0x90), "MultiView");
    EXPECT_EQ(VAQHashTableXML::keyForTag(0x800), "GPSTrack");
    EXPECT_EQ(VAQHashTableXML::keyForTag(0x1), "");

    // Each tag is judged by itself, not as the union of the list. {0x80, 0x800} marks a track
    // because its second tag is 0x800 without 0x80 or 0x8, while the single tag 0x880 carries the
    // same bits and does not. 0xF00 passes since its further bits are neither of those two.
    const std::pair<Tags, bool> cases[] = {
        {std::nullopt, false},          {tagList({}), false},      {tagList({0x800}), true},
        {tagList({0x880}), false},      {tagList({0x808}), false}, {tagList({0x80, 0x800}), true},
        {tagList({0x8, 0x880}), false}, {tagList({0xF00}), true},
    };
    for (const auto& [tags, expected] : cases) EXPECT_EQ(VAQHashGenerator::tagsMarkGPSTrack(tags), expected);
}

TEST(HashTable, ReadsValidEntriesOnlyAndMatchesNamesIgnoringCaseAndWidth) {
    auto dir = fixtures::scratchDir("vaq-read");
    auto fresh = makeFile(dir, "fresh.mp4");
    auto changed = makeFile(dir, "changed.mp4");
    auto wide = makeFile(dir, "movie.mp4");
    auto accent = makeFile(dir, "caf\xc3\xa9.mp4");  // composed é
    PlistValue root = PlistValue::makeDict();
    // The keys are inserted with GPSTrack first and EditFunction last, so the ordered tag list
    // expected below cannot come from the order in the file.
    root.set("fresh.mp4", hostEntry(fresh, {{"GPSTrack", integer(0x800)},
                                            {"HashValue", PlistValue::makeString("h1")},
                                            {"MultiView", integer(0x80)},
                                            {"EditFunction", integer(0x8)}}));
    root.set("changed.mp4", hostEntry(changed, {{"GPSTrack", integer(0x800)}}, +1));
    // Full-width capitals, and the decomposed spelling of é.
    root.set("\xef\xbc\xad\xef\xbc\xaf\xef\xbc\xb6\xef\xbc\xa9\xef\xbc\xa5.MP4",
             hostEntry(wide, {{"GPSTrack", integer(0x800)}}));
    // This key differs from the file name in two ways at once: capitals, and an E followed by a
    // combining accent instead of one composed letter. The lookup has to level both to find the
    // entry.
    root.set("CAFE\xcc\x81.mp4", hostEntry(accent, {{"GPSTrack", integer(0x880)}}));
    writeTable(dir, root);

    VAQHashTableXML table(dir.string());
    EXPECT_EQ(table.getHashTableTagForFile(fresh.string()), tagList({0x8, 0x80, 0x800}));  // fixed order
    EXPECT_EQ(table.hashForFile(fresh.string()), "h1");
    EXPECT_EQ(table.getHashTableTagForFile(changed.string()), std::nullopt);  // size changed: stale
    EXPECT_EQ(table.getHashTableTagForFile(wide.string()), tagList({0x800}));
    EXPECT_EQ(table.getHashTableTagForFile(accent.string()), tagList({0x880}));
    EXPECT_EQ(table.getHashTableTagForFile((dir / "absent.mp4").string()), std::nullopt);
    // The entry for this file is valid but has no HashValue, which gives an empty result and not
    // an empty string.
    EXPECT_FALSE(table.hashForFile(wide.string()));
    EXPECT_FALSE(VAQHashTableXML::localizedEqual("movie.mp4", "movie.mp3"));

    // The static queries below go through the shared generator. Dropping it first keeps tables
    // cached by an earlier test out of the answers.
    VAQHashGenerator::releaseInstance();
    EXPECT_TRUE(VAQHashGenerator::hasGPSTrackLog(fresh.string()));  // its GPSTrack value alone has 0x800
    EXPECT_FALSE(VAQHashGenerator::hasGPSTrackLog(changed.string()));
    EXPECT_TRUE(VAQHashGenerator::hasGPSTrackLog(wide.string()));
    EXPECT_FALSE(VAQHashGenerator::hasGPSTrackLog(accent.string()));  // 0x880 is a multi-view tag
    // A path to a regular file is not a folder and yields no table.
    EXPECT_FALSE(VAQHashTableXML::getHashTableForDirectory((dir / "fresh.mp4").string()));
}

TEST(HashTable, TheCacheReloadsATableEditedOnDisk) {
    auto dir = fixtures::scratchDir("vaq-cache");
    auto movie = makeFile(dir, "movie.mp4");
    PlistValue root = PlistValue::makeDict();
    root.set("movie.mp4", hostEntry(movie, {{"MultiView", integer(0x80)}}));
    writeTable(dir, root);

    VAQHashGenerator::releaseInstance();
    auto& generator = VAQHashGenerator::getGenerator();
    auto first = generator.getHashTableForDir(dir.string());
    EXPECT_EQ(generator.getHashTableForDir(dir.string()), first);  // unchanged: the cached table
    EXPECT_FALSE(VAQHashGenerator::hasGPSTrackLog(movie.string()));

    // Setting an existing key replaces its value, so the new table has one entry for the movie,
    // now with a GPS track and no MultiView.
    root.set("movie.mp4", hostEntry(movie, {{"GPSTrack", integer(0x800)}}));
    writeTable(dir, root);
    touchForward(dir / ".HashTable.xml", 2);
    EXPECT_TRUE(VAQHashGenerator::hasGPSTrackLog(movie.string()));
    // The reload produces a new table object and does not refill the old one, so a holder of the
    // earlier table keeps seeing the earlier content.
    EXPECT_NE(generator.getHashTableForDir(dir.string()), first);
}

TEST(HashTable, TaggingCreatesATableAndMergesIntoAValidEntry) {
    auto dir = fixtures::scratchDir("vaq-tag");
    auto exported = makeFile(dir, "export.mp4");
    VAQHashGenerator::releaseInstance();
    auto& generator = VAQHashGenerator::getGenerator();
    std::string error;
    // The folder has no table yet, so this call has to create the file as well as the entry. 0x90
    // is 144 in decimal and lands under MultiView.
    ASSERT_TRUE(generator.addTag(0x90, exported.string(), &error)) << error;
    auto written = readPlistFile((dir / ".HashTable.xml").string());
    ASSERT_TRUE(written && written->isDict());
    ASSERT_EQ(written->dict.size(), 1u);
    EXPECT_EQ(*written->get("export.mp4"), hostEntry(exported, {{"MultiView", integer(144)}}));
    // Nothing but the table is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // A valid entry with MultiView 128 and a GPS track: 0x90 replaces 128, the rest stays.
    auto movie = makeFile(dir, "movie.mp4");
    PlistValue root = *written;
    root.set("movie.mp4", hostEntry(movie, {{"HashValue", PlistValue::makeString("abc")},
                                            {"MultiView", integer(128)},
                                            {"GPSTrack", integer(0x800)},
                                            {"HostOnly", PlistValue::makeString("kept")}}));
    writeTable(dir, root);
    // The generator has already worked on this folder. The later time makes it notice the table
    // written here by hand; tagging from its older copy would lose the GPS track and the host's
    // own key.
    touchForward(dir / ".HashTable.xml", 2);
    ASSERT_TRUE(generator.addTag(0x90, movie.string(), &error)) << error;
    auto reread = readPlistFile((dir / ".HashTable.xml").string());
    ASSERT_TRUE(reread);
    const PlistValue* entry = reread->get("movie.mp4");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->get("MultiView"), integer(144));
    EXPECT_EQ(*entry->get("GPSTrack"), integer(0x800));
    EXPECT_EQ(entry->get("HashValue")->string, "abc");
    EXPECT_EQ(entry->get("HostOnly")->string, "kept");
    // The list follows the fixed key order, MultiView before GPSTrack, and holds the new 144 in
    // place of 128, not both.
    EXPECT_EQ(generator.getHashTableTagForFile(movie.string()), tagList({144, 0x800}));

    // The same tag again changes nothing; a stale entry is replaced by a fresh one.
    auto table = generator.getHashTableForDir(dir.string());
    // Called on the table itself, addTag changes memory and leaves the writing to save. isSaved
    // staying true therefore shows that the repeated tag was recognised as no change.
    table->addTag(0x90, movie.string());
    EXPECT_TRUE(table->isSaved());
    // The content grows from 11 to 24 bytes, so the entry recorded for the old file is stale.
    makeFile(dir, "movie.mp4", "re-encoded, longer bytes");
    table->addTag(0x800, movie.string());
    EXPECT_FALSE(table->isSaved());
    // Nothing from the stale entry is carried over: MultiView, HashValue and HostOnly described
    // the earlier bytes, so the fresh entry holds size, date and the new tag.
    EXPECT_EQ(*table->hashContents.get("movie.mp4"), hostEntry(movie, {{"GPSTrack", integer(0x800)}}));
    EXPECT_TRUE(table->save(&error)) << error;

    // The table was saved just above, so isSaved would turn false if either call changed it. Tag 0
    // and a file that does not exist are both ignored without an error.
    table->addTag(0, movie.string());
    table->addTag(0x90, (dir / "absent.mp4").string());
    EXPECT_TRUE(table->isSaved());
    // The generator reports what the table's own addTag passes over silently: a missing file, or a
    // missing folder, makes the call return false.
    EXPECT_FALSE(generator.addTag(0x90, (dir / "absent.mp4").string(), &error));
    EXPECT_FALSE(generator.addTag(0x90, (dir / "no-folder" / "x.mp4").string(), &error));
}

TEST(HashTable, AnEntryUnderAnotherSpellingMovesToTheFileName) {
    auto dir = fixtures::scratchDir("vaq-spelling");
    auto movie = makeFile(dir, "movie.mp4");
    PlistValue root = PlistValue::makeDict();
    root.set("MOVIE.MP4", hostEntry(movie, {{"GPSTrack", integer(0x800)}}));
    writeTable(dir, root);
    VAQHashTableXML table(dir.string());
    table.addTag(0x90, movie.string());
    // One entry means the old spelling was renamed and not copied. Its GPS track moves along with
    // it, which the tag list below confirms.
    ASSERT_EQ(table.hashContents.dict.size(), 1u);
    EXPECT_EQ(table.hashContents.dict[0].first, "movie.mp4");
    EXPECT_EQ(table.getHashTableTagForFile(movie.string()), tagList({0x90, 0x800}));

    // The file's own name is looked up before other spellings, wherever they stand: a stale entry
    // under the exact name, replaced by the tag, is not hidden by a full-width spelling listed first
    // once the new entry moves behind it.
    auto clip = makeFile(dir, "clip.mp4");
    root = PlistValue::makeDict();
    // The exact name gets a stale entry, recorded one byte too large, while the full-width
    // spelling gets a valid one. This tells a search by exact name apart from a search for the
    // first usable entry.
    root.set("clip.mp4", hostEntry(clip, {{"GPSTrack", integer(0x800)}}, +1));
    root.set("\xef\xbd\x83\xef\xbd\x8c\xef\xbd\x89\xef\xbd\x90.MP4", hostEntry(clip, {{"MultiView", integer(0x80)}}));
    writeTable(dir, root);
    {
        VAQHashTableXML tagged(dir.string());
        EXPECT_EQ(tagged.getHashTableTagForFile(clip.string()), std::nullopt);  // the exact name is stale
        tagged.addTag(0x90, clip.string());
        ASSERT_TRUE(tagged.save());
    }
    VAQHashTableXML reread(dir.string());
    // Just the new tag comes back: the GPS track of the stale entry is dropped, and the 0x80 under
    // the other spelling is not merged in.
    EXPECT_EQ(reread.getHashTableTagForFile(clip.string()), tagList({0x90}));
    EXPECT_EQ(reread.hashContents.dict.size(), 2u);  // the other spelling may be another file: kept
}

TEST(HashTable, TheFilesOwnSpellingWinsOverAnEarlierOtherSpelling) {
    auto dir = fixtures::scratchDir("vaq-two-spellings");
    auto movie = makeFile(dir, "CLIP0001.MP4");
    PlistValue root = PlistValue::makeDict();
    // Full-width "CLIP" first, without a usable entry; the file's own name after it.
    root.set("\xef\xbc\xa3\xef\xbc\xac\xef\xbc\xa9\xef\xbc\xb0"
             "0001.mp4",
             PlistValue::makeDict());
    root.set("CLIP0001.MP4", hostEntry(movie, {{"GPSTrack", integer(0x800)}}));
    writeTable(dir, root);

    VAQHashTableXML table(dir.string());
    EXPECT_EQ(table.getHashTableTagForFile(movie.string()), tagList({0x800}));
    // The tag must join the entry under the exact name. Placed under the full-width spelling
    // listed first, it would be missed by the next lookup.
    table.addTag(0x90, movie.string());
    ASSERT_TRUE(table.save());
    VAQHashTableXML again(dir.string());
    EXPECT_EQ(again.getHashTableTagForFile(movie.string()), tagList({0x90, 0x800}))
        << "the tag just saved must be read back";
}

TEST(HashTable, UnknownContentSurvivesAndOtherReadersSeeEveryEntry) {
    auto dir = fixtures::scratchDir("vaq-roundtrip");
    auto a = makeFile(dir, "a.mp4");
    auto b = makeFile(dir, "b.mp4", "other");
    PlistValue root = PlistValue::makeDict();
    // This value sits at the top level beside the file entries and is not a dictionary, so code
    // that walks the root cannot take each value for an entry.
    root.set("HostVersion", PlistValue::makeString("7.1"));
    // The real number and the binary data check value types that tagging does not use. The length
    // 3 is passed explicitly because the data starts with a zero byte, where a plain C string
    // would end.
    root.set("a.mp4", hostEntry(a, {{"GPSTrack", integer(0x800)},
                                    {"Rating", PlistValue::makeReal(4.5)},
                                    {"Thumb", PlistValue::makeData(std::string("\x00\x01\xff", 3))}}));
    writeTable(dir, root);
    {
        VAQHashTableXML table(dir.string());
        table.addTag(0x90, b.string());
        ASSERT_TRUE(table.save());
    }
    auto reread = readPlistFile((dir / ".HashTable.xml").string());
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread->get("HostVersion"), PlistValue::makeString("7.1"));
    EXPECT_EQ(*reread->get("a.mp4"), *root.get("a.mp4"));
    ASSERT_TRUE(reread->get("b.mp4"));

    // An independent plist reader checks that the file is valid for other programs. It may return
    // dates without a time zone; the script treats those as UTC, since local time would shift the
    // seconds.
    const std::string script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "print(sorted(d), d['a.mp4']['GPSTrack'], d['b.mp4']['MultiView'], d['a.mp4']['Thumb'].hex(),"
        " int(d['b.mp4']['DateCreated'].timestamp()) if d['b.mp4']['DateCreated'].tzinfo else"
        " int(d['b.mp4']['DateCreated'].replace(tzinfo=__import__('datetime').timezone.utc).timestamp()),"
        " d['b.mp4']['FileSize'])\n";
    std::string out;
    ASSERT_EQ(fixtures::run({"python3", "-c", script, (dir / ".HashTable.xml").string()}, &out), 0);
    const auto attributes = VAQFileAttributes::ofPath(b.string());
    // 2048 is 0x800, 144 is 0x90, and 5 is the length of "other", the content of b.mp4.
    EXPECT_EQ(out, "['HostVersion', 'a.mp4', 'b.mp4'] 2048 144 0001ff " + std::to_string(attributes->creationSeconds) +
                       " 5\n");
}

TEST(HashTable, ATableThatCannotBeReadIsNeverOverwritten) {
    auto dir = fixtures::scratchDir("vaq-broken");
    auto movie = makeFile(dir, "movie.mp4");
    // The XML stops inside the inner dictionary, so it cannot be parsed as a whole although the
    // key movie.mp4 is already readable.
    const std::string broken = "<?xml version=\"1.0\"?><plist><dict><key>movie.mp4</key><dict>";
    std::ofstream(dir / ".HashTable.xml") << broken;
    VAQHashGenerator::releaseInstance();
    std::string error;
    // A lookup gives the same nullopt as for a file without an entry. The difference shows when
    // tagging, which fails with an error text.
    EXPECT_EQ(VAQHashGenerator::getGenerator().getHashTableTagForFile(movie.string()), std::nullopt);
    EXPECT_FALSE(VAQHashGenerator::getGenerator().addTag(0x90, movie.string(), &error));
    EXPECT_NE(error.find("could not be read"), std::string::npos);
    VAQHashGenerator::releaseInstance();  // the cached table is destroyed unsaved: still no write
    std::ifstream in(dir / ".HashTable.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

// Eight processes tag sixteen files each in one folder at once: every entry is kept.
TEST(HashTable, ConcurrentWritersInOtherProcessesLoseNoEntry) {
    const fs::path dir = fixtures::scratchDir("hashtable-concurrent");
    constexpr int kProcesses = 8, kFiles = 16;
    // The files are all made before the first fork, so the children do nothing but tag and compete
    // for the one table.
    for (int p = 0; p < kProcesses; ++p)
        for (int f = 0; f < kFiles; ++f) makeFile(dir, "p" + std::to_string(p) + "-" + std::to_string(f) + ".mp4");
    std::vector<pid_t> children;
    // After fork each child has its own copy of the generator. A lock or cache in memory cannot
    // coordinate them, so the read, change and write of the table must be guarded across
    // processes.
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit so that it neither returns into the test runner nor
        // flushes output buffers copied from the parent. Its exit code carries the result, since a
        // failed check inside the child would not reach the parent.
        if (child == 0) {
            bool ok = true;
            // addTag stands left of && so that it still runs after an earlier failure; with ok
            // first, one failure would skip the remaining files.
            for (int f = 0; f < kFiles; ++f)
                ok = VAQHashGenerator::getGenerator().addTag(
                         0x90, (dir / ("p" + std::to_string(p) + "-" + std::to_string(f) + ".mp4")).string()) &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    // WIFEXITED also catches a child that was killed by a signal, whose exit status would mean
    // nothing.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent drops its generator so that the count comes from the table on disk. With 8 times
    // 16 files, 128 entries must be found.
    VAQHashGenerator::releaseInstance();
    int kept = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int f = 0; f < kFiles; ++f)
            kept += VAQHashGenerator::getGenerator()
                        .getHashTableTagForFile(
                            (dir / ("p" + std::to_string(p) + "-" + std::to_string(f) + ".mp4")).string())
                        .has_value();
    EXPECT_EQ(kept, kProcesses * kFiles);
}
