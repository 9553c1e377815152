// The driver's one-command path: CDB lengths, directions, sense mapping, timeouts and its log lines.
#include <chrono>

#include "DriverFixture.h"
#include "com_vesk_driver_zezadeDeviceInfo00.h"

namespace {

// The driver opened by a client of its own, as a user client does before a command.
struct OpenDriver {
    OpenDriver() {
        EXPECT_TRUE(cam.device);
        // The address of holder identifies the client, and the destructor must close with the same
        // one.
        EXPECT_TRUE(cam.device->driver().open(&holder));
    }
    ~OpenDriver() { cam.device->driver().close(&holder); }
    com_vesk_driver_zezadeDeviceInfo00& driver() { return cam.device->driver(); }
    // The destructor body runs before the members are destroyed, so the driver is closed while
    // both the camera and holder still exist.
    SimulatedCamera cam;
    IOService holder;
};

command_descriptor descriptor(Bytes cdb, std::uint32_t length, std::uint8_t direction, std::uint32_t timeoutMs = 0) {
    // Value initialization zeroes the CDB, so a short one such as {0x00} with length 6 is sent as
    // six zero bytes. The copy has no bound of its own, so cdb must fit the descriptor's array.
    command_descriptor d{};
    std::copy(cdb.begin(), cdb.end(), d.cdb);
    d.cdbLength = length;
    d.direction = direction;
    d.timeoutMs = timeoutMs;
    return d;
}

TEST(ExecSCSI, OnlyTheFourCdbLengthsAreSent) {
    struct Case {
        std::uint32_t length;
        IOReturn result;
    };
    // Lengths 6, 10, 12 and 16 pass. 8 lies between valid ones and 17 just above the largest.
    // 0x10000006 has 6 as its low byte, so it would slip through if the length were narrowed
    // before the check.
    for (Case c : {Case{6, kIOReturnSuccess}, Case{10, kIOReturnSuccess}, Case{12, kIOReturnSuccess},
                   Case{16, kIOReturnSuccess}, Case{0, kIOReturnError}, Case{8, kIOReturnError},
                   Case{17, kIOReturnError}, Case{0x10000006, kIOReturnError}, Case{0xffffffff, kIOReturnError}}) {
        // A new driver and device for each case, so that commands() holds at most the command of
        // this case.
        OpenDriver d;
        d.cam.sim->script({});  // the device answers GOOD whatever the command
        // Sixteen bytes are given whatever the length, so the size seen by the device comes from
        // cdbLength alone.
        command_descriptor desc = descriptor({0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, c.length,
                                             kSCSIDataTransfer_NoDataTransfer);
        LogCapture log;
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), c.result) << c.length;
        if (c.result == kIOReturnSuccess) {
            ASSERT_EQ(d.cam.sim->commands().size(), 1u);
            EXPECT_EQ(d.cam.sim->commands()[0].cdb.size(), c.length);
            EXPECT_TRUE(log.contains("<--- com_vesk_driver_zezadeDeviceInfo00::execSCSI() - res=0x00000000\n"));
        } else {
            EXPECT_TRUE(d.cam.sim->commands().empty()) << c.length;
            // A refused length ends before any device answer, so no sense line may appear in the
            // log.
            EXPECT_FALSE(log.containsPart("sensedata")) << c.length;
        }
    }
}

TEST(ExecSCSI, SenseMapping) {
    struct Case {
        std::uint8_t key, asc, ascq;
        IOReturn result;
    };
    // Only key 09 with ASC 81 and ASCQ 83 or 81 means not ready. The other rows change one part at
    // a time, or use an ordinary not-ready sense (02/04/01), and must all give a plain error.
    for (Case c : {Case{0x09, 0x81, 0x83, kIOReturnNotReady}, Case{0x09, 0x81, 0x81, kIOReturnNotReady},
                   Case{0x09, 0x81, 0x82, kIOReturnError}, Case{0x09, 0x80, 0x83, kIOReturnError},
                   Case{0x89, 0x81, 0x83, kIOReturnError},  // the whole byte is compared, not the key bits
                   Case{0x02, 0x04, 0x01, kIOReturnError}}) {
        OpenDriver d;
        SimulatedAnswer a;
        a.status = kSCSITaskStatus_CHECK_CONDITION;
        a.sense = makeFixedSense(c.key, c.asc, c.ascq);
        d.cam.sim->script(a);
        command_descriptor desc = descriptor({0x00}, 6, kSCSIDataTransfer_NoDataTransfer);
        LogCapture log;
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), c.result) << int(c.key) << " " << int(c.ascq);
        char sense[80];
        // The line holds the first two sense bytes, then key, ASC and ASCQ; the first case reads
        // "70 00 09 81 83".
        std::snprintf(sense, sizeof sense, "com_vesk_driver_zezadeDeviceInfo00:sensedata 70 00 %02x %02x %02x\n", c.key,
                      c.asc, c.ascq);
        EXPECT_TRUE(log.contains(sense));
        // The failure line belongs to plain errors only. A not-ready result also comes from a
        // CHECK CONDITION, but it must not be logged as a failure.
        EXPECT_EQ(log.contains("E com_vesk_driver_zezadeDeviceInfo00::execSCSI failed(resp=0x02, status=0x02)\n"),
                  c.result == kIOReturnError);
        char last[80];
        std::snprintf(last, sizeof last, "<--- com_vesk_driver_zezadeDeviceInfo00::execSCSI() - res=0x%08x\n",
                      static_cast<unsigned>(c.result));
        // The line with the result closes the log on both paths, after the sense and failure
        // lines.
        EXPECT_EQ(log.lines.back(), last);
    }
}

