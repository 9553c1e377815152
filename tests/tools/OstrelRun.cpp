/*
 * Starts a child process, collects both of its output streams until they end, then reaps it and
 * returns the result by value. The JSON and key-order checks work on that stored output and do not
 * start the program again. A failure to start is recorded as a test failure and comes back with
 * status -1, so callers check the status first.
 */
#include "OstrelRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

extern char** environ;

// The checks are non-fatal: output that does not parse still returns, as an empty object, and the
// caller's later checks run on that.
QJsonObject OstrelRun::json() const {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << "not JSON: " << out;
    EXPECT_TRUE(doc.isObject()) << out;
    // One object on one line.
    EXPECT_TRUE(!out.empty() && out.back() == '\n' && out.find('\n') == out.size() - 1) << out;
    return doc.object();
}

OstrelRun runOstrel(const std::vector<std::string>& args) { return runProgram(OSTREL_TOOL, args); }

OstrelRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    OstrelRun r;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must stay alive and unchanged until the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 do not
    // carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    // Both streams at once, so neither pipe can fill up and stall the child.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream drops out while the other
                // is drained.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void expectKeysInOrder(const OstrelRun& r, const QJsonObject& o, const QStringList& keys) {
    // QJsonObject::keys() comes back sorted, so the printed order has to be checked by text
    // position: for b then a in {"b": 1, "a": 2} the offsets are 1 and 9.
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(o.keys(), sorted);
    std::size_t last = 0;
    for (const QString& k : keys) {
        const auto at = r.out.find("\"" + k.toStdString() + "\": ");
        ASSERT_NE(at, std::string::npos) << k.toStdString();
        EXPECT_GE(at, last) << k.toStdString() << " out of order";
        last = at;
    }
}
