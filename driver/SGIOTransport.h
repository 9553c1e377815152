// The real backend: the kernel's SCSI generic driver. The node is opened read-write with O_EXCL, which the
// sg driver makes exclusive across processes (a second open fails with EBUSY), and checked to be the
// character device sysfs named; each task is one SG_IO call.
#pragma once

#include <string>

#include "SCSITransport.h"

class SGIOTransport : public SCSITransport {
  public:
    // deviceNumber is "major:minor" from sysfs; the opened node must be that character device.
    SGIOTransport(std::string devicePath, std::string deviceNumber);
    ~SGIOTransport() override;

    [[nodiscard]] bool open() override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    void execute(SCSITask& task) override;
    std::string lastError() const override { return lastError_; }

  private:
    std::string devicePath_;
    std::string deviceNumber_;
    int fd_ = -1;
    std::string lastError_;
};
