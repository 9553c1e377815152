// The user client's nine methods through the external-method table, against the simulated camera.
#include <sys/mman.h>
#include <unistd.h>

#include "DriverFixture.h"
#include "com_vesk_driver_zezadeDeviceInfo00.h"

namespace {

using UC = com_vesk_driver_zezadeDeviceInfo00UserClient;

// One method's exact structure sizes in bytes. The tests build both matching and mismatching calls
// from these rows.
struct MethodSize {
    std::uint32_t selector;
    std::size_t input, output;
};
constexpr MethodSize kSizes[] = {
    {kVeskOpenUserClient, 0, 0},     {kVeskCloseUserClient, 0, 0},       {kVeskExecSCSI, 128, 512},
    {kVeskExecSendData, 4072, 512},  {kVeskPrepareMemoryBlock, 56, 512}, {kVeskFillData, 4024, 512},
    {kVeskSendMemoryBlock, 48, 512}, {kVeskExecSCSI2, 48, 1024},         {kVeskExecSendData2, 4048, 1024}};

// Indexed by selector value, so the order has to follow the selectors from 0 to 8. The tests use
// it to build the log line expected from each method.
const char* const kNames[] = {"openUserClient", "closeUserClient", "execSCSI",  "execSendData", "prepareMemoryBlock",
                              "fillData",       "sendMemoryBlock", "execSCSI2", "execSendData2"};

// Layout: capacity at offset 8 and 40 initial bytes from offset 16, which fill the structure to
// its end at 56. With the default first value the bytes run from 0x40 to 0x67, so each position
// can be recognised later.
Bytes prepareInput(std::uint32_t capacity, std::uint8_t first = 0x40) {
    Bytes in(56, 0);
    writeLE32(in.data() + 8, capacity);
    for (int i = 0; i < 40; ++i) in[16 + i] = static_cast<std::uint8_t>(first + i);
    return in;
}

// Layout: handle at 0, echo at 8, offset at 12, count at 16, then 4024 - 20 = 4004 data bytes. The
// whole data area gets the value whatever the count says, so bytes copied beyond the count would
// show in the block.
Bytes fillInput(std::uint64_t handle, std::uint32_t echo, std::uint32_t offset, std::uint32_t count,
                std::uint8_t value = 0x5a) {
    Bytes in(4024, 0);
    writeLE64(in.data(), handle);
    writeLE32(in.data() + 8, echo);
    writeLE32(in.data() + 12, offset);
    writeLE32(in.data() + 16, count);
    std::fill(in.begin() + 20, in.end(), value);
    return in;
}

// Adds the length at offset 32 and the address at 40 to the command header. The address is stored
// as a number, so the buffer behind it has to stay alive until the call returns.
Bytes memoryBlockInput(Bytes cdb, std::uint8_t direction, std::uint32_t length, const void* address) {
    Bytes in = commandInput(48, std::move(cdb), 10, direction);
    writeLE32(in.data() + 32, length);
    writeLE64(in.data() + 40, reinterpret_cast<std::uintptr_t>(address));
    return in;
}

// Returns the block's handle from the first 8 output bytes. EXPECT is used because the ASSERT
// macros cannot stand in a function that returns a value.
std::uint64_t prepare(SimulatedCamera& cam, std::uint32_t capacity) {
    Bytes out(512);
    EXPECT_EQ(cam.call(kVeskPrepareMemoryBlock, prepareInput(capacity), out), kIOReturnSuccess);
    return readLE64(out.data());
}

// The client is opened first, so that a refusal here is about the arguments and not about the open
// state.
TEST(UserClient, SelectorAndStructureSizesAreCheckedBeforeAnyCall) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    for (const MethodSize& m : kSizes) {
        // Each size is tried one too large and one too small. For a 128/512 method that gives
        // 129/512, 128/513, 127/512 and 128/511. A size of 0 has nothing below it, so 1 input byte
        // or 8 output bytes stand in.
        for (auto [in, out] : {std::pair{m.input + 1, m.output}, std::pair{m.input, m.output + 1},
                               std::pair{m.input == 0 ? 1 : m.input - 1, m.output},
                               std::pair{m.input, m.output == 0 ? 8 : m.output - 1}}) {
            // The 0xcc filling reveals a refused call that wrote to the output anyway.
            Bytes input(in, 0), output(out, 0xcc);
            EXPECT_EQ(cam.call(m.selector, input, output), kIOReturnBadArgument)
                << m.selector << " " << in << " " << out;
            for (auto b : output) ASSERT_EQ(b, 0xcc) << m.selector;
        }
    }
    // 9 is the first number past the table. The two values with the top bit set would turn
    // negative, and pass a plain upper bound check, if the selector were treated as signed.
    for (std::uint32_t selector : {9u, 10u, 0x80000000u, 0xffffffffu}) {
        Bytes none;
        EXPECT_EQ(cam.call(selector, {}, none), kIOReturnUnsupported) << selector;
    }
    // A scalar argument where the table has none is refused as well.
    std::uint64_t scalar = 1;
    // The arguments go straight to the inner client here, because the short call used above
    // carries structures only.
    IOExternalMethodArguments args;
    args.scalarInput = &scalar;
    args.scalarInputCount = 1;
    EXPECT_EQ(cam.client->userClient().externalMethod(kVeskOpenUserClient, &args, nullptr, nullptr, nullptr),
              kIOReturnBadArgument);
    EXPECT_TRUE(cam.sim->commands().empty());
}

