/*
 * Reads a whole log file into memory and cuts it into blocks, each filed under a key built from
 * its header line. The cutting works on text alone, so it runs the same with or without a file. A
 * block is stored when the next header arrives or the text ends. Lookup by key then walks the
 * finished map.
 */
#include "ZAVGPSLog.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <QString>

#include "ZAVGPSText.h"

std::unique_ptr<ZAVGPSLog> ZAVGPSLog::logWithGPSLogFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted, while a pipe, whose
    // opening could block, is turned away first.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    auto log = std::make_unique<ZAVGPSLog>();
    log->logPath = path;
    // A file without a usable header still gives a log, with an empty map.
    log->gpsDataList = blocksFromText(text);
    return log;
}

std::map<std::string, std::string> ZAVGPSLog::blocksFromText(std::string_view text) {
    std::map<std::string, std::string> blocks;
    std::string currentKey;
    std::string current;
    bool inBlock = false;
    auto finish = [&] {
        // The move leaves current unspecified, so a new block must begin with assign, not with an
        // append.
        if (inBlock) blocks[currentKey] = std::move(current);
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!zavgps::isValidUtf8(line)) continue;
        // The slash matters: "@Veskgpsoption" lines do not match and stay inside the block, where
        // the content parser looks for them.
        if (zavgps::startsWith(line, "@Veskgps/")) {
            // A header without a usable key falls through and is kept as an ordinary line of the
            // running block.
            if (auto key = parseHeaderString(line)) {
                finish();
                currentKey = std::move(*key);
                current.assign(line);
                inBlock = true;
                continue;
            }
        }
        if (inBlock) {
            current += '\n';
            current.append(line);
        }
    }
    // The last block has no following header to close it.
    finish();
    return blocks;
}

std::optional<std::string> ZAVGPSLog::parseHeaderString(std::string_view line) {
    const auto fields = zavgps::splitFields(line, '/');
    if (fields.size() < 4 || fields[3].size() < 14) return std::nullopt;
    const std::string_view d = fields[3];
    std::string key;
    // Fourteen stamp characters and five separators: 20240102030405 becomes "2024:01:02 03:04:05".
    key.reserve(19);
    key.append(d.substr(0, 4)).append(":").append(d.substr(4, 2)).append(":").append(d.substr(6, 2));
    key.append(" ").append(d.substr(8, 2)).append(":").append(d.substr(10, 2)).append(":").append(d.substr(12, 2));
    return key;
}

const std::string* ZAVGPSLog::blockForKey(const std::string& key) const {
    const QString wanted = QString::fromStdString(key);
    // The map orders keys by exact bytes, so ignoring case takes a scan; the returned pointer
    // refers into the map and lasts only as long as that entry.
    for (const auto& [blockKey, block] : gpsDataList) {
        if (QString::compare(QString::fromStdString(blockKey), wanted, Qt::CaseInsensitive) == 0) return &block;
    }
    return nullptr;
}
