// The folders we keep for our own work (the per-user temporary folder and those inside it) and the
// clean-up of work that a killed or hung-up run left behind.
//
// A private folder is ours, mode 0700, and holds only what we made: folders and regular files of our own
// user, no links, pipes or devices. One found otherwise (ever opened wider, or with something planted in
// it) is set aside under a hidden name beside it and made anew, never used as it is.
#pragma once

#include <sys/types.h>

#include <string>

class WorkFolder {
  public:
    // Makes `path` (absolute; its parent must exist) a private folder: created mode 0700 when missing,
    // checked when present, set aside and made anew when it cannot be trusted. Empty with *error when it
    // cannot be had (a link or a folder of another user in its place, which we cannot move).
    // `insidePrivate`: its parent is a private folder, so a folder of ours there that is only too open (and
    // holds nothing planted) is narrowed to 0700 rather than set aside.
    static std::string ensurePrivate(const std::string& path, std::string* error = nullptr, bool insidePrivate = false);
    // Whether `path` is a private folder now, judged by its entries down to `depth` levels.
    static bool isTrusted(const std::string& path, int depth, std::string* why = nullptr);

    // Removes our hidden partials (OutputFile) in `folder` that are older than `minimumAgeSeconds` and whose
    // process is gone. Returns how many it removed. Nothing else is touched.
    static int removeStalePartials(const std::string& folder, double minimumAgeSeconds = 60);
    // Removes the folders "run-PID" and "run-PID-*" in `folder` whose process is gone.
    static int removeStaleRunFolders(const std::string& folder);

    // Whether a process of that id is still running (a process of another user counts as running).
    static bool processAlive(pid_t pid);
};