TEST(UserClient, ExternalMethodLogsTheCallAndTheMethodCount) {
    SimulatedCamera cam;
    // The capture has to exist before open, since the lines looked for are written during that
    // call.
    LogCapture log;
    cam.open();
    EXPECT_TRUE(log.contains("kNumberOfMethods = 9\n"));
    EXPECT_TRUE(log.containsPart("::externalMethod(0)"));
}

// Structure sizes are correct here, so the size check passes and the open check decides. The
// all-zero input would be invalid for several methods, for example a capacity of 0, yet the answer
// is kIOReturnNotOpen: the open state is tested before the content.
TEST(UserClient, EveryCommandBeforeOpenIsNotOpenAndSendsNothing) {
    SimulatedCamera cam;
    for (const MethodSize& m : kSizes) {
        // Open is the call that would end the state under test, and close is checked on its own
        // after the loop.
        if (m.selector <= kVeskCloseUserClient) continue;
        Bytes in(m.input, 0), out(m.output, 0);
        LogCapture log;
        EXPECT_EQ(cam.call(m.selector, in, out), kIOReturnNotOpen) << m.selector;
        EXPECT_TRUE(log.containsPart(std::string("]::") + kNames[m.selector] + "(): returning kIOReturnNotOpen.\n"))
            << m.selector;
    }
    Bytes none;
    LogCapture log;
    EXPECT_EQ(cam.call(kVeskCloseUserClient, {}, none), kIOReturnNotOpen);
    EXPECT_TRUE(log.containsPart("::closeUserClient(): returning kIOReturnNotOpen.\n"));
    EXPECT_TRUE(cam.sim->commands().empty());
}

TEST(UserClient, WithoutProviderEverythingIsNotAttached) {
    // This client is initialised but never started, so it has no provider.
    UC client;
    ASSERT_TRUE(client.initWithTask(getpid(), nullptr, 0));
    for (const MethodSize& m : kSizes) {
        Bytes in(m.input, 0), out(m.output, 0);
        IOExternalMethodArguments args;
        // Empty structures go in as null with size 0, which matches the table rows for open and
        // close.
        args.structureInput = in.empty() ? nullptr : in.data();
        args.structureInputSize = static_cast<std::uint32_t>(in.size());
        args.structureOutput = out.empty() ? nullptr : out.data();
        args.structureOutputSize = static_cast<std::uint32_t>(out.size());
        // No selector is skipped: open and close also need a provider, and a missing one is
        // reported ahead of the closed state.
        EXPECT_EQ(client.externalMethod(m.selector, &args, nullptr, nullptr, nullptr), kIOReturnNotAttached)
            << m.selector;
    }
    LogCapture log;
    // Calling the method directly, past the table, gives the same code, so the method makes the
    // check itself.
    EXPECT_EQ(client.closeUserClient(), kIOReturnNotAttached);
    EXPECT_TRUE(log.containsPart("com_vesk_driver_zezadeDeviceInfo00UserClient[0x"));
    EXPECT_TRUE(log.containsPart("]::closeUserClient(): returning kIOReturnNotAttached.\n"));
    // Only the camera driver can be a provider.
    IOService other;
    EXPECT_FALSE(client.start(&other));
}

