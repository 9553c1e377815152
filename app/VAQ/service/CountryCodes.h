// ISO 3166-1 country codes, two letters to three, from the iso-codes data at build time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Upper-case two-letter code → three-letter code; null when unknown.
std::optional<std::string> countryAlpha3FromAlpha2(std::string_view alpha2);
std::size_t countryCodeCount();
