#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>

#include "OstrelRun.h"
#include "VAQHashGenerator.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/fixtures/demo/DemoFootage.h"

namespace fs = std::filesystem;

namespace {

// What Python's own property-list reader finds in the table: "name key" → value, one per line.
std::string pythonReads(const fs::path& table, const std::string& expression) {
    std::string out;
    fixtures::run({"python3", "-c",
                   "import plistlib, sys\nd = plistlib.load(open(sys.argv[1], 'rb'))\nprint(" + expression + ")",
                   table.string()},
                  &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Mean brightness difference of two pictures of the same size, 0–255.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

}  // namespace

TEST(OstrelImport, ACardCopiedByImportKeepsItsGPSWhereAPlainCopyLosesIt) {
    const fs::path root = fixtures::scratchDir("cli-import");
    const demo::Card card = demo::makeCard(demo::footage(), root / "card");
    const fs::path dest = root / "Movies";
    fs::remove_all(dest);
    // A table the host already keeps there: what it knows of other files stays.
    fs::create_directories(dest);
    std::ofstream(dest / ".HashTable.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict><key>OTHER.MP4</key>"
           "<dict><key>FileSize</key><integer>7</integer><key>HostNote</key><string>kept</string></dict></dict></"
           "plist>\n";

    const OstrelRun r = runOstrel({"import", card.card.string(), dest.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject o = r.json();
    expectKeysInOrder(r, o, {"imported", "skipped"});
    const QJsonArray imported = o["imported"].toArray();
    ASSERT_EQ(imported.size(), 2) << r.out;
    EXPECT_TRUE(o["skipped"].toArray().isEmpty()) << r.out;
    const QJsonObject a = imported[0].toObject(), b = imported[1].toObject();
    EXPECT_EQ(a["movie"].toString().toStdString(), (dest / "SCENE_A.MP4").string());
    EXPECT_EQ(a["log"].toString().toStdString(), (dest / "SCENE_A.LOG").string());
    EXPECT_TRUE(a["hasGPS"].toBool());
    EXPECT_EQ(b["movie"].toString().toStdString(), (dest / "SCENE_B.MP4").string());
    EXPECT_TRUE(b["log"].isNull());
    EXPECT_FALSE(b["hasGPS"].toBool());

    // Copies keep size and modification time; the card is untouched.
    EXPECT_EQ(fs::file_size(dest / "SCENE_A.MP4"), fs::file_size(card.cameraA));
    EXPECT_EQ(fs::last_write_time(dest / "SCENE_A.MP4"), fs::last_write_time(card.cameraA));
    EXPECT_FALSE(fs::exists(card.card / "DCIM" / "100VESK" / ".HashTable.xml"));
    for (const auto& entry : fs::directory_iterator(dest))  // no partial of a copy left
        EXPECT_EQ(entry.path().filename().string().find(".ostrel-"), std::string::npos) << entry.path();

    // The table is read back by Python's reader and by ours; the host's other entry is kept.
    const fs::path table = dest / ".HashTable.xml";
    EXPECT_EQ(
        pythonReads(table, "d['SCENE_A.MP4']['GPSTrack'], d['SCENE_A.MP4']['FileSize'], d['OTHER.MP4']['HostNote']"),
        "2048 " + std::to_string(fs::file_size(card.cameraA)) + " kept");
    VAQHashGenerator::releaseInstance();
    EXPECT_TRUE(VAQHashGenerator::hasGPSTrackLog((dest / "SCENE_A.MP4").string()));
    EXPECT_FALSE(VAQHashGenerator::hasGPSTrackLog((dest / "SCENE_B.MP4").string()));

    // The imported copy has its GPS; a plain copy of the card says why it has none. Given by its bare
    // name from inside its folder, the movie still finds its log and table.
    const OstrelRun gps = runOstrel({"gps", (dest / "SCENE_A.MP4").string()});
    ASSERT_EQ(gps.status, 0) << gps.err;
    EXPECT_TRUE(gps.json()["hasGPS"].toBool());
    EXPECT_GT(gps.json()["positions"].toArray().size(), 10);
    EXPECT_TRUE(gps.json()["whyNoGPS"].isNull());
    const QJsonObject fix = gps.json()["positions"].toArray()[0].toObject();
    EXPECT_NEAR(fix["latitudeDegrees"].toDouble(), fix["latitude"].toDouble() / 60.0, 1e-9);
    EXPECT_EQ(fix["utc"].toString().left(11), "2005-07-27T");
    std::string bare;
    ASSERT_EQ(fixtures::run({"env", "-C", dest.string(), OSTREL_TOOL, "gps", "SCENE_A.MP4"}, &bare), 0);
    EXPECT_NE(bare.find("\"hasGPS\": true"), std::string::npos) << bare;

    const OstrelRun plain = runOstrel({"gps", card.cameraA.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(plain.json()["hasGPS"].toBool());
    EXPECT_NE(plain.json()["whyNoGPS"].toString().indexOf("folder table"), -1) << plain.out;
    const OstrelRun noLog = runOstrel({"gps", card.cameraB.string()});
    EXPECT_NE(noLog.json()["whyNoGPS"].toString().indexOf("no run recorded with it"), -1) << noLog.out;

    // The overlays of the imported copy are drawn: its frame differs from the one without GPS.
    const fs::path withGps = root / "with.png", withoutGps = root / "without.png";
    ASSERT_EQ(
        runOstrel({"render", "--f", (dest / "SCENE_A.MP4").string(), "--time", "3", "--out", withGps.string()}).status,
        0);
    ASSERT_EQ(runOstrel({"render", "--f", (dest / "SCENE_A.MP4").string(), "--time", "3", "--no-gps", "--out",
                         withoutGps.string()})
                  .status,
              0);
    EXPECT_GT(meanDifference(QImage(QString::fromStdString(withGps.string())),
                             QImage(QString::fromStdString(withoutGps.string()))),
              1.0);

    // Importing again keeps what is there; a different file under a taken name is skipped, not replaced.
    std::ofstream(card.card / "DCIM" / "100VESK" / "SCENE_C.MP4") << "not the same";
    std::ofstream(dest / "SCENE_C.MP4") << "the user's own";
    const OstrelRun again = runOstrel({"import", card.card.string(), dest.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.json()["imported"].toArray().size(), 2) << again.out;
    const QJsonArray skipped = again.json()["skipped"].toArray();
    ASSERT_EQ(skipped.size(), 1) << again.out;
    EXPECT_NE(skipped[0].toObject()["why"].toString().indexOf("already in the destination"), -1);
    std::ifstream kept(dest / "SCENE_C.MP4");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "the user's own");
    EXPECT_FALSE(fs::exists(dest / "SCENE_A (1).MP4"));
}

TEST(OstrelImport, RefusesWhatIsNotACardFolder) {
    const fs::path root = fixtures::scratchDir("cli-import-refusals");
    const OstrelRun missing = runOstrel({"import", (root / "nothing").string(), (root / "dest").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no folder at"), std::string::npos) << missing.err;
    EXPECT_EQ(runOstrel({"import", root.string()}).status, 2);
    const OstrelRun self = runOstrel({"import", root.string(), root.string()});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("the card's own folder"), std::string::npos) << self.err;
}