TEST(UserClient, MissingStructuresAreInvalid) {
    SimulatedCamera cam;
    // Without this open, kIOReturnNotOpen would hide the result under test.
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    for (const MethodSize& m : kSizes) {
        if (m.selector <= kVeskCloseUserClient) continue;
        Bytes out(m.output, 0);
        IOExternalMethodArguments args;
        // The size satisfies the table, so the call gets through to the method, which finds the
        // null pointer. That is why the code is kIOReturnInvalid and not the table's
        // kIOReturnBadArgument.
        args.structureInputSize = static_cast<std::uint32_t>(m.input);  // right size, no bytes
        args.structureOutput = out.data();
        args.structureOutputSize = static_cast<std::uint32_t>(m.output);
        LogCapture log;
        EXPECT_EQ(cam.client->userClient().externalMethod(m.selector, &args, nullptr, nullptr, nullptr),
                  kIOReturnInvalid)
            << m.selector;
        EXPECT_TRUE(log.containsPart("(): returning kIOReturnInvalid.\n"));
    }
    EXPECT_TRUE(cam.sim->commands().empty());
}

TEST(UserClient, OneClientAtATimeAndClosingFreesTheDevice) {
    SimulatedCamera cam;
    std::unique_ptr<vesk::VeskUserClient> second = cam.device->newUserClient();
    Bytes none;
    // Serves open and close only, which have no structures in either direction. The output size
    // still needs a variable to point at.
    auto call = [&](vesk::VeskUserClient& c, std::uint32_t selector) {
        std::size_t size = 0;
        return c.externalMethod(selector, nullptr, 0, nullptr, &size);
    };
    EXPECT_EQ(call(*cam.client, kVeskOpenUserClient), kIOReturnSuccess);
    {
        LogCapture log;
        EXPECT_EQ(call(*second, kVeskOpenUserClient), kIOReturnExclusiveAccess);
        EXPECT_TRUE(log.containsPart("::openUserClient(): returning kIOReturnExclusiveAccess.\n"));
    }
    // The refused client cannot close the holder's open either.
    EXPECT_EQ(call(*second, kVeskCloseUserClient), kIOReturnNotOpen);
    // Only the holder's own close frees the device, after which the second client's open succeeds.
    EXPECT_EQ(call(*cam.client, kVeskCloseUserClient), kIOReturnSuccess);
    EXPECT_EQ(call(*second, kVeskOpenUserClient), kIOReturnSuccess);
    // A client that goes away while holding the device lets it go.
    second.reset();
    EXPECT_EQ(call(*cam.client, kVeskOpenUserClient), kIOReturnSuccess);
    // Held by another process: the device's own exclusive open refuses.
    EXPECT_EQ(call(*cam.client, kVeskCloseUserClient), kIOReturnSuccess);
    // cam.client has just closed, so no client in this test holds the device and the refusal can
    // come only from the simulated outside holder.
    cam.sim->setHeldElsewhere(true);
    EXPECT_EQ(call(*cam.client, kVeskOpenUserClient), kIOReturnExclusiveAccess);
}

TEST(UserClient, TerminatedClientRefusesOpenAndSaysSoWhenClosed) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    // Terminating a client that holds the device lets the device go.
    EXPECT_TRUE(cam.client->userClient().terminate());
    // open goes through the terminated client again. It gets kIOReturnNotAttached, the same code
    // as a client that was never started.
    EXPECT_EQ(cam.open(), kIOReturnNotAttached);
    std::unique_ptr<vesk::VeskUserClient> next = cam.device->newUserClient();
    std::size_t none = 0;
    // Success shows that terminate released the device, as the old client never called close.
    EXPECT_EQ(next->externalMethod(kVeskOpenUserClient, nullptr, 0, nullptr, &none), kIOReturnSuccess);
    // Closing an already terminated client still succeeds, with the failed terminate logged.
    LogCapture log;
    EXPECT_EQ(cam.client->userClient().clientClose(), kIOReturnSuccess);
    EXPECT_TRUE(log.containsPart("]::clientClose(): terminate() failed.\n"));
}

