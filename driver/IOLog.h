// The driver's log. Every line goes to syslog at debug level (ident "veskdevice"); standard error and an
// observer callback can be switched on as well. Safe to call from any thread.
#pragma once

#include <functional>
#include <string>

void IOLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace vesk {

void setLogToStandardError(bool on);
// Whether lines go to syslog (on unless switched off; a fuzzer's millions of calls must not flood it).
void setLogToSystemLog(bool on);
// Receives every line exactly as formatted (trailing newline included); an empty function removes it.
void setLogObserver(std::function<void(const std::string&)> observer);

}  // namespace vesk
