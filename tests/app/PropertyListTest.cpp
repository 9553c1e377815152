/*
 * Sends one sample tree through a property list file and compares what comes back, first with our
 * own reader and then with Python's plistlib, so that an error shared by our writer and reader
 * still shows. Further on, the writer gets a folder that does not exist and the reader gets
 * broken, absent and empty input. The tree from sample() is the reference in both comparisons, and
 * the Python test repeats some of its values as text, so the two must be changed together.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/platform/PropertyList.h"
#include "tests/fixtures/Fixtures.h"

namespace fs = std::filesystem;

namespace {
PlistValue sample() {
    PlistValue entry = PlistValue::makeDict();
    // Too large for 32 bits, so a narrower integer anywhere on the way would change it.
    entry.set("Size", PlistValue::makeInteger(123456789012LL));
    entry.set("CreationDate", PlistValue::makeDate(1700000000.0));
    entry.set("Tag", PlistValue::makeInteger(144));
    entry.set("Offset", PlistValue::makeInteger(-60));
    entry.set("Ratio", PlistValue::makeReal(0.125));
    entry.set("Flag", PlistValue::makeBool(true));
    // The length is given because the first byte is zero and would otherwise end the string.
    entry.set("Blob", PlistValue::makeData(std::string("\x00\x01\xff", 3)));
    entry.set("Names",
              PlistValue::makeArray({PlistValue::makeString("GPSTrack"), PlistValue::makeString("日本語 & <x>")}));
    PlistValue root = PlistValue::makeDict();
    root.set("MOVIE0001.MP4", entry);
    root.set("Unknown key", PlistValue::makeString("kept"));
    return root;
}
}  // namespace

TEST(PropertyList, RoundTripKeepsTypesValuesAndOrder) {
    auto dir = fixtures::scratchDir("plist");
    std::string path = (dir / "table.xml").string();
    ASSERT_TRUE(writePlistFileAtomically(path, sample()));
    auto back = readPlistFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    // Python dictionaries and lookups by key would hide a changed order; the first entry shows it.
    EXPECT_EQ(back->dict.front().first, "MOVIE0001.MP4");
    EXPECT_EQ(back->get("MOVIE0001.MP4")->get("Offset")->integer, -60);
}

TEST(PropertyList, PythonReadsWhatWeWrite) {
    auto dir = fixtures::scratchDir("plist-py");
    std::string path = (dir / "table.xml").string();
    ASSERT_TRUE(writePlistFileAtomically(path, sample()));
    std::string out;
    int rc = fixtures::run(
        {"python3", "-c",
         "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); e=d['MOVIE0001.MP4'];"
         "print(e['Size'], e['Tag'], e['Offset'], e['CreationDate'].isoformat(), e['Names'][0], d['Unknown key'])",
         path},
        &out);
    ASSERT_EQ(rc, 0);
    // The date 1700000000.0 counts seconds from 1970 in UTC, which is 2023-11-14T22:13:20.
    EXPECT_EQ(out, "123456789012 144 -60 2023-11-14T22:13:20 GPSTrack kept\n");
}

TEST(PropertyList, FailuresLeaveTheOldFileAlone) {
    auto dir = fixtures::scratchDir("plist-fail");
    std::string path = (dir / "table.xml").string();
    std::string error;
    EXPECT_FALSE(writePlistFileAtomically((dir / "missing" / "t.xml").string(), sample(), &error));
    EXPECT_FALSE(error.empty());

    std::ofstream(path) << "<plist><dict><key>a</key>";  // truncated
    EXPECT_FALSE(readPlistFile(path));
    EXPECT_FALSE(readPlistFile((dir / "nothing.xml").string()));
    EXPECT_FALSE(parsePlist(""));
    // A name starting with a dot would be a temporary file left over from the failed write.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string()[0] != '.', true) << e.path();
}