TEST(ExecSCSI, SuccessLogsAndFailuresWithoutSense) {
    OpenDriver d;
    command_descriptor desc = descriptor({0x00}, 6, kSCSIDataTransfer_NoDataTransfer);
    {
        LogCapture log;
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnSuccess);
        // The sense line is written on success too, with zeros because the device sent no sense.
        EXPECT_TRUE(log.contains("com_vesk_driver_zezadeDeviceInfo00:sensedata 00 00 00 00 00\n"));
        EXPECT_TRUE(log.contains("S com_vesk_driver_zezadeDeviceInfo00::execSCSI succeeded(resp=0x02, status=0x00)\n"));
    }
    {
        SimulatedAnswer busy;
        busy.status = kSCSITaskStatus_BUSY;
        d.cam.sim->script(busy);
        LogCapture log;
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnError);
        // The response is the same 0x02 as for the successful command above, so the status alone,
        // 0x08 for BUSY, makes this one an error.
        EXPECT_TRUE(log.contains("E com_vesk_driver_zezadeDeviceInfo00::execSCSI failed(resp=0x02, status=0x08)\n"));
    }
    {
        SimulatedAnswer failure;
        // Here the delivery itself fails, which is an error without a CHECK CONDITION.
        failure.response = kSCSIServiceResponse_SERVICE_DELIVERY_OR_TARGET_FAILURE;
        d.cam.sim->script(failure);
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnError);
    }
}

TEST(ExecSCSI, TimeoutEndsTheCommandAsAnError) {
    OpenDriver d;
    SimulatedAnswer slow;
    // The answer takes 300 ms against a limit of 20 ms, a gap wide enough for the timeout to come
    // first.
    slow.delay = std::chrono::milliseconds(300);
    d.cam.sim->script(slow);
    command_descriptor desc = descriptor({0x00}, 6, kSCSIDataTransfer_NoDataTransfer, 20);
    LogCapture log;
    EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnError);
    // The limit in the descriptor has to reach the device unchanged.
    EXPECT_EQ(d.cam.sim->commands().at(0).timeoutMs, 20u);
    EXPECT_TRUE(log.containsPart("E com_vesk_driver_zezadeDeviceInfo00::execSCSI failed(resp="));
}

TEST(ExecSCSI, RefusesWhatItCannotSend) {
    OpenDriver d;
    {
        LogCapture log;
        // A missing descriptor has a result of its own, kIOReturnInvalid, while the other refusals
        // here return kIOReturnError.
        EXPECT_EQ(d.driver().execSCSI(nullptr, nullptr), kIOReturnInvalid);
        EXPECT_TRUE(log.contains("< com_vesk_driver_zezadeDeviceInfo00::execSCSI()-invalid arg\n"));
    }
    {
        // An unknown direction code must not go out as some other direction.
        command_descriptor desc = descriptor({0x00}, 6, 3);
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnError);
    }
    {
        // An empty pool makes getting a task fail before anything is sent.
        d.driver().setSCSITaskPoolCapacity(0);
        command_descriptor desc = descriptor({0x00}, 6, kSCSIDataTransfer_NoDataTransfer);
        LogCapture log;
        EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnError);
        EXPECT_TRUE(log.contains("< com_vesk_driver_zezadeDeviceInfo00::execSCSI()-failed to get SCSITask\n"));
        // Exactly one task from here on, so a task kept by the earlier refusal would make the last
        // command of this test fail.
        d.driver().setSCSITaskPoolCapacity(1);
    }
    EXPECT_TRUE(d.cam.sim->commands().empty());
    // Every refusal gave its task back: the one-task pool still serves a command.
    command_descriptor desc = descriptor({0x00}, 6, kSCSIDataTransfer_NoDataTransfer);
    EXPECT_EQ(d.driver().execSCSI(&desc, nullptr), kIOReturnSuccess);
}

TEST(ExecSCSI, DataInFillsOnlyWhatTheDeviceSent) {
    OpenDriver d;
    // Filled with 0xaa so that bytes the driver did not write can be told from bytes it set.
    Bytes buffer(64, 0xaa);
    std::unique_ptr<IOMemoryDescriptor> md =
        IOMemoryDescriptor::withAddress(buffer.data(), buffer.size(), kIODirectionInOut);
    SimulatedAnswer a;
    a.dataIn = {1, 2, 3};
    d.cam.sim->script(a);
    // The fifth CDB byte asks for 64 bytes, the size of the buffer, but the device sends only
    // three. That is still a success, and byte 3 onwards must keep its 0xaa.
    command_descriptor desc = descriptor({0x12, 0, 0, 0, 64, 0}, 6, kSCSIDataTransfer_FromTargetToInitiator);
    EXPECT_EQ(d.driver().execSCSI(&desc, md.get()), kIOReturnSuccess);
    EXPECT_EQ(d.cam.sim->commands()[0].requestedCount, 64u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 0xaa);
    // The buffer must not be left prepared once the command has ended.
    EXPECT_FALSE(md->isPrepared());
}

TEST(ExecSCSI, NotOpenNeverReachesTheDevice) {
    // The camera has a client, but nothing has opened the driver, so the command is refused before
    // it reaches the device.
    SimulatedCamera cam;
    command_descriptor desc = descriptor({0x00}, 6, kSCSIDataTransfer_NoDataTransfer);
    EXPECT_EQ(cam.device->driver().execSCSI(&desc, nullptr), kIOReturnError);
    EXPECT_TRUE(cam.sim->commands().empty());
}

}  // namespace
