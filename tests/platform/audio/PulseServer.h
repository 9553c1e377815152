// A private PulseAudio server for one test: a null sink at 48 kHz 16-bit stereo, its native socket in
// a fresh 0700 folder (so only this user reaches it), started with `pulseaudio` and ended by its pid.
// Its monitor is recorded with `parec`. Both are real programs; the tests skip when they are missing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioDevicePulse.h"

namespace pulsetest {

inline bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= p.size()) {
        const std::size_t colon = p.find(':', at);
        const std::string dir = p.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return false;
}

// Starts argv with the environment changes given, standard output to `out` when not empty.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& out, const std::string& err) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (!out.empty()) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 1);
    }
    if (!err.empty()) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

inline void end(pid_t& pid, int sig = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

class Server {
  public:
    static constexpr const char* kSink = "ostrel_test_sink";

    Server() {
        char tmpl[] = "/tmp/ostrel-pulse-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        chmod(dir_.c_str(), 0700);
        socket_ = dir_ + "/native";
        server_ = "unix:" + socket_;
        // --exit-idle-time ends a server whose test died before killing it.
        pid_ = spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=30", "--use-pid-file=no",
                      "--disable-shm=yes", "--log-target=stderr",
                      std::string("--load=module-null-sink sink_name=") + kSink + " rate=48000 format=s16le channels=2",
                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                     {{"XDG_RUNTIME_DIR", dir_}, {"HOME", dir_}, {"PULSE_RUNTIME_PATH", dir_}}, "", dir_ + "/log");
        // Up to 10 s for it to answer (it usually takes well under one).
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            std::string why;
            if (access(socket_.c_str(), F_OK) == 0 && pulseServerAnswers(&why, server_)) {
                ready_ = true;
                break;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Server() {
        end(pid_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool ready() const { return ready_; }
    // Ends the server now, as a crash would.
    void kill() { end(pid_, SIGKILL); }
    const std::string& address() const { return server_; }
    const std::string& dir() const { return dir_; }
    std::string log() const {
        std::ifstream in(dir_ + "/log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string dir_, socket_, server_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Records the null sink's monitor as raw 48 kHz 16-bit stereo into a file until stopped.
class MonitorRecorder {
  public:
    MonitorRecorder(const Server& server, std::string path) : path_(std::move(path)) {
        pid_ = spawn({"parec", "--server=" + server.address(), std::string("--device=") + Server::kSink + ".monitor",
                      "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=10", "--raw"},
                     {{"HOME", server.dir()}}, path_, server.dir() + "/parec.log");
    }
    ~MonitorRecorder() { stop(); }
    std::uint64_t bytes() const {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path_, ec);
        return ec ? 0 : n;
    }
    void stop() { end(pid_, SIGINT); }
    std::vector<std::int16_t> samples() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::int16_t> out(raw.size() / 2);
        std::memcpy(out.data(), raw.data(), out.size() * 2);
        return out;
    }

  private:
    std::string path_;
    pid_t pid_ = -1;
};

}  // namespace pulsetest
