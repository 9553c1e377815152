// A camera on the simulated device with a user client, and helpers to build method inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IOLog.h"
#include "SimulatedSCSIDevice.h"
#include "VeskDevice.h"
#include "com_vesk_driver_zezadeDeviceInfo00UserClient.h"
#include "command_descriptor.h"
#include "libveskdevice.h"

using Bytes = std::vector<std::uint8_t>;

// Collects the driver's log lines while it lives.
class LogCapture {
  public:
    LogCapture() {
        // The observer holds this object's address, so the destructor clears it before lines goes
        // away.
        vesk::setLogObserver([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { vesk::setLogObserver({}); }
    bool contains(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    bool containsPart(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Builds the flat input of a command call: CDB bytes at 0 to 15, CDB length at 16, direction at
// 20, timeout at 24, both numbers little-endian and the gaps zero. size must be at least 28. The
// length is passed separately from the bytes, so a test can make the two disagree.
inline Bytes commandInput(std::size_t size, Bytes cdb, std::uint32_t cdbLength, std::uint8_t direction,
                          std::uint32_t timeoutMs = 1000) {
    Bytes in(size, 0);
    std::memcpy(in.data(), cdb.data(), std::min<std::size_t>(cdb.size(), 16));
    writeLE32(in.data() + 16, cdbLength);
    in[20] = direction;
    writeLE32(in.data() + 24, timeoutMs);
    return in;
}

struct SimulatedCamera {
    explicit SimulatedCamera(std::string vendor = "VESK", std::string product = "CAM-X1") {
        auto transport = std::make_unique<SimulatedSCSIDevice>(vendor, product);
        // Taken before the move, as the transport then belongs to the device. sim does not own it
        // and is valid only while the device keeps it.
        sim = transport.get();
        std::string reason;
        device = vesk::VeskDevice::attach(std::move(transport), vendor, product, "0001", 0, &reason);
        // If attach refuses, client stays null, and call and open must not be used.
        if (device) client = device->newUserClient();
    }

    IOReturn call(std::uint32_t selector, const Bytes& in, Bytes& out) {
        // The size of out is the capacity offered. Afterwards out is cut to the size the method
        // reported.
        std::size_t size = out.size();
        IOReturn r = client->externalMethod(selector, in.empty() ? nullptr : in.data(), in.size(),
                                            out.empty() ? nullptr : out.data(), &size);
        out.resize(size);
        return r;
    }
    IOReturn open() {
        Bytes none;
        return call(kVeskOpenUserClient, {}, none);
    }

    SimulatedSCSIDevice* sim = nullptr;
    std::shared_ptr<vesk::VeskDevice> device;
    // Declared after device, so it is destroyed first.
    std::unique_ptr<vesk::VeskUserClient> client;
};
