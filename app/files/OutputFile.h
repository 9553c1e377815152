// A file we write: first a hidden partial beside its final name, created exclusively (never an existing
// file truncated, never a planted link followed), then renamed into place in one step. The final name is
// taken without replacing anything: when it is taken, by a user's file or by another of our jobs that
// finished first, the next free name ("name (1).ext", ...) is used. Tables, which are meant to be
// replaced, are renamed over their old file instead.
//
// Partials are named ".NAME.ostrel-PID-XXXXXX", so a later run can tell them from anything else and
// remove those whose process is gone (WorkFolder::removeStalePartials). One object belongs to one thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class OutputFile {
  public:
    // A partial for `finalPath`, which must be absolute, in the folder the final name is in. Null with
    // *error set when it cannot be made. `mode` is narrowed by the umask, as for any file the user writes.
    static std::unique_ptr<OutputFile> create(const std::string& finalPath, std::string* error, mode_t mode = 0666);
    ~OutputFile();  // removes the partial unless it was committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The open descriptor (write only, close-on-exec), -1 once closed. Writers may use it directly.
    int fd() const { return fd_; }
    const std::string& partialPath() const { return partial_; }
    // The suggested final path before the commit, the path taken after it.
    const std::string& finalPath() const { return final_; }

    // Writes all of `bytes` at the current position.
    [[nodiscard]] bool writeAll(const void* bytes, std::size_t count, std::string* error);
    // Flushes to the disk and closes the descriptor (the commits do it when still open).
    [[nodiscard]] bool close(std::string* error);

    // Puts the partial at the suggested name, or at the next free one; never replaces anything.
    [[nodiscard]] bool commitUnique(std::string* error);
    // Puts the partial at exactly the final path; fails (EEXIST) when something is there.
    [[nodiscard]] bool commitNew(std::string* error);
    // Puts the partial over the final path (replacing a file there).
    [[nodiscard]] bool commitReplacing(std::string* error);
    // Closes and removes the partial.
    void discard();

    // Whether `fileName` is one of our partials; the process that made it in *pid.
    static bool isPartialName(const std::string& fileName, pid_t* pid = nullptr);
    // The partial name for `fileName` made by process `pid` (a random part is added by create()).
    static std::string partialPrefix(const std::string& fileName, pid_t pid);

  private:
    OutputFile() = default;
    std::string partial_;
    std::string final_;
    int fd_ = -1;
    bool committed_ = false;
};
