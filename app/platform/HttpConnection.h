// HTTP(S) over Qt Network on one process-wide network thread named "VAQNetworking".
//
// Threading: HttpNetworkThread::perform() may be called from any thread. An HttpConnection is created,
// started, cancelled and destroyed on the network thread only, and its handlers run there.
// TLS: the server certificate and host name are always verified against the system store, plus the
// certificates of an optional PEM bundle; a failed check fails the request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;     // already percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutMs = 0;                   // whole transfer; 0 = the platform's default
    std::string extraCACertificateFile;  // PEM bundle trusted beside the system store; empty = none
};

class HttpNetworkThread {
  public:
    // The thread, started on first use. Null when there is no QCoreApplication: Qt's event loops need one.
    static HttpNetworkThread* shared();
    // Queues fn to run on the network thread. False (fn dropped) once the application has quit.
    [[nodiscard]] bool perform(std::function<void()> fn);
    bool isCurrentThread() const;

    class Impl;

  private:
    explicit HttpNetworkThread(Impl* impl) : impl_(impl) {}
    static void shutdown();  // at application exit: stops the loop and joins the thread
    Impl* impl_;
};

class HttpConnection {
  public:
    using DataHandler = std::function<void(std::string_view bytes)>;
    // httpStatus is 0 when no answer came; error is empty on success, else one line saying what failed.
    using FinishHandler = std::function<void(int httpStatus, std::optional<std::string> error)>;

    HttpConnection(HttpRequest request, DataHandler onData, FinishHandler onFinish);
    ~HttpConnection();  // aborts a running transfer without calling the handlers
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Sends the request; redirects are followed unless they go from https to http.
    void start();
    // Aborts; no handler is called afterwards.
    void cancel();

    struct State;

  private:
    std::shared_ptr<State> state_;
};