TEST(UserClient, ExecSCSIPlacesTheInputDataAndReturnsTheBuffer) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    Bytes in = commandInput(128, {0x2a, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 10, kSCSIDataTransfer_FromInitiatorToTarget);
    // Each data byte equals its own offset in the input, so a misplaced byte shows where it came
    // from.
    for (int i = 32; i < 128; ++i) in[i] = static_cast<std::uint8_t>(i);
    cam.sim->script({});
    Bytes out(512, 0xee);
    LogCapture log;
    EXPECT_EQ(cam.call(kVeskExecSCSI, in, out), kIOReturnSuccess);
    ASSERT_EQ(out.size(), 512u);
    const RecordedCommand& sent = cam.sim->commands().at(0);
    // The transfer is as long as the 512-byte output, not the 96 data bytes of the input. The rest
    // goes out as zeros.
    EXPECT_EQ(sent.requestedCount, 512u);
    ASSERT_EQ(sent.dataOut.size(), 512u);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(sent.dataOut[i], 32 + i) << i;  // 32..63 at 0, 64..127 at 32
    for (std::size_t i = 96; i < 512; ++i) ASSERT_EQ(sent.dataOut[i], 0) << i;
    // An outgoing command leaves the transfer buffer unchanged, and that buffer is what the caller
    // gets back. The log lines before and after the command, (2) and (3), therefore agree, both
    // starting at 0x20 = 32.
    EXPECT_EQ(out, sent.dataOut);
    EXPECT_TRUE(log.contains("(2)Buffer: 20 21 22 23 24 25 26 27  28 29 2a 2b 2c 2d 2e 2f\n"));
    EXPECT_TRUE(log.contains("(3)Buffer: 20 21 22 23 24 25 26 27  28 29 2a 2b 2c 2d 2e 2f\n"));
}

TEST(UserClient, ExecSCSIReadsIntoTheOutputAndMapsFailures) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    // An INQUIRY command. Bytes 8 to 15 of its answer hold the vendor field, padded with spaces to
    // eight characters.
    Bytes in = commandInput(128, {0x12, 0, 0, 0, 36, 0}, 6, kSCSIDataTransfer_FromTargetToInitiator);
    Bytes out(512);
    EXPECT_EQ(cam.call(kVeskExecSCSI, in, out), kIOReturnSuccess);
    EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 16), "VESK    ");
    SimulatedAnswer notReady;
    notReady.status = kSCSITaskStatus_CHECK_CONDITION;
    // Check condition with these sense values comes back as kIOReturnNotReady. The execSCSI2 test
    // passes 0x82 as the last value and expects kIOReturnError.
    notReady.sense = makeFixedSense(9, 0x81, 0x83);
    cam.sim->script(notReady);
    EXPECT_EQ(cam.call(kVeskExecSCSI, in, out), kIOReturnNotReady);
    // A failed command must not shorten the output.
    EXPECT_EQ(out.size(), 512u);
}

