// Which devices the driver claims: probe over real nubs, the sysfs listing, and the udev rules file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DriverFixture.h"
#include "IOSCSIPeripheralDeviceNub.h"
#include "VeskMatching.h"
#include "com_vesk_driver_zezadeDeviceInfo00.h"

namespace fs = std::filesystem;

namespace {

// One row of the claim table: what the device says about itself and whether probe should take it.
struct ProbeCase {
    std::string vendor;   // as INQUIRY pads it; empty = no property
    std::string product;  // empty = no property
    bool claimed;
};

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, ClaimsOnlyTheCameras) {
    const ProbeCase& c = GetParam();
    IOSCSIPeripheralDeviceNub nub(std::make_unique<SimulatedSCSIDevice>(c.vendor, c.product));
    nub.setIdentification(kIOPropertySCSIVendorIdentification, c.vendor);
    nub.setIdentification(kIOPropertySCSIProductIdentification, c.product);
    // Type 0 is the one the driver accepts, so in this table the verdict depends on vendor and
    // product alone.
    nub.setProperty(kIOPropertySCSIPeripheralDeviceType, "0");
    com_vesk_driver_zezadeDeviceInfo00 driver;
    std::int32_t score = 1000;
    LogCapture log;
    IOService* result = driver.probe(&nub, &score);
    EXPECT_EQ(result != nullptr, c.claimed);
    // A claim adds 2048 to the score passed in, giving 3048 here; a refusal sets it to 0 whatever
    // it was.
    EXPECT_EQ(score, c.claimed ? 1000 + 2048 : 0);
    // At least two lines, so the entry and exit lines checked below cannot be one and the same.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines.front(), "com_vesk_driver_zezadeDeviceInfo00 >> probe()\n");
    EXPECT_EQ(log.lines.back(), "com_vesk_driver_zezadeDeviceInfo00 << probe()\n");
}

// The vendor is compared whole and case-exact after its trailing padding is dropped: "VESK    "
// passes, while "vesk", "VESKA" and " VESK" do not. A product is excluded by prefix, so "Card
// Adapter 2" is refused, but "Card Adapte", one letter short of the prefix, is claimed.
INSTANTIATE_TEST_SUITE_P(Identifications, ProbeTable,
                         ::testing::Values(ProbeCase{"VESK    ", "HERO CAM        ", true},
                                           ProbeCase{"Vesk", "ACTION CAM", true}, ProbeCase{"DUVI", "DASHCAM", true},
                                           ProbeCase{"VESK", "", true},  // no product: not excluded
                                           ProbeCase{"VESK", "Generic-SD/MMC", false},
                                           ProbeCase{"VESK", "Storage Device", false},
                                           ProbeCase{"Vesk", "Card Adapter 2", false}, ProbeCase{"DUVI", "Dock", false},
                                           ProbeCase{"VESK", "Card Adapte", true},  // shorter than the prefix
                                           ProbeCase{"VESK", "generic", true},      // prefixes are case-exact
                                           ProbeCase{"vesk", "HERO CAM", false}, ProbeCase{"VESKA", "HERO CAM", false},
                                           ProbeCase{" VESK", "HERO CAM", false}, ProbeCase{"ACME", "HERO CAM", false},
                                           ProbeCase{"", "HERO CAM", false}));

TEST(Probe, LogsTheVendorAndRefusesOtherProvidersAndTypes) {
    com_vesk_driver_zezadeDeviceInfo00 driver;
    {
        IOSCSIPeripheralDeviceNub nub(std::make_unique<SimulatedSCSIDevice>("VESK", "CAM"));
        nub.setIdentification(kIOPropertySCSIVendorIdentification, "VESK    ");
        LogCapture log;
        std::int32_t score = 0;
        EXPECT_NE(driver.probe(&nub, &score), nullptr);
        // The vendor was set with four trailing spaces and has to be logged without them.
        EXPECT_TRUE(log.contains("com_vesk_driver_zezadeDeviceInfo00 : VENDOR_ID: VESK\n"));
    }
    {
        // A provider of another class is refused, and the score is still cleared, from 5 to 0.
        IOService notANub;
        std::int32_t score = 5;
        EXPECT_EQ(driver.probe(&notANub, &score), nullptr);
        EXPECT_EQ(score, 0);
    }
    {
        // A camera's CD-ROM-like peripheral is not the direct-access driver's.
        IOSCSIPeripheralDeviceNub nub(std::make_unique<SimulatedSCSIDevice>("VESK", "CAM"));
        nub.setIdentification(kIOPropertySCSIVendorIdentification, "VESK");
        // The vendor matches, so the type alone causes the refusal.
        nub.setProperty(kIOPropertySCSIPeripheralDeviceType, "5");
        std::int32_t score = 5;
        EXPECT_EQ(driver.probe(&nub, &score), nullptr);
    }
}

