/*
 * Loads the logs of one folder into gpsLogList and answers lookups by asking each log in turn for
 * the key. A search must therefore run before a lookup can find anything. When several logs hold
 * the same key, the one loaded first wins, which by the sort is the first in file-name order.
 */
#include "ZAVGPSLogParser.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <QString>

namespace {
// Guards the making and destroying of the shared object, not its use: a reference from getParser
// dangles after releaseParser.
std::mutex& parserMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<ZAVGPSLogParser>& parserSlot() {
    static std::unique_ptr<ZAVGPSLogParser> slot;
    return slot;
}
}  // namespace

ZAVGPSLogParser& ZAVGPSLogParser::getParser() {
    std::lock_guard lock(parserMutex());
    auto& slot = parserSlot();
    if (!slot) slot = std::make_unique<ZAVGPSLogParser>();
    return *slot;
}

void ZAVGPSLogParser::releaseParser() {
    std::lock_guard lock(parserMutex());
    parserSlot().reset();
}

bool ZAVGPSLogParser::beginFindGPSLogFromDirectories(const std::vector<std::string>& directories) {
    namespace fs = std::filesystem;
    // Destroys the logs of the previous search, so pointers to them must not be kept across this
    // call.
    gpsLogList.clear();
    for (const auto& directory : directories) {
        std::error_code ec;
        if (directory.empty() || !fs::is_directory(directory, ec)) continue;
        std::vector<fs::path> candidates;
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            const QString extension = QString::fromStdString(path.extension().string());
            if (QString::compare(extension, QStringLiteral(".LOG"), Qt::CaseInsensitive) != 0) continue;
            // A separate error code keeps a failed type check from ending the folder loop, which
            // stops on ec.
            std::error_code typeError;
            if (it->is_directory(typeError)) continue;
            candidates.push_back(path);
        }
        // Directory iteration has no specified order.
        std::sort(candidates.begin(), candidates.end());
        for (const auto& path : candidates) {
            if (auto log = ZAVGPSLog::logWithGPSLogFile(path.string())) gpsLogList.push_back(std::move(log));
        }
        // Ends the search even if this folder gave no log; later folders are not tried.
        break;
    }
    return !gpsLogList.empty();
}

const ZAVGPSLog* ZAVGPSLogParser::getGpsLogForContentWithDateTaken(const std::string& key) const {
    for (const auto& log : gpsLogList) {
        if (log->blockForKey(key)) return log.get();
    }
    return nullptr;
}
