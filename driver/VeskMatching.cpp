/*
 * Decides from the vendor and product names whether a device is claimed, and writes udev rules
 * from the same two tables, so that both follow a change to either.
 */
#include "VeskMatching.h"

#include <algorithm>

namespace vesk {

std::optional<std::string> refusalReason(const std::optional<std::string>& vendor,
                                         const std::optional<std::string>& product) {
    if (!vendor) return "no vendor identification";
    // The match is exact and case-sensitive: "VESK" and "Vesk" pass, "vesk" doesn't.
    if (std::find(kClaimedVendors.begin(), kClaimedVendors.end(), *vendor) == kClaimedVendors.end())
        return "vendor \"" + *vendor + "\" is not claimed";
    if (product) {
        // A product shorter than the prefix can't match. "Dock 2" is excluded by "Dock"; "My Dock"
        // is not.
        for (std::string_view prefix : kExcludedProductPrefixes)
            if (std::string_view(*product).substr(0, prefix.size()) == prefix)
                return "product \"" + *product + "\" starts with the excluded prefix \"" + std::string(prefix) + "\"";
    }
    return std::nullopt;
}

std::string udevRules() {
    std::string r;
    r += "# Camera devices the vesk driver claims: the user at the seat may send raw SCSI commands to them.\n";
    r += "# Generated from the driver's matching table; keep the two in step (a test compares them).\n";
    r += "SUBSYSTEM!=\"scsi_generic\", GOTO=\"vesk_camera_end\"\n";
    // The exclusions must come before the vendor rules, because their GOTO skips the lines that
    // grant access.
    for (std::string_view prefix : kExcludedProductPrefixes)
        r += "ATTRS{model}==\"" + std::string(prefix) + "*\", GOTO=\"vesk_camera_end\"\n";
    for (std::string_view vendor : kClaimedVendors)
        r += "ATTRS{vendor}==\"" + std::string(vendor) + "\", ATTRS{type}==\"0\", MODE=\"0660\", TAG+=\"uaccess\"\n";
    r += "LABEL=\"vesk_camera_end\"\n";
    return r;
}

}  // namespace vesk
