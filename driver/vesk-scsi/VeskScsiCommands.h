// The subcommands of vesk-scsi; each prints its JSON and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"

namespace veskscsi {

// Where the devices are looked up; tests point these at a prepared folder.
struct Environment {
    std::string sysClassDir = "/sys/class/scsi_generic";
    std::string devDir = "/dev";
};

[[nodiscard]] int cmdRules(ostrel::Args& args, const Environment& env);
[[nodiscard]] int cmdList(ostrel::Args& args, const Environment& env);
[[nodiscard]] int cmdInquiry(ostrel::Args& args, const Environment& env);
[[nodiscard]] int cmdExec(ostrel::Args& args, const Environment& env);

// "0a1B 2c" → bytes; spaces allowed between pairs. UsageError on odd length or a non-hex character.
std::vector<unsigned char> parseHex(const std::string& text, const std::string& what);
std::string toHex(const unsigned char* bytes, std::size_t length);

}  // namespace veskscsi