// Both variants send everything after the 32-byte command header: 4072 - 32 = 4040 bytes and 4048
// - 32 = 4016.
TEST(UserClient, ExecSendDataSendsItsDataAreaAndLeavesTheInputAlone) {
    struct Case {
        std::uint32_t selector;
        std::size_t input, area, output;
    };
    for (Case c : {Case{kVeskExecSendData, 4072, 4040, 512}, Case{kVeskExecSendData2, 4048, 4016, 1024}}) {
        SimulatedCamera cam;
        ASSERT_EQ(cam.open(), kIOReturnSuccess);
        cam.sim->script({});
        Bytes in =
            commandInput(c.input, {0x3b, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, kSCSIDataTransfer_FromInitiatorToTarget);
        // Multiplying by 3 makes neighbouring bytes differ and repeats only after 256 bytes, so
        // shifted data would not compare equal.
        for (std::size_t i = 32; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 3);
        // The copy is the reference for two checks: the bytes that were sent, and the input being
        // unchanged after the call.
        const Bytes before = in;
        Bytes out(c.output);
        LogCapture log;
        EXPECT_EQ(cam.call(c.selector, in, out), kIOReturnSuccess);
        EXPECT_EQ(out.size(), c.output);
        const RecordedCommand& sent = cam.sim->commands().at(0);
        // Here the input sets the transfer length, unlike execSCSI, where the output size does.
        EXPECT_EQ(sent.requestedCount, c.area);
        EXPECT_EQ(sent.dataOut, Bytes(before.begin() + 32, before.end()));
        EXPECT_EQ(in, before);
        // The log shows the first 8 of the 10 command bytes. Both selectors write the same prefix,
        // so execSendData2 also logs as execSendData.
        EXPECT_TRUE(log.contains("execSendData command1 : 3b 01 02 03 04 05 06 07\n"));
        EXPECT_TRUE(log.contains("execSendData command2 : 3b 01 02 03 04 05 06 07\n"));
    }
}

TEST(UserClient, ExecSCSI2AlwaysGives1024BytesWithAZeroTail) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    // The device sends 3 bytes over a buffer whose head holds the input's 16 bytes: those stay, the rest is 0.
    SimulatedAnswer a;
    a.dataIn = {0xa1, 0xa2, 0xa3};
    cam.sim->script(a);
    Bytes in = commandInput(48, {0x12, 0, 0, 0, 36, 0}, 6, kSCSIDataTransfer_FromTargetToInitiator);
    // 48 - 32 leaves 16 input bytes, which land at the head of the transfer buffer before the
    // command runs.
    for (int i = 0; i < 16; ++i) in[32 + i] = static_cast<std::uint8_t>(0x10 + i);
    Bytes out(1024, 0xee);
    LogCapture log;
    EXPECT_EQ(cam.call(kVeskExecSCSI2, in, out), kIOReturnSuccess);
    ASSERT_EQ(out.size(), 1024u);
    // The device is asked for 8192 bytes although only the first 1024 are handed back.
    EXPECT_EQ(cam.sim->commands().at(0).requestedCount, 8192u);
    EXPECT_EQ(out[0], 0xa1);
    EXPECT_EQ(out[2], 0xa3);
    // A short answer replaces only what it covers: bytes 0 to 2 are the device's, 3 to 15 are
    // still the input's, and from 16 on the buffer is zero.
    for (int i = 3; i < 16; ++i) EXPECT_EQ(out[i], 0x10 + i) << i;
    for (std::size_t i = 16; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_TRUE(log.contains("(2)Buffer: 10 11 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f\n"));
    EXPECT_TRUE(log.contains("(3)Buffer: a1 a2 a3 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f\n"));
    // DumpData: rule, header, rule, then 64 lines of 16 bytes.
    auto header = std::find(log.lines.begin(), log.lines.end(), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n");
    ASSERT_NE(header, log.lines.end());
    // header[-1] below needs at least one line in front of the header.
    ASSERT_GT(header - log.lines.begin(), 0);
    EXPECT_EQ(header[-1], std::string(47, '-') + "\n");
    EXPECT_EQ(header[1], std::string(47, '-') + "\n");
    EXPECT_EQ(header[2], "A1 A2 A3 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n");
    EXPECT_EQ(header[3], "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n");
    // The 1024 bytes make 64 lines of 16, at header[2] to header[65], so the result line is
    // header[66].
    const std::string& result = header[2 + 64];
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(result.rfind("---> com_vesk_driver_zezadeDeviceInfo00UserClient[0x", 0), 0u) << result;
    EXPECT_NE(result.find("]::execSCSI2(): result: 0x00000000.\n"), std::string::npos) << result;

    // A failed command still fills all 1024 bytes.
    SimulatedAnswer failed;
    failed.status = kSCSITaskStatus_CHECK_CONDITION;
    failed.sense = makeFixedSense(9, 0x81, 0x82);
    cam.sim->script(failed);
    // Filled with 0xee, so the zeros found below must have been written by the failing call.
    Bytes out2(1024, 0xee);
    EXPECT_EQ(cam.call(kVeskExecSCSI2, in, out2), kIOReturnError);
    EXPECT_EQ(out2.size(), 1024u);
    for (std::size_t i = 16; i < out2.size(); ++i) ASSERT_EQ(out2[i], 0) << i;
}

TEST(UserClient, PrepareMemoryBlockBoundsItsCapacity) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    Bytes out(512, 0xee);
    EXPECT_EQ(cam.call(kVeskPrepareMemoryBlock, prepareInput(4096), out), kIOReturnSuccess);
    EXPECT_NE(readLE64(out.data()), 0u);
    // The answer repeats the capacity, followed by the number of initial bytes stored, 40.
    EXPECT_EQ(readLE32(out.data() + 8), 4096u);
    EXPECT_EQ(readLE32(out.data() + 12), 40u);
    EXPECT_EQ(out.size(), 512u);
    // 0 and 39 cannot hold the 40 initial bytes, and the other two lie above the upper limit.
    for (std::uint32_t capacity : {0u, 39u, UC::kMaxMemoryBlockCapacity + 1, 0xffffffffu}) {
        Bytes o(512);
        EXPECT_EQ(cam.call(kVeskPrepareMemoryBlock, prepareInput(capacity), o), kIOReturnInvalid) << capacity;
    }
    EXPECT_NE(prepare(cam, 40), 0u);  // exactly the initial bytes
    // The count of blocks a client holds is bounded.
    while (cam.client->userClient().memoryBlockCount() < UC::kMaxMemoryBlocks) prepare(cam, 64);
    Bytes o(512);
    // 64 was accepted in the loop, so only the full table can be the reason for this refusal.
    EXPECT_EQ(cam.call(kVeskPrepareMemoryBlock, prepareInput(64), o), kIOReturnInvalid);
}

TEST(UserClient, FillDataWritesInsideTheBlockAndEchoes) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    // Of the 100 bytes, the first 40 come from the prepare input and the other 60 start as zero.
    std::uint64_t handle = prepare(cam, 100);
    Bytes out(512, 0xee);
    LogCapture log;
    // Offset 50 plus 50 bytes ends exactly at the capacity, the largest range that still fits from
    // there.
    EXPECT_EQ(cam.call(kVeskFillData, fillInput(handle, 0xdeadbeef, 50, 50, 0x5a), out), kIOReturnSuccess);
    EXPECT_EQ(readLE64(out.data()), handle);
    EXPECT_EQ(readLE32(out.data() + 8), 0xdeadbeefu);
    EXPECT_EQ(readLE32(out.data() + 12), 100u);
    EXPECT_EQ(readLE32(out.data() + 16), 0u);
    EXPECT_EQ(out.size(), 512u);
    // The first dump shows the start of the block, the second the start of the written range: 0x32
    // is offset 50.
    EXPECT_TRUE(log.contains("fillData (0x00000000) 40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f\n"));
    EXPECT_TRUE(log.contains("fillData (0x00000032) 5a 5a 5a 5a 5a 5a 5a 5a  5a 5a 5a 5a 5a 5a 5a 5a\n"));
    const Bytes& block = cam.client->userClient().memoryBlockBytes(handle);
    ASSERT_EQ(block.size(), 100u);
    // These checks sit on the edges: 39 is the last initial byte, 40 to 49 the untouched gap, 50
    // and 99 the ends of the fill.
    EXPECT_EQ(block[39], 0x40 + 39);
    EXPECT_EQ(block[40], 0);
    EXPECT_EQ(block[49], 0);
    EXPECT_EQ(block[50], 0x5a);
    EXPECT_EQ(block[99], 0x5a);
    // A zero count at the very end writes nothing and succeeds.
    EXPECT_EQ(cam.call(kVeskFillData, fillInput(handle, 1, 100, 0), out), kIOReturnSuccess);
    EXPECT_EQ(readLE32(out.data() + 12), 100u);
}

