// The two facts the host table keeps about a file: its size and its creation date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct VAQFileAttributes {
    std::int64_t size = 0;
    // Whole seconds since 1970: the file's birth time where the file system records it, else its
    // modification time. Whole seconds, because that is what the table stores.
    std::int64_t creationSeconds = 0;
    bool creationIsBirthTime = false;

    // Nothing when the path cannot be examined.
    [[nodiscard]] static std::optional<VAQFileAttributes> ofPath(const std::string& path);

    // The modification time in nanoseconds since 1970, or nothing when the path cannot be examined.
    [[nodiscard]] static std::optional<std::int64_t> modificationNanoseconds(const std::string& path);
};
