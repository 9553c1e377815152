// A host folder table of any bytes, parsed in memory: looked up, tagged, written back to text and read
// again. Nothing may crash, and a table that was read must come back from its own text with the new entry.
// No file is written per run (the movie the entries describe is made once).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/VAQ/VAQHashTableXML.h"
#include "app/platform/PropertyList.h"

namespace fs = std::filesystem;

namespace {
const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("ostrel-fuzz-table-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::ofstream(d / "CLIP0001.MP4") << "movie";
        return d;
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto value = parsePlist(bytes);
    if (!value || !value->isDict()) return 0;
    const fs::path& dir = folder();
    const std::string movie = (dir / "CLIP0001.MP4").string();
    VAQHashTableXML table(dir.string(), *value);
    (void)table.getHashTableTagForFile(movie);
    (void)table.hashForFile(movie);
    table.addTag(0x90, movie);
    const std::string text = toPlistXml(table.hashContents);
    if (text.empty()) return 0;
    const auto back = parsePlist(text);
    if (!back || !back->isDict()) std::abort();
    VAQHashTableXML again(dir.string(), *back);
    if (!again.getHashTableTagForFile(movie)) std::abort();
    return 0;
}
