/*
 * Formats a printf-style message and hands the same text to the system log, standard error and an
 * observer, as the setters have arranged. One mutex guards these settings and the writing. It is
 * released during formatting, so the settings are read afresh afterwards and a change made
 * meanwhile counts.
 */
#include "IOLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct LogState {
    std::mutex mutex;
    bool toStandardError = false;
    bool toSystemLog = true;
    bool syslogOpened = false;
    std::function<void(const std::string&)> observer;
};

LogState& state() {
    static LogState s;
    return s;
}

}  // namespace

void IOLog(const char* format, ...) {
    {
        LogState& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.toSystemLog && !s.toStandardError && !s.observer) return;  // nobody listens: not even formatted
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring the length uses up a va_list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        line.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);

    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.toSystemLog) {
        if (!s.syslogOpened) {
            openlog("veskdevice", LOG_PID, LOG_USER);
            s.syslogOpened = true;
        }
        syslog(LOG_DEBUG, "%s", line.c_str());
    }
    if (s.toStandardError) std::fputs(line.c_str(), stderr);
    // Called with the mutex held: an observer must not call IOLog or a setter, which would lock it
    // again.
    if (s.observer) s.observer(line);
}

namespace vesk {

void setLogToStandardError(bool on) {
    std::lock_guard lock(state().mutex);
    state().toStandardError = on;
}

void setLogToSystemLog(bool on) {
    std::lock_guard lock(state().mutex);
    state().toSystemLog = on;
}

void setLogObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(state().mutex);
    state().observer = std::move(observer);
}

}  // namespace vesk
