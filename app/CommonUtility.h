// General utilities shared with the host's code: where per-user files live, existence tests,
// collision-free names and clock texts. Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

class CommonUtility {
public:
    // True only when something that is not a folder exists at the path (links are followed).
    static bool fileExistsAtPath(const std::string& path);
    // True only when a folder exists at the path.
    static bool directoryExistsAtPath(const std::string& path);

    // "$TMPDIR/QOR-<uid>" (default /tmp), created mode 0700. Empty when it exists but is a link, not a
    // folder, or not ours: another user must not be able to plant files where we write ours.
    static std::string temporaryDirectory();
    // "$XDG_DATA_HOME/QOR Mac" (default ~/.local/share), computed once, created when missing.
    static std::string applicationSupportDirectory();
    // The host's hand-over file in the application support folder.
    static std::string getFoldersMultiViewFilePath();

    // A path in `directory` that names no existing file: the name itself, then "name (1).ext",
    // "name (2).ext", ...; the last component always stays under 256 UTF-8 bytes.
    static std::string generateUniqueNameWithSuggestedName(const std::string& name, const std::string& directory);
    // The longest prefix of at most `byteLength` bytes of `text` that is valid UTF-8.
    static std::string fetchStringWithOriginalString(const std::string& text, std::size_t byteLength);

    // "HH:MM:SS" of the value rounded to the nearest second (hours may take more than two digits).
    static std::string timeInReadableUnit(float seconds);
    static std::string stringFromTime(double seconds);

    // The platform version: there is no such file on Linux, so nothing.
    static std::optional<std::string> getOSVersion();
    static std::string getApplicationName();
};
