// Runs the built `ostrel` binary with its arguments (no shell) and keeps what it said.
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <string>
#include <vector>

struct OstrelRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
    // Standard output read as one JSON object; a test failure when it is not exactly that.
    QJsonObject json() const;
};

OstrelRun runOstrel(const std::vector<std::string>& args);
// The same with another program file (a copy of the binary elsewhere).
OstrelRun runProgram(const std::string& program, const std::vector<std::string>& args);

// The object has exactly `keys`, and the printed text lists them in that order.
void expectKeysInOrder(const OstrelRun& r, const QJsonObject& o, const QStringList& keys);
