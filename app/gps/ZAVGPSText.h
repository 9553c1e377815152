// Small text helpers shared by the log readers: field splitting, number reading, UTF-8 checking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavgps {

// Splits at every separator, keeping empty fields ("a,,b" → "a", "", "b").
std::vector<std::string_view> splitFields(std::string_view text, char separator);

// The decimal number at the start of a field (after blanks): optional sign, digits, optional
// fraction. An empty or non-numeric field reads as 0; "nan", "inf" and exponents are not numbers here,
// so a damaged field can never poison the distance sums.
double leadingDecimal(std::string_view field);

// Value of `count` decimal digits at `text[offset]`, or nothing when any of them is not a digit.
std::optional<int> digitsValue(std::string_view text, std::size_t offset, std::size_t count);

bool isValidUtf8(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);

// hh × 3600 + mm × 60 + ss of the 14-digit stamp YYYYMMDDhhmmss, or nothing when the first 14
// characters are not all digits.
[[nodiscard]] std::optional<std::int64_t> stampSecondsOfDay(std::string_view stamp);

}  // namespace zavgps
