// The SCSI peripheral base for direct-access devices: attaches to a peripheral nub, hands out tasks from a
// small pool and sends them through the nub's transport. Opening this service opens the nub (and so the
// device) for the opening client.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IOService.h"
#include "SCSITask.h"

class IOSCSIPeripheralDeviceNub;

class IOSCSIPeripheralDeviceType00 : public IOService {
  public:
    const char* getName() const override { return "IOSCSIPeripheralDeviceType00"; }

    IOService* probe(IOService* provider, std::int32_t* score) override;
    [[nodiscard]] bool start(IOService* provider) override;
    void stop(IOService* provider) override;

    // Tasks are pooled; null when the pool is empty. Every task given out must be released.
    SCSITask* GetSCSITask();
    void ReleaseSCSITask(SCSITask* task);
    // Commands are synchronous, so one task is enough; zero makes GetSCSITask fail.
    void setSCSITaskPoolCapacity(std::size_t capacity);

    // Blocks until the device answers or the timeout passes. Not open → service delivery failure.
    SCSIServiceResponse SendCommand(SCSITask* task, std::uint32_t timeoutMs);

    IOSCSIPeripheralDeviceNub* nub() const { return nub_; }

  protected:
    [[nodiscard]] bool handleOpen(IOService* forClient) override;
    void handleClose(IOService* forClient) override;

  private:
    IOSCSIPeripheralDeviceNub* nub_ = nullptr;
    std::vector<std::unique_ptr<SCSITask>> pool_;
    std::size_t outstanding_ = 0;
    std::size_t capacity_ = 1;
};