TEST(UserClient, FillDataRefusesOutOfRangeRequestsAndOtherHandles) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    std::uint64_t handle = prepare(cam, 8192);
    struct Case {
        std::uint32_t offset, count;
        IOReturn result;
    };
    // A request carries 4004 data bytes, so 4005 is refused although the 8192-byte block has room.
    // 8192 - 4003 + 4004 is 8193, one past the end. An offset of 8193 fails even with count 0,
    // while an offset equal to the capacity is allowed. 0xffffffff + 2 wraps to 1 in 32 bits, so a
    // check on a plain 32-bit sum would let it through.
    for (Case c :
         {Case{0, 4004, kIOReturnSuccess}, Case{0, 4005, kIOReturnInvalid}, Case{8192 - 4004, 4004, kIOReturnSuccess},
          Case{8192 - 4003, 4004, kIOReturnInvalid}, Case{8192, 1, kIOReturnInvalid}, Case{8193, 0, kIOReturnInvalid},
          Case{0xffffffff, 2, kIOReturnInvalid}, Case{0xfffff000, 0x2000, kIOReturnInvalid},
          Case{0, 0xffffffff, kIOReturnInvalid}}) {
        Bytes out(512);
        EXPECT_EQ(cam.call(kVeskFillData, fillInput(handle, 0, c.offset, c.count), out), c.result)
            << c.offset << " " << c.count;
    }
    // Handles this client did not prepare: none, made up, and another client's on the same device.
    SimulatedCamera other;
    ASSERT_EQ(other.open(), kIOReturnSuccess);
    // This handle belongs to the client of a second SimulatedCamera. The test needs it to differ
    // from every handle of the first client, so handle values must not restart for each client.
    std::uint64_t foreign = prepare(other, 64);
    for (std::uint64_t h : {std::uint64_t{0}, handle + 1000, ~std::uint64_t{0}, foreign}) {
        Bytes out(512);
        LogCapture log;
        // Offset 0 and count 4 fit in any block, which leaves the handle as the only reason to
        // refuse.
        EXPECT_EQ(cam.call(kVeskFillData, fillInput(h, 0, 0, 4), out), kIOReturnInvalid) << h;
        EXPECT_TRUE(log.containsPart("::fillData(): returning kIOReturnInvalid.\n"));
    }
    Bytes out(512);
    // The same handle works for its owner, so the refusal above was about who asked and not about
    // the value.
    EXPECT_EQ(other.call(kVeskFillData, fillInput(foreign, 0, 0, 4), out), kIOReturnSuccess);
}

