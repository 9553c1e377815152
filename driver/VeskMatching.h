// The one matching table of the camera driver: the vendors it claims and the product prefixes it leaves
// alone. probe(), `vesk-scsi rules` / `list` and the udev rules file are all made from it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr std::array<std::string_view, 3> kClaimedVendors{"VESK", "Vesk", "DUVI"};
// Two generic mass-storage names and two other device lines of the maker (7, 7, 12 and 4 characters).
inline constexpr std::array<std::string_view, 4> kExcludedProductPrefixes{"Generic", "Storage", "Card Adapter", "Dock"};

// Why a device with this identification (pad spaces already removed) is not claimed, or nothing when it is.
// A missing product identification is not excluded; a missing vendor identification is refused.
[[nodiscard]] std::optional<std::string> refusalReason(const std::optional<std::string>& vendor,
                                                       const std::optional<std::string>& product);

// The udev rules that give the seat's user (and nobody else) access to exactly the claimed devices.
std::string udevRules();

}  // namespace vesk
