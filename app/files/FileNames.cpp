#include "FileNames.h"

#include <sys/stat.h>

#include <cstdint>

namespace files {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8SequenceLength(const std::string& s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const std::uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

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
    std::string dirPrefix = directory.back() == '/' ? directory : directory + "/";

    std::string component = name;
    std::string suffix = suffixFor(1);
    for (int i = 1;; ++i) {
        if (!taken(dirPrefix + component) && component.size() < kNameLimit) return dirPrefix + component;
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
        if (base.size() + suffix.size() >= kNameLimit) base = utf8Prefix(base, kNameLimit - 1 - suffix.size());
        component = base + suffix;
    }
}

bool anythingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace files
