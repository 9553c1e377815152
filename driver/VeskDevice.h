// libveskdevice, C++ side: find the SCSI generic devices, attach the camera driver to a claimed one and
// talk to it through a user client, exactly as a host program does through the external-method table.
// Thread safety: a VeskDevice and its clients belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IOReturn.h"
#include "SCSIGenericDirectory.h"

class IOSCSIPeripheralDeviceNub;
class SCSITransport;
class com_vesk_driver_zezadeDeviceInfo00;
class com_vesk_driver_zezadeDeviceInfo00UserClient;

namespace vesk {

struct DeviceListing {
    SCSIGenericEntry entry;
    bool claimed = false;
    std::optional<std::string> reason;  // why not claimed
};

// Every /dev/sgN with the driver's verdict (no device is opened for this).
std::vector<DeviceListing> listDevices(const std::string& sysClassDir = "/sys/class/scsi_generic",
                                       const std::string& devDir = "/dev");

class VeskUserClient;

// One attached device: its nub and the started driver. Created only when the driver claims the device.
class VeskDevice : public std::enable_shared_from_this<VeskDevice> {
  public:
    // Over any transport (the simulated device in tests). Null with *reason set when not claimed.
    static std::shared_ptr<VeskDevice> attach(std::unique_ptr<SCSITransport> transport, const std::string& vendor,
                                              const std::string& product, const std::string& revision,
                                              int peripheralType, std::string* reason = nullptr);
    // A SCSI generic device named "/dev/sgN" or "sgN" that sysfs shows.
    static std::shared_ptr<VeskDevice> attachSCSIGeneric(const std::string& device, std::string* reason = nullptr,
                                                         const std::string& sysClassDir = "/sys/class/scsi_generic",
                                                         const std::string& devDir = "/dev");
    ~VeskDevice();
    VeskDevice(const VeskDevice&) = delete;
    VeskDevice& operator=(const VeskDevice&) = delete;

    // A new user client of the given task (default: this process), started on the driver.
    std::unique_ptr<VeskUserClient> newUserClient(std::optional<int> task = std::nullopt);

    com_vesk_driver_zezadeDeviceInfo00& driver() { return *driver_; }
    SCSITransport& transport();

  private:
    VeskDevice() = default;
    std::unique_ptr<IOSCSIPeripheralDeviceNub> nub_;
    std::unique_ptr<com_vesk_driver_zezadeDeviceInfo00> driver_;
};

class VeskUserClient {
  public:
    ~VeskUserClient();  // clientClose: closes the device if this client holds it open
    VeskUserClient(const VeskUserClient&) = delete;
    VeskUserClient& operator=(const VeskUserClient&) = delete;

    // *outputSize: the room on entry, the bytes written on return. Sizes above 4 GiB are refused.
    [[nodiscard]] IOReturn externalMethod(std::uint32_t selector, const void* input, std::size_t inputSize,
                                          void* output, std::size_t* outputSize);

    com_vesk_driver_zezadeDeviceInfo00UserClient& userClient() { return *client_; }

  private:
    friend class VeskDevice;
    VeskUserClient() = default;
    std::shared_ptr<VeskDevice> device_;
    std::unique_ptr<com_vesk_driver_zezadeDeviceInfo00UserClient> client_;
    bool closed_ = false;
};

}  // namespace vesk