TEST(UserClient, SendMemoryBlockWritesAndReadsTheCallersBuffer) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    Bytes block(512);
    for (int i = 0; i < 512; ++i) block[i] = static_cast<std::uint8_t>(i * 5 + 1);
    Bytes out(512);
    LogCapture log;
    // WRITE(10) of block 3, then READ(10) of it into a fresh buffer.
    EXPECT_EQ(cam.call(kVeskSendMemoryBlock,
                       memoryBlockInput({0x2a, 0, 0, 0, 0, 3, 0, 0, 1, 0}, kSCSIDataTransfer_FromInitiatorToTarget, 512,
                                        block.data()),
                       out),
              kIOReturnSuccess);
    EXPECT_EQ(out.size(), 512u);
    // 0x200 is the 512 bytes of the request.
    EXPECT_TRUE(log.contains("sSendMemoryBlock: 0x00000200\n"));
    EXPECT_TRUE(log.contains("sendMemoryBlock release() iomd = 0\n"));
    // Block 3 starts at byte 3 * 512 = 1536 of the simulated storage.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), cam.sim->blocks().begin() + 3 * 512));
    Bytes back(512, 0);
    EXPECT_EQ(cam.call(kVeskSendMemoryBlock,
                       memoryBlockInput({0x28, 0, 0, 0, 0, 3, 0, 0, 1, 0}, kSCSIDataTransfer_FromTargetToInitiator, 512,
                                        back.data()),
                       out),
              kIOReturnSuccess);
    // The read buffer started as zeros, so equality proves that the data came back into the
    // caller's own memory rather than into the output structure.
    EXPECT_EQ(back, block);

    // Not ready is logged as the error result.
    SimulatedAnswer notReady;
    notReady.status = kSCSITaskStatus_CHECK_CONDITION;
    notReady.sense = makeFixedSense(9, 0x81, 0x81);
    cam.sim->script(notReady);
    LogCapture log2;
    EXPECT_EQ(cam.call(kVeskSendMemoryBlock,
                       memoryBlockInput({0x00}, kSCSIDataTransfer_NoDataTransfer, 16, back.data()), out),
              kIOReturnNotReady);
    char line[64];
    // The code is printed as a signed decimal: 0xe00002d8 appears as -536870184. Building the line
    // with the same format avoids spelling that out.
    std::snprintf(line, sizeof line, "sendMemoryBlock execSCSI() error result = %d\n", kIOReturnNotReady);
    EXPECT_TRUE(log2.contains(line));
}

