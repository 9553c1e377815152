/*
 * Carries a caller's numbered requests to the camera driver, one SCSI command at a time.
 * externalMethod turns a selector into a row of sMethods, whose static function casts the target
 * back to the client and calls the matching member. The command methods first pass checkCommand,
 * so start must have stored fProvider and openUserClient must have opened the device. They then
 * read a descriptor from the input, wrap a buffer in an IOMemoryDescriptor and call the driver's
 * execSCSI. prepareMemoryBlock and fillData work only on fMemoryBlocks, owned by this client,
 * while sendMemoryBlock transfers straight from or to the caller's own memory.
 */
#include "com_vesk_driver_zezadeDeviceInfo00UserClient.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "IOLog.h"
#include "com_vesk_driver_zezadeDeviceInfo00.h"
#include "command_descriptor.h"

using UserClient = com_vesk_driver_zezadeDeviceInfo00UserClient;

namespace {

// Shared by the dispatch table and the code that clears or copies the output, so the size declared
// for a method and the bytes written to it stay equal.
constexpr std::uint32_t kOutputSize = 512;
constexpr std::uint32_t kOutputSize2 = 1024;
// Must be at least kOutputSize2, because execSCSI2 dumps and copies that many bytes from the front
// of this buffer.
constexpr std::size_t kExecSCSI2BufferSize = 8192;

// Handles are unique in the process, so a handle another client prepared never names one of ours.
std::atomic<std::uint64_t> gNextMemoryBlockHandle{1};

// The row index is the selector, so the order is part of the interface. The methods read fixed
// offsets without checking a size themselves, so each input size must cover the furthest byte
// read: 128 is 32 + 32 + 64 for execSCSI, 4072 is 32 + 4040 for execSendData, 56 is 16 + 40 for
// prepareMemoryBlock, and 4024 is 20 + 4004 for fillData.
IOExternalMethodDispatch sMethods[UserClient::kNumberOfMethods] = {
    {UserClient::sOpenUserClient, 0, 0, 0, 0},
    {UserClient::sCloseUserClient, 0, 0, 0, 0},
    {UserClient::sExecSCSI, 0, 128, 0, kOutputSize},
    {UserClient::sExecSendData, 0, 4072, 0, kOutputSize},
    {UserClient::sPrepareMemoryBlock, 0, 56, 0, kOutputSize},
    {UserClient::sFillData, 0, 4024, 0, kOutputSize},
    {UserClient::sSendMemoryBlock, 0, 48, 0, kOutputSize},
    {UserClient::sExecSCSI2, 0, 48, 0, kOutputSize2},
    {UserClient::sExecSendData2, 0, 4048, 0, kOutputSize2},
};

// Reads 16 bytes unconditionally, so b must point to at least that many.
void logBuffer(const char* lead, const std::uint8_t* b) {
    IOLog("%s %02x %02x %02x %02x %02x %02x %02x %02x  %02x %02x %02x %02x %02x %02x %02x %02x\n", lead, b[0], b[1],
          b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// Shows only the first 8 command bytes; the tail of a 10, 12 or 16 byte command does not appear in
// the log.
void logCommand(const char* lead, const std::uint8_t* cdb) {
    IOLog("%s %02x %02x %02x %02x %02x %02x %02x %02x\n", lead, cdb[0], cdb[1], cdb[2], cdb[3], cdb[4], cdb[5], cdb[6],
          cdb[7]);
}

const std::uint8_t* bytesOf(const void* p) { return static_cast<const std::uint8_t*>(p); }

}  // namespace

void DumpData(const std::uint8_t* data, std::size_t length) {
    const char* rule = "-----------------------------------------------";
    IOLog("%s\n", rule);
    std::string header;
    for (int i = 0; i < 16; ++i) {
        char cell[4];
        // Three characters and the terminator fill the cell exactly. Only the first column goes
        // without the leading space, which keeps header and data columns aligned.
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", i);
        header += cell;
    }
    IOLog("%s\n", header.c_str());
    IOLog("%s\n", rule);
    // A length that is no multiple of 16 ends in a short line: 20 bytes give one line of 16 and
    // one of 4. A length of 0 prints the header alone.
    for (std::size_t at = 0; at < length; at += 16) {
        std::string line;
        for (std::size_t i = at; i < std::min(length, at + 16); ++i) {
            char cell[4];
            std::snprintf(cell, sizeof cell, i > at ? " %02X" : "%02X", data[i]);
            line += cell;
        }
        IOLog("%s\n", line.c_str());
    }
}

UserClient::com_vesk_driver_zezadeDeviceInfo00UserClient() = default;
UserClient::~com_vesk_driver_zezadeDeviceInfo00UserClient() = default;

bool UserClient::initWithTask(task_t owningTask, void* securityID, std::uint32_t type) {
    if (!IOUserClient::initWithTask(owningTask, securityID, type)) return false;
    // Kept for sendMemoryBlock, which needs the task to make sense of an address the caller passes
    // as a plain number.
    fTask = owningTask;
    fProvider = nullptr;
    return true;
}

bool UserClient::start(IOService* provider) {
    IOLog("kext version 20110131 > %s[%p]::%s(%p)\n", getName(), static_cast<void*>(this), "start",
          static_cast<void*>(provider));
    // The provider's type is checked before the base class starts, so a foreign provider is turned
    // down with nothing to undo. fProvider is set only after the base start has succeeded; until
    // then it stays null and the commands answer kIOReturnNotAttached.
    auto* driver = dynamic_cast<com_vesk_driver_zezadeDeviceInfo00*>(provider);
    if (driver == nullptr) return false;
    if (!IOUserClient::start(provider)) return false;
    fProvider = driver;
    return true;
}

void UserClient::stop(IOService* provider) {
    IOLog("%s[%p]::%s(%p)\n", getName(), static_cast<void*>(this), "stop", static_cast<void*>(provider));
    IOUserClient::stop(provider);
}

bool UserClient::willTerminate(IOService* provider) {
    IOLog("%s[%p]::%s(%p)\n", getName(), static_cast<void*>(this), "willTerminate", static_cast<void*>(provider));
    return IOUserClient::willTerminate(provider);
}

bool UserClient::didTerminate(IOService* provider, bool* defer) {
    IOLog("%s[%p]::%s(%p)\n", getName(), static_cast<void*>(this), "didTerminate", static_cast<void*>(provider));
    // A client that dies with the device open must not keep it from the next one.
    // Closing only fails for a client that does not hold the device open, which was just checked.
    if (fProvider && fProvider->isOpen(this)) (void)closeUserClient();
    // The caller may pass no defer flag. It is cleared before the base class runs, so the base
    // class has the last word on it.
    if (defer) *defer = false;
    return IOUserClient::didTerminate(provider, defer);
}

IOReturn UserClient::clientClose() {
    IOLog("%s[%p]::%s()\n", getName(), static_cast<void*>(this), "clientClose");
    // The client goes whether or not it held the device open.
    (void)closeUserClient();
    // A failed terminate is only logged; the caller still gets kIOReturnSuccess, as it has no
    // further use for the connection.
    if (!terminate()) IOLog("%s[%p]::%s(): terminate() failed.\n", getName(), static_cast<void*>(this), "clientClose");
    return kIOReturnSuccess;
}

IOReturn UserClient::clientDied() {
    IOLog("%s[%p]::%s()\n", getName(), static_cast<void*>(this), "clientDied");
    // A dead caller cannot close for itself, so its client takes the same path as an orderly close
    // and gives up the device.
    return clientClose();
}

IOReturn UserClient::externalMethod(std::uint32_t selector, IOExternalMethodArguments* arguments,
                                    IOExternalMethodDispatch* dispatch, void* target, void* reference) {
    IOLog("%s[%p]::%s(%u)\n", getName(), static_cast<void*>(this), "externalMethod", selector);
    IOLog("kNumberOfMethods = %d\n", static_cast<int>(kNumberOfMethods));
    // A known selector replaces whatever dispatch the caller of this method supplied. An unknown
    // one, 9 or above, goes to the base class with its arguments unchanged, so the table is never
    // indexed past its end.
    if (selector < kNumberOfMethods) {
        dispatch = &sMethods[selector];
        // The static functions cast target to this class without a check, so it has to be a client
        // object; this one is the default.
        if (target == nullptr) target = this;
    }
    return IOUserClient::externalMethod(selector, arguments, dispatch, target, reference);
}

// Logs the code by name and hands it back unchanged, so a refusal can be logged and returned in
// one statement.
IOReturn UserClient::returning(const char* function, IOReturn code) {
    IOLog("%s[%p]::%s(): returning %s.\n", getName(), static_cast<void*>(this), function, IOReturnName(code));
    return code;
}

// The order matters: fProvider must be known to be non-null before isOpen is called on it. A
// refusal here happens before the command method touches its input, its output or outputSize.
IOReturn UserClient::checkCommand(const char* function, const void* input, const void* output) {
    if (fProvider == nullptr) return returning(function, kIOReturnNotAttached);
    if (!fProvider->isOpen(this)) return returning(function, kIOReturnNotOpen);
    // The output is written by every command; a missing one is refused like a missing input.
    if (input == nullptr || output == nullptr) return returning(function, kIOReturnInvalid);
    return kIOReturnSuccess;
}

IOReturn UserClient::openUserClient() {
    IOLog("%s[%p]::%s()\n", getName(), static_cast<void*>(this), "openUserClient");
    // An inactive client is being terminated and must not take the device again, so it is treated
    // like one without a provider.
    if (fProvider == nullptr || isInactive()) return returning("openUserClient", kIOReturnNotAttached);
    // The driver's open fails when it will not grant this client the device, which the caller sees
    // as kIOReturnExclusiveAccess.
    if (!fProvider->open(this)) return returning("openUserClient", kIOReturnExclusiveAccess);
    return kIOReturnSuccess;
}

IOReturn UserClient::closeUserClient() {
    IOLog("%s[%p]::%s()\n", getName(), static_cast<void*>(this), "closeUserClient");
    if (fProvider == nullptr) return returning("closeUserClient", kIOReturnNotAttached);
    // isOpen asks about this client in particular, so a client can never close the device on
    // behalf of another that holds it.
    if (!fProvider->isOpen(this)) return returning("closeUserClient", kIOReturnNotOpen);
    fProvider->close(this);
    return kIOReturnSuccess;
}

IOReturn UserClient::execSCSI(const void* input, void* output, std::uint32_t* outputSize) {
    IOReturn checked = checkCommand("execSCSI", input, output);
    if (checked != kIOReturnSuccess) return checked;
    const std::uint8_t* in = bytesOf(input);
    auto* out = static_cast<std::uint8_t*>(output);
    // The caller's output doubles as the transfer buffer. It is cleared and then seeded with 96
    // input bytes: input 32..63 goes to 0..31 and input 64..127 to 32..95. Bytes 96..511 stay
    // zero, so nothing left over in the output reaches the device.
    std::memset(out, 0, kOutputSize);
    std::unique_ptr<IOMemoryDescriptor> md = IOMemoryDescriptor::withAddress(out, kOutputSize, kIODirectionInOut);
    md->writeBytes(0, in + 32, 32);
    md->writeBytes(32, in + 64, 64);
    logBuffer("(2)Buffer:", out);
    command_descriptor descriptor = readCommandDescriptor(in);
    IOReturn result = fProvider->execSCSI(&descriptor, md.get());
    md.reset();
    logBuffer("(3)Buffer:", out);
    // The size is reported even when the command failed, since the whole output has been written
    // by then; the result code alone tells success.
    if (outputSize) *outputSize = kOutputSize;
    return result;
}

// Shared body of execSendData and execSendData2, which differ in the size of the data area and the
// output size they report. dataSize plus the 32 bytes before it must equal the input size in
// sMethods: 4040 gives 4072 and 4016 gives 4048.
IOReturn UserClient::execSendDataCommon(const char* function, const void* input, std::uint32_t dataSize, void* output,
                                        std::uint32_t* outputSize, std::uint32_t reportedSize) {
    IOReturn checked = checkCommand(function, input, output);
    if (checked != kIOReturnSuccess) return checked;
    const std::uint8_t* in = bytesOf(input);
    command_descriptor descriptor = readCommandDescriptor(in);
    logCommand("execSendData command1 :", descriptor.cdb);
    // The input is the caller's and read-only here; the command works on a copy of its data area.
    std::vector<std::uint8_t> data(in + 32, in + 32 + dataSize);
    // The descriptor refers to the vector's storage, so the vector must not be resized while md
    // exists. Declaring md second also destroys it first if an exception leaves the method.
    std::unique_ptr<IOMemoryDescriptor> md =
        IOMemoryDescriptor::withAddress(data.data(), data.size(), kIODirectionInOut);
    logCommand("execSendData command2 :", descriptor.cdb);
    IOReturn result = fProvider->execSCSI(&descriptor, md.get());
    md.reset();
    if (outputSize) *outputSize = reportedSize;
    return result;
}

IOReturn UserClient::execSendData(const void* input, void* output, std::uint32_t* outputSize) {
    return execSendDataCommon("execSendData", input, 4040, output, outputSize, kOutputSize);
}

IOReturn UserClient::execSendData2(const void* input, void* output, std::uint32_t* outputSize) {
    return execSendDataCommon("execSendData2", input, 4016, output, outputSize, kOutputSize2);
}

IOReturn UserClient::execSCSI2(const void* input, void* output, std::uint32_t* outputSize) {
    IOReturn checked = checkCommand("execSCSI2", input, output);
    if (checked != kIOReturnSuccess) return checked;
    const std::uint8_t* in = bytesOf(input);
    // The device works on a private buffer of 8192 bytes, larger than the output. It starts as
    // zeros with 16 bytes from the input in front, so the part a short transfer does not reach
    // reads as zero.
    std::vector<std::uint8_t> buffer(kExecSCSI2BufferSize, 0);
    std::memcpy(buffer.data(), in + 32, 16);
    logBuffer("(2)Buffer:", buffer.data());
    std::unique_ptr<IOMemoryDescriptor> md =
        IOMemoryDescriptor::withAddress(buffer.data(), buffer.size(), kIODirectionInOut);
    command_descriptor descriptor = readCommandDescriptor(in);
    IOReturn result = fProvider->execSCSI(&descriptor, md.get());
    md.reset();
    logBuffer("(3)Buffer:", buffer.data());
    DumpData(buffer.data(), kOutputSize2);
    // Only the first 1024 of the 8192 bytes go back to the caller; anything the device placed
    // beyond them is dropped with the buffer. The copy is made whatever the result was.
    std::memcpy(output, buffer.data(), kOutputSize2);
    if (outputSize) *outputSize = kOutputSize2;
    IOLog("---> %s[%p]::%s(): result: 0x%08x.\n", getName(), static_cast<void*>(this), "execSCSI2",
          static_cast<unsigned>(result));
    return result;
}

IOReturn UserClient::sendMemoryBlock(const void* input, void* output, std::uint32_t* outputSize) {
    IOReturn checked = checkCommand("sendMemoryBlock", input, output);
    if (checked != kIOReturnSuccess) return checked;
    const std::uint8_t* in = bytesOf(input);
    std::uint32_t length = readLE32(in + 32);
    std::uint64_t address = readLE64(in + 40);
    IOLog("sSendMemoryBlock: 0x%08x\n", length);
    // Accepts 1 to 16777216 bytes. The limit is tested before a descriptor is made, so an
    // oversized request never gets as far as prepare.
    if (length == 0 || length > kMaxSendMemoryBlockLength || address == 0)
        return returning("sendMemoryBlock", kIOReturnInvalid);
    command_descriptor descriptor = readCommandDescriptor(in);
    // Data going to the device is only read from the caller, so a read-only buffer serves as well.
    IODirection direction =
        descriptor.direction == kSCSIDataTransfer_FromInitiatorToTarget ? kIODirectionOut : kIODirectionInOut;
    // The address belongs to the caller's address space, hence fTask; it must not be dereferenced
    // directly here.
    std::unique_ptr<IOMemoryDescriptor> md = IOMemoryDescriptor::withAddressRange(address, length, direction, fTask);
    if (!md) return returning("sendMemoryBlock", kIOReturnInvalid);
    // prepare has to succeed before the memory is used for a transfer, and each successful prepare
    // needs one complete. That is why complete runs below even when the command failed, and why a
    // failed prepare returns without it.
    IOReturn prepared = md->prepare();
    if (prepared != kIOReturnSuccess) return returning("sendMemoryBlock", prepared);
    IOReturn result = fProvider->execSCSI(&descriptor, md.get());
    IOReturn completed = md->complete();
    // The command's own error takes precedence; the result of complete counts only when the
    // command succeeded.
    if (result == kIOReturnSuccess) result = completed;
    if (result == kIOReturnNotReady || result == kIOReturnBusy)
        IOLog("sendMemoryBlock execSCSI() error result = %d\n", result);
    else
        IOLog("sendMemoryBlock release() iomd = %d\n", result);
    md.reset();
    if (outputSize) *outputSize = kOutputSize;
    return result;
}

IOReturn UserClient::prepareMemoryBlock(const void* input, void* output, std::uint32_t* outputSize) {
    IOReturn checked = checkCommand("prepareMemoryBlock", input, output);
    if (checked != kIOReturnSuccess) return checked;
    const std::uint8_t* in = bytesOf(input);
    std::uint32_t capacity = readLE32(in + 8);
    // The block must hold its 40 initial bytes; the count of blocks and their size are bounded so that a
    // caller cannot exhaust memory.
    if (capacity < kMemoryBlockInitialBytes || capacity > kMaxMemoryBlockCapacity ||
        fMemoryBlocks.size() >= kMaxMemoryBlocks)
        return returning("prepareMemoryBlock", kIOReturnInvalid);
    // Built in a local first: if the allocation fails, no handle is used up and fMemoryBlocks is
    // unchanged. With a capacity of 100, bytes 0..39 come from the input and 40..99 are zero.
    MemoryBlock block;
    try {
        block.bytes.assign(capacity, 0);
    } catch (const std::bad_alloc&) {
        return returning("prepareMemoryBlock", kIOReturnInvalid);
    }
    // fetch_add returns the old value, so the first handle is 1, and two clients preparing blocks
    // at once still get different ones.
    block.handle = gNextMemoryBlockHandle.fetch_add(1);
    std::memcpy(block.bytes.data(), in + 16, kMemoryBlockInitialBytes);
    auto* out = static_cast<std::uint8_t*>(output);
    writeLE64(out, block.handle);
    writeLE32(out + 8, capacity);
    // Tells the caller how far the block is filled, so the next free offset is 40. fillData
    // reports the same position in the same place.
    writeLE32(out + 12, kMemoryBlockInitialBytes);
    fMemoryBlocks.push_back(std::move(block));
    if (outputSize) *outputSize = kOutputSize;
    return kIOReturnSuccess;
}

// Searches this client's blocks only. The pointer is good until prepareMemoryBlock next adds a
// block, since growing the vector may move its elements.
UserClient::MemoryBlock* UserClient::findMemoryBlock(std::uint64_t handle) {
    for (MemoryBlock& block : fMemoryBlocks)
        if (block.handle == handle) return &block;
    return nullptr;
}

const std::vector<std::uint8_t>& UserClient::memoryBlockBytes(std::uint64_t handle) const {
    // A static empty vector gives the reference something lasting to refer to when the handle is
    // unknown. A reference to a real block, by contrast, may dangle once another block is
    // prepared.
    static const std::vector<std::uint8_t> kNone;
    for (const MemoryBlock& block : fMemoryBlocks)
        if (block.handle == handle) return block.bytes;
    return kNone;
}

IOReturn UserClient::fillData(const void* input, void* output, std::uint32_t* outputSize) {
    IOReturn checked = checkCommand("fillData", input, output);
    if (checked != kIOReturnSuccess) return checked;
    const std::uint8_t* in = bytesOf(input);
    std::uint64_t handle = readLE64(in);
    // The caller's own value, returned unchanged in the output and not used otherwise.
    std::uint32_t echo = readLE32(in + 8);
    std::uint32_t offset = readLE32(in + 12);
    std::uint32_t count = readLE32(in + 16);
    MemoryBlock* block = findMemoryBlock(handle);
    if (block == nullptr) return returning("fillData", kIOReturnInvalid);
    std::size_t capacity = block->bytes.size();
    // Subtracting from capacity avoids the wrap that offset + count could have in 32 bits, and it
    // cannot go below zero because offset was tested just before. With a capacity of 100 and
    // offset 90, a count of 10 passes and 11 is refused; offset 100 passes only with count 0.
    if (count > kMaxFillDataBytes || offset > capacity || count > capacity - offset)
        return returning("fillData", kIOReturnInvalid);
    std::memcpy(block->bytes.data() + offset, in + 20, count);

    // Zero-filled so that the log lines can print 16 bytes near the end of a block: at offset 90
    // of 100, ten bytes are copied and six stay zero.
    std::array<std::uint8_t, 16> head{}, at{};
    std::copy_n(block->bytes.begin(), std::min<std::size_t>(16, capacity), head.begin());
    std::copy_n(block->bytes.begin() + offset, std::min<std::size_t>(16, capacity - offset), at.begin());
    IOLog("fillData (0x%08x) %02x %02x %02x %02x %02x %02x %02x %02x  %02x %02x %02x %02x %02x %02x %02x %02x\n", 0u,
          head[0], head[1], head[2], head[3], head[4], head[5], head[6], head[7], head[8], head[9], head[10], head[11],
          head[12], head[13], head[14], head[15]);
    IOLog("fillData (0x%08x) %02x %02x %02x %02x %02x %02x %02x %02x  %02x %02x %02x %02x %02x %02x %02x %02x\n",
          offset, at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7], at[8], at[9], at[10], at[11], at[12], at[13],
          at[14], at[15]);

    auto* out = static_cast<std::uint8_t*>(output);
    writeLE64(out, handle);
    writeLE32(out + 8, echo);
    // The position just after the bytes written, ready to be the next call's offset: 40 + 10 gives
    // 50.
    writeLE32(out + 12, offset + count);
    writeLE32(out + 16, 0);
    if (outputSize) *outputSize = kOutputSize;
    return kIOReturnSuccess;
}

// Passing the address of structureOutputSize lets the size a method reports travel back in the
// arguments. The null tests on outputSize in the methods serve direct callers.
#define VESK_TRAMPOLINE(name, method)                                                                                  \
    IOReturn UserClient::name(void* target, void*, IOExternalMethodArguments* arguments) {                             \
        return static_cast<UserClient*>(target)->method(arguments->structureInput, arguments->structureOutput,         \
                                                        &arguments->structureOutputSize);                              \
    }
VESK_TRAMPOLINE(sExecSCSI, execSCSI)
VESK_TRAMPOLINE(sExecSendData, execSendData)
VESK_TRAMPOLINE(sPrepareMemoryBlock, prepareMemoryBlock)
VESK_TRAMPOLINE(sFillData, fillData)
VESK_TRAMPOLINE(sSendMemoryBlock, sendMemoryBlock)
VESK_TRAMPOLINE(sExecSCSI2, execSCSI2)
VESK_TRAMPOLINE(sExecSendData2, execSendData2)
#undef VESK_TRAMPOLINE

IOReturn UserClient::sOpenUserClient(void* target, void*, IOExternalMethodArguments*) {
    // Written out because openUserClient takes no buffers, so the macro's call would not fit;
    // closing is the same.
    return static_cast<UserClient*>(target)->openUserClient();
}

IOReturn UserClient::sCloseUserClient(void* target, void*, IOExternalMethodArguments*) {
    return static_cast<UserClient*>(target)->closeUserClient();
}
