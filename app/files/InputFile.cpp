#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int InputFile::openRegular(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps the open of a pipe without writer from waiting; it is dropped again for the reads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file";
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool InputFile::isRegular(const std::string& path, std::string* error) {
    const int fd = openRegular(path, error);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