TEST(UserClient, SendMemoryBlockChecksTheCallersRange) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    long page = sysconf(_SC_PAGESIZE);
    // The page has to be writable at first so that it can be filled, and is made read-only
    // afterwards.
    void* readOnly = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(readOnly, MAP_FAILED);
    std::memset(readOnly, 0x77, page);
    ASSERT_EQ(mprotect(readOnly, page, PROT_READ), 0);
    // Mapping a page and dropping it again yields a well-formed address with nothing behind it.
    void* unmapped = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    munmap(unmapped, page);
    // Only 16 bytes long. It is used where the length itself is refused, so its memory is never
    // reached.
    Bytes small(16);

    const Bytes write10 = {0x2a, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    const Bytes read10 = {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    struct Case {
        const char* what;
        Bytes cdb;
        std::uint8_t direction;
        std::uint32_t length;
        const void* address;
        IOReturn result;
    };
    // Two kinds of failure are kept apart: a request that is wrong in itself (length, null,
    // wrapping range) gives kIOReturnInvalid, and a plausible range that the memory does not allow
    // gives kIOReturnVMError.
    const Case cases[] = {
        {"zero length", write10, kSCSIDataTransfer_FromInitiatorToTarget, 0, small.data(), kIOReturnInvalid},
        {"null address", write10, kSCSIDataTransfer_FromInitiatorToTarget, 512, nullptr, kIOReturnInvalid},
        {"over the bound", write10, kSCSIDataTransfer_FromInitiatorToTarget, UC::kMaxSendMemoryBlockLength + 1,
         small.data(), kIOReturnInvalid},
        {"unmapped", write10, kSCSIDataTransfer_FromInitiatorToTarget, 512, unmapped, kIOReturnVMError},
        {"wraps the address space", write10, kSCSIDataTransfer_FromInitiatorToTarget, 512,
         reinterpret_cast<const void*>(~std::uintptr_t{0} - 100), kIOReturnInvalid},
        // Data to the device only reads the caller's memory, so a read-only page serves.
        {"read-only to the device", write10, kSCSIDataTransfer_FromInitiatorToTarget, 512, readOnly, kIOReturnSuccess},
        {"read-only from the device", read10, kSCSIDataTransfer_FromTargetToInitiator, 512, readOnly, kIOReturnVMError},
    };
    for (const Case& c : cases) {
        Bytes out(512);
        EXPECT_EQ(cam.call(kVeskSendMemoryBlock, memoryBlockInput(c.cdb, c.direction, c.length, c.address), out),
                  c.result)
            << c.what;
    }
    // Both commands address block 1, which starts at byte 512. The 0x77 there came from the
    // read-only page through the one write that succeeds.
    EXPECT_EQ(cam.sim->blocks()[512], 0x77);
    // The refused read left the page as it was.
    EXPECT_EQ(static_cast<const std::uint8_t*>(readOnly)[0], 0x77);
    munmap(readOnly, page);
}

TEST(UserClient, MemoryBlocksGoAwayWithTheirClient) {
    SimulatedCamera cam;
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    std::uint64_t handle = prepare(cam, 64);
    // Destroying the client ends its blocks. The replacement comes from the same device, so a
    // handle kept per device instead of per client would still be found.
    cam.client.reset();
    cam.client = cam.device->newUserClient();
    // The new client has to be open, or the fill would fail with kIOReturnNotOpen and prove
    // nothing about the handle.
    ASSERT_EQ(cam.open(), kIOReturnSuccess);
    Bytes out(512);
    EXPECT_EQ(cam.call(kVeskFillData, fillInput(handle, 0, 0, 4), out), kIOReturnInvalid);
}

TEST(UserClient, StartLogsTheVersionLine) {
    SimulatedCamera cam;
    // Capturing starts after the fixture is built, so the first captured line belongs to the
    // client created next.
    LogCapture log;
    std::unique_ptr<vesk::VeskUserClient> c = cam.device->newUserClient();
    ASSERT_TRUE(c);
    // front() on an empty list is undefined, hence ASSERT here and not EXPECT.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front().rfind("kext version 20110131 > com_vesk_driver_zezadeDeviceInfo00UserClient[", 0), 0u);
    EXPECT_NE(log.lines.front().find("]::start("), std::string::npos);
}

TEST(CApi, RefusesBadArgumentsAndNamesCodes) {
    EXPECT_STREQ(vesk_return_name(kIOReturnExclusiveAccess), "kIOReturnExclusiveAccess");
    EXPECT_STREQ(vesk_return_name(0), "kIOReturnSuccess");
    // A non-null marker that is never dereferenced. It lets the test see that a failed create sets
    // the pointer to null.
    vesk_client* c = reinterpret_cast<vesk_client*>(1);
    EXPECT_EQ(vesk_client_create(nullptr, &c), kIOReturnBadArgument);
    // The path exists but is no camera, so the answer is kIOReturnNoDevice and not a bad argument.
    EXPECT_EQ(vesk_client_create("/dev/null", &c), kIOReturnNoDevice);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(vesk_external_method(nullptr, 0, nullptr, 0, nullptr, nullptr), kIOReturnBadArgument);
    std::size_t count = 0;
    // A null array with room for 1 entry is contradictory. With room for 0 it is allowed, and the
    // call succeeds.
    EXPECT_EQ(vesk_enumerate(nullptr, 1, &count), kIOReturnBadArgument);
    EXPECT_EQ(vesk_enumerate(nullptr, 0, &count), kIOReturnSuccess);
    // Closing null must do nothing. There is no result to test, so getting past this line is the
    // check.
    vesk_client_close(nullptr);
}

}  // namespace
