/*
 * Claims matching camera devices and runs single SCSI commands on them. Probing combines the
 * vendor and product table with the base class's own check. A command is built in a task obtained
 * from the base class, sent synchronously, and its response, status and sense data are reduced to
 * one IOReturn. Once a task has been obtained, each way out must release it.
 */
#include "com_vesk_driver_zezadeDeviceInfo00.h"

#include <array>

#include "IOLog.h"
#include "IOMemoryDescriptor.h"
#include "IOSCSIPeripheralDeviceNub.h"
#include "VeskMatching.h"

namespace {
constexpr std::int32_t kProbeScoreBonus = 2048;
}

// Claims the provider only if it is a peripheral nub, the names pass refusalReason and the base
// class accepts it too. The bonus is added to the score the base class left; a refusal sets the
// score to 0. score may be null.
IOService* com_vesk_driver_zezadeDeviceInfo00::probe(IOService* provider, std::int32_t* score) {
    IOLog("%s >> probe()\n", getName());
    IOService* result = nullptr;
    auto* nub = dynamic_cast<IOSCSIPeripheralDeviceNub*>(provider);
    if (nub != nullptr) {
        std::optional<std::string> vendor = nub->getProperty(kIOPropertySCSIVendorIdentification);
        if (vendor) IOLog("%s : VENDOR_ID: %s\n", getName(), vendor->c_str());
        if (!vesk::refusalReason(vendor, nub->getProperty(kIOPropertySCSIProductIdentification))) {
            result = IOSCSIPeripheralDeviceType00::probe(provider, score);
            if (result && score) *score += kProbeScoreBonus;
        }
    }
    if (result == nullptr && score) *score = 0;
    IOLog("%s << probe()\n", getName());
    return result;
}

IOReturn com_vesk_driver_zezadeDeviceInfo00::execSCSI(command_descriptor* descriptor, IOMemoryDescriptor* buffer) {
    if (descriptor == nullptr) {
        IOLog("< com_vesk_driver_zezadeDeviceInfo00::execSCSI()-invalid arg\n");
        return kIOReturnInvalid;
    }
    SCSITask* task = GetSCSITask();
    if (task == nullptr) {
        IOLog("< com_vesk_driver_zezadeDeviceInfo00::execSCSI()-failed to get SCSITask\n");
        return kIOReturnError;
    }
    // Compared at full width before the cast to 8 bits: a length of 262 would otherwise turn into
    // 6 and pass.
    std::uint32_t length = descriptor->cdbLength;
    if ((length != 6 && length != 10 && length != 12 && length != 16) ||
        !task->SetCommandDescriptorBlock(descriptor->cdb, static_cast<std::uint8_t>(length))) {
        ReleaseSCSITask(task);
        return kIOReturnError;
    }
    // An unknown direction code would be sent as some other direction; refuse it before anything is sent.
    if (!task->SetDataTransferDirection(descriptor->direction)) {
        ReleaseSCSITask(task);
        return kIOReturnError;
    }
    // prepare() must succeed before the transfer and is paired with complete() after it. When it
    // fails, nothing has been sent and its own error code is returned. Without a buffer the task
    // keeps a transfer count of 0.
    if (buffer != nullptr) {
        IOReturn prepared = buffer->prepare();
        if (prepared != kIOReturnSuccess) {
            ReleaseSCSITask(task);
            return prepared;
        }
        task->SetDataBuffer(buffer);
        (void)task->SetRequestedDataTransferCount(buffer->getLength());  // the buffer's own length always fits
    }

    // Status and sense data are read out before the task is released, since it can be reused after
    // that.
    SCSIServiceResponse response = SendCommand(task, descriptor->timeoutMs);
    SCSITaskStatus status = task->GetTaskStatus();

    // Called whether or not the command succeeded, to balance prepare(); its result matters only
    // on success.
    IOReturn completed = buffer ? buffer->complete() : kIOReturnSuccess;
    // Starts as zeros, so a command without sense data logs zeros and can't match the not-ready
    // pattern below.
    std::array<std::uint8_t, kSCSISenseDataCapacity> sense{};
    task->GetAutoSenseData(sense.data(), sense.size());
    IOLog("com_vesk_driver_zezadeDeviceInfo00:sensedata %02x %02x %02x %02x %02x\n", sense[0], sense[1], sense[2],
          sense[12], sense[13]);

    IOReturn result;
    // Both are needed: a CHECK CONDITION also comes with a completed task.
    if (response == kSCSIServiceResponse_TASK_COMPLETE && status == kSCSITaskStatus_GOOD) {
        IOLog("S com_vesk_driver_zezadeDeviceInfo00::execSCSI succeeded(resp=0x%02x, status=0x%02x)\n", response,
              status);
        // The data could not be handed back to the caller: that is not a success.
        result = completed;
    } else if (sense[2] == 0x09 && sense[12] == 0x81 && (sense[13] == 0x81 || sense[13] == 0x83)) {
        // These sense bytes are reported as a state of their own, so a caller can tell not ready
        // from a failed command, and no failure line is logged.
        result = kIOReturnNotReady;
    } else {
        IOLog("E com_vesk_driver_zezadeDeviceInfo00::execSCSI failed(resp=0x%02x, status=0x%02x)\n", response, status);
        result = kIOReturnError;
    }
    // The buffer belongs to the caller, so the task must not keep a pointer to it.
    task->SetDataBuffer(nullptr);
    ReleaseSCSITask(task);
    IOLog("<--- com_vesk_driver_zezadeDeviceInfo00::execSCSI() - res=0x%08x\n", static_cast<unsigned>(result));
    return result;
}

IOReturn com_vesk_driver_zezadeDeviceInfo00::reservedCall(int slot) {
    IOLog("%s[%p]::%s(): reserved call %d.\n", getName(), static_cast<void*>(this), "RESERVED", slot);
    return kIOReturnUnsupported;
}

// Defines one reserved method per slot, pasting the number into its name: slot 3 yields the method
// ending in 003, which returns reservedCall(3). Such a call is logged and answered as unsupported.
#define VESK_RESERVED_SLOT(n)                                                                                          \
    IOReturn com_vesk_driver_zezadeDeviceInfo00::RESERVEDcom_vesk_driver_zezadeDeviceInfo00##n() {                     \
        return reservedCall(n);                                                                                        \
    }
VESK_RESERVED_SLOT(0)
VESK_RESERVED_SLOT(1)
VESK_RESERVED_SLOT(2)
VESK_RESERVED_SLOT(3)
VESK_RESERVED_SLOT(4)
VESK_RESERVED_SLOT(5)
VESK_RESERVED_SLOT(6)
VESK_RESERVED_SLOT(7)
VESK_RESERVED_SLOT(8)
VESK_RESERVED_SLOT(9)
#undef VESK_RESERVED_SLOT
