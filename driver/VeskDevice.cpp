/*
 * Joins a transport, a nub and the camera driver into one attached device and opens user clients
 * on it. The device data from sysfs goes into nub properties, the driver's probe decides from
 * those whether to claim it, and start follows only on a claim. Clients then pass their calls to
 * the driver's external methods. Ownership runs from client to device to driver and nub, so a
 * device outlives its clients even when the host drops its own pointer first.
 */
#include "VeskDevice.h"

#include <unistd.h>

#include <limits>

#include "IOSCSIPeripheralDeviceNub.h"
#include "SGIOTransport.h"
#include "VeskMatching.h"
#include "com_vesk_driver_zezadeDeviceInfo00.h"
#include "com_vesk_driver_zezadeDeviceInfo00UserClient.h"

namespace vesk {

namespace {

// Lets an empty sysfs text count as a missing identification, which refusalReason treats
// differently from an unknown name.
std::optional<std::string> nonEmpty(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// The peripheral type is judged before the names, so a claimed vendor's device of type 5 is
// reported for its type. A negative type stands for none known.
std::optional<std::string> listingRefusal(const SCSIGenericEntry& e) {
    if (e.peripheralType != 0)
        return e.peripheralType < 0 ? std::string("no peripheral type")
                                    : "peripheral type " + std::to_string(e.peripheralType) + " is not direct access";
    return refusalReason(nonEmpty(e.vendor), nonEmpty(e.product));
}

}  // namespace

std::vector<DeviceListing> listDevices(const std::string& sysClassDir, const std::string& devDir) {
    std::vector<DeviceListing> out;
    for (SCSIGenericEntry& e : listSCSIGenericDevices(sysClassDir, devDir)) {
        DeviceListing l;
        // The verdict must be taken before the entry is moved out of e.
        l.reason = listingRefusal(e);
        l.claimed = !l.reason;
        l.entry = std::move(e);
        out.push_back(std::move(l));
    }
    return out;
}

std::shared_ptr<VeskDevice> VeskDevice::attach(std::unique_ptr<SCSITransport> transport, const std::string& vendor,
                                               const std::string& product, const std::string& revision,
                                               int peripheralType, std::string* reason) {
    // The constructor is private, so make_shared can't be used; shared ownership is needed for
    // shared_from_this in newUserClient.
    std::shared_ptr<VeskDevice> device(new VeskDevice);
    // The nub must exist before the driver and outlive it; the member order in the class destroys
    // driver_ first.
    device->nub_ = std::make_unique<IOSCSIPeripheralDeviceNub>(std::move(transport));
    IOSCSIPeripheralDeviceNub& nub = *device->nub_;
    nub.setIdentification(kIOPropertySCSIVendorIdentification, vendor);
    nub.setIdentification(kIOPropertySCSIProductIdentification, product);
    nub.setIdentification(kIOPropertySCSIProductRevisionLevel, revision);
    nub.setProperty(kIOPropertySCSIPeripheralDeviceType, std::to_string(peripheralType));
    (void)nub.start(nullptr);  // a nub without a provider always starts

    device->driver_ = std::make_unique<com_vesk_driver_zezadeDeviceInfo00>();
    std::int32_t score = 0;
    // The order is fixed, and each step runs only if the one before it succeeded.
    if (!device->driver_->init() || device->driver_->probe(&nub, &score) == nullptr || !device->driver_->start(&nub)) {
        // The driver reports only failure, so the reason is worked out again from the same
        // matching table. The texts are trimmed because that table is compared with exact names:
        // "VESK    " would not match "VESK".
        if (reason) {
            SCSIGenericEntry e;
            e.vendor = trimInquiryText(vendor);
            e.product = trimInquiryText(product);
            e.peripheralType = peripheralType;
            *reason = listingRefusal(e).value_or("the driver did not start");
        }
        // Dropped here so that the destructor doesn't terminate a driver that never started.
        device->driver_.reset();
        return nullptr;
    }
    return device;
}

std::shared_ptr<VeskDevice> VeskDevice::attachSCSIGeneric(const std::string& name, std::string* reason,
                                                          const std::string& sysClassDir, const std::string& devDir) {
    std::optional<SCSIGenericEntry> e = findSCSIGenericDevice(name, listSCSIGenericDevices(sysClassDir, devDir));
    if (!e) {
        if (reason) *reason = "no SCSI generic device " + name;
        return nullptr;
    }
    // The number from sysfs goes along so that the transport can check the node when it is opened;
    // attaching itself doesn't open it.
    return attach(std::make_unique<SGIOTransport>(e->devicePath, e->deviceNumber), e->vendor, e->product, e->revision,
                  e->peripheralType, reason);
}

VeskDevice::~VeskDevice() {
    // Runs while the nub still exists, before the members are destroyed.
    if (driver_) (void)driver_->terminate();  // false only when it already was terminated
}

SCSITransport& VeskDevice::transport() { return nub_->transport(); }

std::unique_ptr<VeskUserClient> VeskDevice::newUserClient(std::optional<int> task) {
    std::unique_ptr<VeskUserClient> client(new VeskUserClient);
    client->client_ = std::make_unique<com_vesk_driver_zezadeDeviceInfo00UserClient>();
    if (!client->client_->initWithTask(task.value_or(getpid()), nullptr, 0) || !client->client_->start(driver_.get()))
        return nullptr;
    // Keeps the driver alive for as long as the client. client_ is declared after device_, so it
    // is destroyed before this reference is released.
    client->device_ = shared_from_this();
    return client;
}

VeskUserClient::~VeskUserClient() {
    // A destructor has no one to tell that the close failed.
    if (client_ && !closed_) (void)client_->clientClose();
}

IOReturn VeskUserClient::externalMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                                        std::size_t* outputSize) {
    constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
    std::size_t room = outputSize ? *outputSize : 0;
    // The argument fields hold 32 bits: a size of 4294967296 would become 0 there. A refusal
    // leaves *outputSize untouched.
    if (inputSize > kLimit || room > kLimit) return kIOReturnBadArgument;
    IOExternalMethodArguments arguments;
    arguments.structureInput = input;
    arguments.structureInputSize = static_cast<std::uint32_t>(inputSize);
    arguments.structureOutput = output;
    arguments.structureOutputSize = static_cast<std::uint32_t>(room);
    IOReturn result = client_->externalMethod(selector, &arguments, nullptr, nullptr, nullptr);
    // Never report more than the room the caller gave.
    if (outputSize) *outputSize = std::min<std::size_t>(arguments.structureOutputSize, room);
    return result;
}

}  // namespace vesk
