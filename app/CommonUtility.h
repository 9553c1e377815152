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

    // "$TMPDIR/QOR-<uid>" (default /tmp), created mode 0700. One of ours found open to others or holding
    // what we did not make (links, another user's files) is set aside and made anew; empty (with a line on
    // standard error) when another user's folder or link is in its place: nobody else may plant files
    // where we write ours.
    static std::string temporaryDirectory();
    // A private folder `name` inside it, made when missing and made anew when it cannot be trusted; empty
    // when the temporary folder is refused.
    static std::string temporarySubdirectory(const std::string& name);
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
