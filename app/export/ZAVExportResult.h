// How an export ended, and the one table from that result to what the user is told: the window's alert
// and `ostrel export`'s error line take their message key from here.
//
// Threading: any thread (no state).
#pragma once

#include <string>

// `ostrel export` prints the number in its error line ("export failed (4 CONVERT_DISK_FULL_ERR)"): keep the values.
enum class ZAVExportResult : int {
    Success = 0,
    GeneralError = 2,  // also cancelled, and the value while the export still runs
    CannotWrite = 3,   // the destination folder is not writable
    DiskFull = 4,      // not enough free space, before or during the run
    SourceLost = 5,    // a source movie no longer exists
};

// What the user is shown for a result: the localization key of the message and, where the text takes one,
// its argument (the output's file name for success, the final file name for a lost source).
struct ZAVExportMessage {
    std::string key;
    std::string titleKey;  // "SAVE_COMPLETE" on success, empty otherwise (the alert then has the app's name)
    bool takesFileName = false;
};

namespace ZAVExportResults {

// The message table. `movieCount` chooses between the one-movie and the several-movies success text.
ZAVExportMessage messageFor(ZAVExportResult result, int movieCount = 1);

}  // namespace ZAVExportResults
