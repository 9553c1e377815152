# Writes the two-letter → three-letter country-code table as C++ from the ISO 3166-1 data of iso-codes.
#   cmake -DINPUT=iso_3166-1.json -DOUTPUT=CountryCodesTable.cpp -P GenerateCountryCodes.cmake
file(READ "${INPUT}" json)
string(JSON count LENGTH "${json}" "3166-1")
math(EXPR last "${count} - 1")
set(rows "")
foreach(i RANGE ${last})
  string(JSON a2 GET "${json}" "3166-1" ${i} "alpha_2")
  string(JSON a3 GET "${json}" "3166-1" ${i} "alpha_3")
  if(NOT a2 MATCHES "^[A-Z][A-Z]$" OR NOT a3 MATCHES "^[A-Z][A-Z][A-Z]$")
    message(FATAL_ERROR "unexpected country codes in ${INPUT}: ${a2} ${a3}")
  endif()
  list(APPEND rows "    {\"${a2}\", \"${a3}\"},\n")
endforeach()
list(SORT rows)
string(JOIN "" body ${rows})
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include \"CountryCodes.h\"

#include <algorithm>
#include <iterator>

namespace {
struct Row {
    char alpha2[3];
    char alpha3[4];
};
// Sorted by the two-letter code.
constexpr Row kRows[] = {
${body}};
}  // namespace

std::optional<std::string> countryAlpha3FromAlpha2(std::string_view alpha2) {
    auto it = std::lower_bound(std::begin(kRows), std::end(kRows), alpha2,
                               [](const Row& row, std::string_view key) { return std::string_view(row.alpha2) < key; });
    if (it == std::end(kRows) || std::string_view(it->alpha2) != alpha2) return std::nullopt;
    return std::string(it->alpha3);
}

std::size_t countryCodeCount() { return std::size(kRows); }
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
