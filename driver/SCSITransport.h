// The backend that carries a task to a device: the kernel's SCSI generic driver or the simulated device.
#pragma once

#include <string>

class SCSITask;

class SCSITransport {
  public:
    virtual ~SCSITransport() = default;
    // Exclusive: false while another holder (in this or another process) has the device open.
    [[nodiscard]] virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Runs the task synchronously and fills in its service response, status, realized count and sense data.
    // Data coming in is written to the task's buffer only up to the bytes the device really sent.
    virtual void execute(SCSITask& task) = 0;
    // Why the last open failed, for messages ("device busy", "permission denied").
    virtual std::string lastError() const { return {}; }
};
