/*
 * Opens a time-stamped file when the log is first used and appends one formatted line per call.
 * When the file cannot be opened, the path stays empty and messages are dropped without an error.
 */
#include "QORLog.h"

#include <QDateTime>
#include <cstdarg>
#include <filesystem>
#include <vector>

#include "CommonUtility.h"

QORLog& QORLog::getLog() {
    // A local static is constructed on first use, once even when several threads arrive together.
    static QORLog log;
    return log;
}

QORLog::QORLog() {
    std::string folder = CommonUtility::applicationSupportDirectory() + "/QORLog";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string stamp = QDateTime::currentDateTime().toString("yyyy.MM.dd-HH.mm.ss").toStdString();
    path_ = folder + "/QORLog." + stamp + ".txt";
    // Append: two runs started in the same second share a name, and neither may wipe the other.
    file_ = std::fopen(path_.c_str(), "a");
    if (!file_) path_.clear();
}

QORLog::~QORLog() {
    if (file_) std::fclose(file_);
}

void QORLog::logFunction(const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass just measures the length and uses up the copy; args stays fresh for the
    // second.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> message(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(message.data(), message.size(), format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    std::fprintf(file_, "%s - line: %d: %s\n", function ? function : "", line, message.data());
    // Flushed per line so that the last messages survive a crash.
    std::fflush(file_);
}
