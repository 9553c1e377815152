/*
 * Builds a list of SCSI generic devices from sysfs attributes and looks devices up in it. Only
 * names that pass isSgName enter the list, and the later numeric sort relies on that check.
 */
#include "SCSIGenericDirectory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "IOSCSIPeripheralDeviceNub.h"

namespace {

bool isSgName(const std::string& name) {
    // Allows one to six digits after "sg", which keeps std::stoul in the sort from throwing.
    if (name.size() < 3 || name.size() > 8 || name.compare(0, 2, "sg") != 0) return false;
    return std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Returns the first line only; a missing file looks the same as an empty one.
std::string readAttribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

std::vector<SCSIGenericEntry> listSCSIGenericDevices(const std::string& sysClassDir, const std::string& devDir) {
    std::vector<SCSIGenericEntry> entries;
    std::error_code ec;
    // With the error code overload, a folder that cannot be opened gives an end iterator and so an
    // empty list.
    for (const auto& item : std::filesystem::directory_iterator(sysClassDir, ec)) {
        std::string name = item.path().filename().string();
        if (!isSgName(name)) continue;
        SCSIGenericEntry e;
        e.name = name;
        e.devicePath = devDir + "/" + name;
        std::filesystem::path device = item.path() / "device";
        e.vendor = trimInquiryText(readAttribute(device / "vendor"));
        e.product = trimInquiryText(readAttribute(device / "model"));
        e.revision = trimInquiryText(readAttribute(device / "rev"));
        e.deviceNumber = trimInquiryText(readAttribute(item.path() / "dev"));
        std::string type = readAttribute(device / "type");
        // The empty test is needed because all_of is true for no characters. At most three digits
        // reach std::stoi; otherwise the type stays -1.
        if (!type.empty() && std::all_of(type.begin(), type.end(), [](unsigned char c) { return std::isdigit(c); }) &&
            type.size() < 4)
            e.peripheralType = std::stoi(type);
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const SCSIGenericEntry& a, const SCSIGenericEntry& b) {
        // Compares numbers, not text, so sg2 comes before sg10.
        return std::stoul(a.name.substr(2)) < std::stoul(b.name.substr(2));
    });
    return entries;
}

std::optional<SCSIGenericEntry> findSCSIGenericDevice(const std::string& device,
                                                      const std::vector<SCSIGenericEntry>& entries) {
    // Plain string comparison without resolving paths, so "./sg0" finds nothing.
    for (const SCSIGenericEntry& e : entries)
        if (device == e.name || device == e.devicePath) return e;
    return std::nullopt;
}
