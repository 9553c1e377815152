// A host folder table of any bytes: read as the folder's table, looked up, tagged and saved. Nothing
// may crash, and a table that was read must come back from its own file with the new entry.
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = parsePlist(bytes))
        (void)parsePlist(toPlistXml(*value));

    const fs::path& dir = folder();
    const std::string movie = (dir / "CLIP0001.MP4").string();
    std::ofstream(dir / VAQHashTableXML::kFileName, std::ios::binary | std::ios::trunc) << bytes;
    VAQHashTableXML table(dir.string());
    (void)table.getHashTableTagForFile(movie);
    (void)table.hashForFile(movie);
    table.addTag(0x90, movie);
    if (!table.save())
        return 0;
    if (table.wasReadable()) {
        VAQHashTableXML again(dir.string());
        const auto tags = again.getHashTableTagForFile(movie);
        if (!again.wasReadable() || !tags)
            std::abort();
    }
    return 0;
}
