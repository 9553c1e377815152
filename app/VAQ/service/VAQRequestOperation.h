// One request to the online service: built from a URL, a method and a parameter tree, sent on the
// "VAQNetworking" thread, finished exactly once through its completion handler.
//
// State: ready (1) → executing (2) → finished (3), changed only under the operation's recursive lock
// "VAQRequestOperationLockName". The completion handler runs on the network thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QORQueryStringPair.h"
#include "VAQValue.h"
#include "platform/HttpConnection.h"

class VAQRequestOperation : public std::enable_shared_from_this<VAQRequestOperation> {
  public:
    enum class State { Ready = 1, Executing = 2, Finished = 3 };
    enum class ParameterEncoding { Form = 0, PropertyList = 1 };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // (data, no error) on success; (no data, error) on failure or cancel.
    using CompletionHandler = std::function<void(std::optional<std::string> data, std::optional<std::string> error)>;

    static constexpr const char* kLockName = "VAQRequestOperationLockName";
    static constexpr const char* kUserAgentFallback = "WUD HTTP Client Class";
    // The service answers with a few hundred bytes; a larger answer is refused rather than kept.
    static constexpr std::size_t kMaxAnswerBytes = 1 << 20;

    static std::shared_ptr<VAQRequestOperation> create(std::string url, std::string method, VAQValue parameters,
                                                       CompletionHandler completion);
    ~VAQRequestOperation();

    // Sent as "Authorization: <type> <token>" when both are set. Never logged.
    void setAuthorization(std::string token, std::string tokenType);
    void setParameterEncoding(ParameterEncoding encoding) { parameterEncoding_ = encoding; }
    void setTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }
    void setExtraCACertificateFile(std::string path) { extraCAFile_ = std::move(path); }

    // Builds the request; throws std::invalid_argument when the method is empty.
    void prepare();
    void start();
    void cancel();

    State state() const;
    bool isCancelled() const;
    const HttpRequest& request() const { return request_; }
    const Headers& defaultHeaders() const { return defaultHeaders_; }
    std::string defaultHeader(const std::string& name) const;

    // The request for URL and method with the headers and the parameters: the query string after "?"
    // (or "&" when the URL already has one) for GET, HEAD and DELETE, else the body in the encoding.
    static HttpRequest requestWithMethod(const std::string& method, const std::string& url, const VAQValue& parameters,
                                         const Headers& headers, ParameterEncoding encoding = ParameterEncoding::Form,
                                         VAQStringEncoding stringEncoding = VAQStringEncoding::UTF8);
    // "en-GB, en;q=0.9, ...": q = 1 − 0.1 × index, ending with the entry whose q is 0.5 or less.
    static std::string acceptLanguageForLanguages(const std::vector<std::string>& languages);
    // "Velumi Home for Mac/<version> (<system>)", or the fallback when either part is unknown.
    static std::string userAgentFor(const std::string& version, const std::string& systemVersion);
    // From the user's UI languages and this build and system.
    static Headers makeDefaultHeaders();

  private:
    VAQRequestOperation(std::string url, std::string method, VAQValue parameters, CompletionHandler completion);
    void operationDidStart();  // network thread
    void finish(std::optional<std::string> data, std::optional<std::string> error);
    void cancelConnection();  // network thread

    mutable std::recursive_mutex lock_;  // guards everything below
    std::string url_;
    std::string method_;
    VAQValue parameters_;
    CompletionHandler completion_;
    Headers defaultHeaders_;
    ParameterEncoding parameterEncoding_ = ParameterEncoding::Form;
    VAQStringEncoding stringEncoding_ = VAQStringEncoding::UTF8;
    int timeoutMs_ = 0;
    std::string extraCAFile_;
    HttpRequest request_;
    bool prepared_ = false;
    State state_ = State::Ready;
    bool cancelled_ = false;
    std::string received_;
    std::unique_ptr<HttpConnection> connection_;  // created, used and destroyed on the network thread
};
