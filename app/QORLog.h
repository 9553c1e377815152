// The application log: one file per run in the application support folder's "QORLog" folder, lines
// "<function> - line: <n>: <message>". Writes from any thread are serialised.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class QORLog {
  public:
    static QORLog& getLog();

    void logFunction(const char* function, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // Path of this run's log file (empty when it could not be created).
    const std::string& path() const { return path_; }

    ~QORLog();
    QORLog(const QORLog&) = delete;
    QORLog& operator=(const QORLog&) = delete;

  private:
    QORLog();
    std::mutex mutex_;  // guards file_
    std::FILE* file_ = nullptr;
    std::string path_;
};

#define QOR_LOG(...) QORLog::getLog().logFunction(__func__, __LINE__, __VA_ARGS__)
