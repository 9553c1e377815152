// The SCSI generic devices the kernel shows under /sys/class/scsi_generic, with their INQUIRY identification.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SCSIGenericEntry {
    std::string name;        // "sg0"
    std::string devicePath;  // "/dev/sg0"
    std::string vendor;      // trailing pad spaces removed
    std::string product;
    std::string revision;
    std::string deviceNumber;  // "21:0", the node's major:minor as sysfs gives it
    int peripheralType = -1;   // 0 = direct access
};

// Every entry named sgN, sorted by N. A missing or unreadable sysfs folder gives an empty list.
std::vector<SCSIGenericEntry> listSCSIGenericDevices(const std::string& sysClassDir = "/sys/class/scsi_generic",
                                                     const std::string& devDir = "/dev");

// Accepts "/dev/sgN" or "sgN" only, and finds it in the list; anything else (another node, a link, a
// relative path) is refused so that a command never reaches a device the list did not name.
[[nodiscard]] std::optional<SCSIGenericEntry> findSCSIGenericDevice(const std::string& device,
                                                                    const std::vector<SCSIGenericEntry>& entries);
