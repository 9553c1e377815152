// Opening what we are given to read: only regular files, checked on the opened descriptor, so a pipe or
// a device named like a movie is refused at once instead of blocking the reader forever.
#pragma once

#include <string>

class InputFile {
  public:
    // A read-only, close-on-exec descriptor of `path`, or -1 with *error saying why ("not a regular file"
    // for a pipe, a device or a folder). The open itself never waits for a pipe's writer.
    [[nodiscard]] static int openRegular(const std::string& path, std::string* error = nullptr);
    // Whether `path` is a regular file, by the same check; *error says why not.
    [[nodiscard]] static bool isRegular(const std::string& path, std::string* error = nullptr);
};
