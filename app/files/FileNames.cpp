/*
 * Finds a free name in a folder and cuts text to a byte length without splitting a character.
 * uniqueName asks the caller's predicate about one candidate after another and shortens long ones
 * through utf8Prefix; anythingAt fits as that predicate. Nothing is reserved, so a name reported
 * free can be taken before the caller creates it.
 */
#include "FileNames.h"

#include "Utf8.h"

#include <sys/stat.h>

namespace files {

std::string utf8Prefix(const std::string& text, std::size_t byteLength) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t len = utf8SequenceLength(text, end);
        if (len == 0 || end + len > byteLength) break;
        end += len;
    }
    return text.substr(0, end);
}

std::string uniqueName(const std::string& name, const std::string& directory,
                       const std::function<bool(const std::string& path)>& taken) {
    constexpr std::size_t kNameLimit = 256;  // bytes of one path component, the file systems' limit

    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) extension = name.substr(dot + 1);
    auto suffixFor = [&](int i) {
        // A name without extension gets no trailing dot.
        return " (" + std::to_string(i) + ")" + (extension.empty() ? std::string() : "." + extension);
    };
    // back() needs a non-empty directory.
    std::string dirPrefix = directory.back() == '/' ? directory : directory + "/";

    std::string component = name;
    std::string suffix = suffixFor(1);
    for (int i = 1;; ++i) {
        if (!taken(dirPrefix + component) && component.size() < kNameLimit) return dirPrefix + component;
        // The last numbered suffix comes off first, so the number is replaced: "a.mp4" gives "a
        // (1).mp4", then "a (2).mp4", not "a (1) (2).mp4".
        std::string base;
        if (auto at = component.rfind(suffix); at != std::string::npos) {
            base = component.substr(0, at);
        } else if (!extension.empty() && component.size() > extension.size() + 1 &&
                   component.compare(component.size() - extension.size() - 1, std::string::npos, "." + extension) ==
                       0) {
            base = component.substr(0, component.size() - extension.size() - 1);
        } else {
            base = component;
        }
        suffix = suffixFor(i);
        // With the 8-byte suffix " (1).mp4" the base keeps at most 247 bytes, fewer when the cut
        // would split a character.
        if (base.size() + suffix.size() >= kNameLimit) base = utf8Prefix(base, kNameLimit - 1 - suffix.size());
        component = base + suffix;
    }
}

bool anythingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace files
