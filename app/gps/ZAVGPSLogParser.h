// Finds the GPS log of a movie among the log files of a folder. One shared instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZAVGPSLog.h"

class ZAVGPSLogParser {
  public:
    // The shared finder, created on first use; releaseParser destroys it (the next getParser makes a
    // new one). Used from the main thread only.
    static ZAVGPSLogParser& getParser();
    static void releaseParser();

    // Empties gpsLogList, takes the first path that is an existing folder and loads every file directly
    // in it whose extension is "LOG" in any letter case (in file-name order). True when one loaded.
    [[nodiscard]] bool beginFindGPSLogFromDirectories(const std::vector<std::string>& directories);

    // The first log of gpsLogList that has a block for `key` (letter case ignored), or null.
    const ZAVGPSLog* getGpsLogForContentWithDateTaken(const std::string& key) const;

    // The logs loaded by the last search; kept until the next search or releaseParser.
    std::vector<std::unique_ptr<ZAVGPSLog>> gpsLogList;
};