TEST(Matching, UdevRulesFileIsTheTable) {
    std::ifstream in(std::string(OSTREL_SOURCE_DIR) + "/driver/70-vesk-camera.rules");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    // The rules file must equal the generated text byte for byte, so a change to the vendor or
    // prefix table needs the file written again.
    EXPECT_EQ(text.str(), vesk::udevRules());
    for (auto prefix : vesk::kExcludedProductPrefixes)
        EXPECT_NE(text.str().find("ATTRS{model}==\"" + std::string(prefix) + "*\""), std::string::npos);
    // Pins the prefix lengths, so a stray space or a counted terminator cannot slip into the table
    // and change what is excluded.
    EXPECT_EQ(vesk::kExcludedProductPrefixes[0].size(), 7u);
    EXPECT_EQ(vesk::kExcludedProductPrefixes[1].size(), 7u);
    EXPECT_EQ(vesk::kExcludedProductPrefixes[2].size(), 12u);
    EXPECT_EQ(vesk::kExcludedProductPrefixes[3].size(), 4u);
}

// A folder laid out as /sys/class/scsi_generic is, with padded identification as the kernel shows it.
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs and tests that go on at the same time out of
        // each other's folders.
        root_ = fs::temp_directory_path() / ("vesk-sysfs-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same name may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void add(const std::string& name, const std::string& vendor, const std::string& model, const std::string& type,
             const std::string& dev) {
        // The identification files go into the "device" subfolder, while "dev", with the major and
        // minor number, sits beside it. Each value ends in a newline, and vendor, model and
        // revision may carry padding that the listing has to strip.
        fs::path d = root_ / name / "device";
        fs::create_directories(d);
        std::ofstream(d / "vendor") << vendor << "\n";
        std::ofstream(d / "model") << model << "\n";
        std::ofstream(d / "rev") << "1.0 \n";
        std::ofstream(d / "type") << type << "\n";
        std::ofstream(root_ / name / "dev") << dev << "\n";
    }
    fs::path root_;
};

TEST_F(FakeSysfs, ListsEverySgDeviceInNumberOrderWithTheVerdict) {
    // Added out of order on purpose: sorted as text, sg10 would come before sg2, but the list has
    // to follow the numbers.
    add("sg10", "VESK    ", "HERO CAM        ", "0", "21:10");
    add("sg2", "ACME    ", "DISK            ", "0", "21:2");
    add("sg0", "DUVI    ", "Dock 3          ", "0", "21:0");
    add("sg1", "Vesk    ", "ACTION CAM      ", "5", "21:1");
    // An entry without an sg name must be left out, so the list has four devices and not five.
    fs::create_directories(root_ / "notsg");
    std::vector<vesk::DeviceListing> list = vesk::listDevices(root_.string(), "/dev");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].entry.devicePath, "/dev/sg0");
    EXPECT_EQ(list[1].entry.devicePath, "/dev/sg1");
    EXPECT_EQ(list[2].entry.devicePath, "/dev/sg2");
    EXPECT_EQ(list[3].entry.devicePath, "/dev/sg10");
    EXPECT_EQ(list[3].entry.vendor, "VESK");
    EXPECT_EQ(list[3].entry.product, "HERO CAM");
    EXPECT_EQ(list[3].entry.revision, "1.0");
    EXPECT_TRUE(list[3].claimed);
    EXPECT_FALSE(list[3].reason);
    // Each is refused for a different cause: sg0 for its "Dock" product, sg1 for its type 5 and
    // sg2 for its vendor. Refused devices stay in the list, with a reason.
    for (int i : {0, 1, 2}) {
        EXPECT_FALSE(list[i].claimed) << i;
        EXPECT_TRUE(list[i].reason) << i;
    }
}

TEST_F(FakeSysfs, AttachRefusesNamesTheListDoesNotHold) {
    add("sg0", "VESK    ", "HERO CAM        ", "0", "21:0");
    // A name is looked up in the listing and not treated as a path: "/dev/../dev/sg0" would lead
    // to the listed device but is refused, as is the empty name.
    for (const char* name : {"/dev/sda", "sg1", "/tmp/sg0", "../sg0", "/dev/../dev/sg0", ""}) {
        std::string reason;
        EXPECT_FALSE(vesk::VeskDevice::attachSCSIGeneric(name, &reason, root_.string(), "/dev")) << name;
        EXPECT_FALSE(reason.empty()) << name;
    }
    // The same device is found by its short name and by its full path, so the refusals above are
    // not caused by an empty listing.
    EXPECT_TRUE(findSCSIGenericDevice("sg0", listSCSIGenericDevices(root_.string(), "/dev")));
    EXPECT_TRUE(findSCSIGenericDevice("/dev/sg0", listSCSIGenericDevices(root_.string(), "/dev")));
}

TEST_F(FakeSysfs, OpenRefusesANodeThatIsNotTheSgDeviceSysfsNamed) {
    // The listing says sg0 is 21:0, but the node in this "dev" folder is a plain file.
    add("sg0", "VESK    ", "HERO CAM        ", "0", "21:0");
    fs::path dev = root_ / "dev";
    fs::create_directories(dev);
    std::ofstream(dev / "sg0") << "not a device";
    std::shared_ptr<vesk::VeskDevice> device =
        vesk::VeskDevice::attachSCSIGeneric("sg0", nullptr, root_.string(), dev.string());
    ASSERT_TRUE(device);
    std::unique_ptr<vesk::VeskUserClient> client = device->newUserClient();
    std::size_t none = 0;
    EXPECT_EQ(client->externalMethod(kVeskOpenUserClient, nullptr, 0, nullptr, &none), kIOReturnExclusiveAccess);
    // The return code says only that access was not given, so the cause has to be found in the
    // transport's error text.
    EXPECT_NE(device->transport().lastError().find("not the SCSI generic device"), std::string::npos);
}

}  // namespace
