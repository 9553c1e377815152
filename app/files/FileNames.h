// Collision-free names and UTF-8-safe cuts, shared by the utilities and by the output files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace files {

// The longest prefix of at most `byteLength` bytes of `text` that is valid UTF-8.
std::string utf8Prefix(const std::string& text, std::size_t byteLength);

// A path in `directory` for which `taken` answers false: the name itself, then "name (1).ext",
// "name (2).ext", ...; the last component always stays under 256 UTF-8 bytes.
std::string uniqueName(const std::string& name, const std::string& directory,
                       const std::function<bool(const std::string& path)>& taken);

// Something (a file, a folder, a link, even a dangling one) is at the path.
bool anythingAt(const std::string& path);

}  // namespace files
