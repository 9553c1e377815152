#include "DriverFixture.h"

TEST(UserClient, InquiryThroughExecSCSI2HasZeroTail) {
    SimulatedCamera cam;
    ASSERT_TRUE(cam.device);
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    Bytes in = commandInput(48, {0x12, 0, 0, 0, 36, 0}, 6, kSCSIDataTransfer_FromTargetToInitiator);
    Bytes out(1024, 0xee);
    EXPECT_EQ(cam.call(kVeskExecSCSI2, in, out), kIOReturnSuccess);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 12), "VESK");
    for (std::size_t i = 36; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}
