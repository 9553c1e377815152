/*
 * Turns a URL, method and parameter tree into one HTTP request and carries it through to a single
 * completion call. prepare() freezes the settings into the request, start() moves the work to the
 * network thread, and operationDidStart() opens the connection there and gathers the answer.
 * Success, refusal, transfer error and cancel all end in finish(), where the first outcome wins.
 * The lock is recursive because these methods call each other while holding it.
 */
#include "VAQRequestOperation.h"

#include <QLocale>
#include <QStringList>
#include <QSysInfo>
#include <cstdio>
#include <stdexcept>

#include "platform/PropertyList.h"

#ifndef OSTREL_VERSION
#define OSTREL_VERSION ""
#endif

namespace {

// Builds the property-list tree for the body. Numbers are written as strings, and an array and a
// set both become an array. A null entry keeps its key here, whereas the form encoding leaves it
// out. The depth bound limits the recursion, as in the form encoding.
PlistValue toPlist(const VAQValue& value, int depth) {
    if (depth > 64) return PlistValue::makeString("");
    switch (value.type()) {
    case VAQValue::Type::Null: return PlistValue::makeString("");
    case VAQValue::Type::String: return PlistValue::makeString(value.string());
    case VAQValue::Type::Integer:
    case VAQValue::Type::Real: return PlistValue::makeString(value.description());
    case VAQValue::Type::Dict: {
        PlistValue dict = PlistValue::makeDict();
        for (const auto& [key, v] : value.entries()) dict.set(key, toPlist(v, depth + 1));
        return dict;
    }
    case VAQValue::Type::Array:
    case VAQValue::Type::Set: {
        PlistValue array = PlistValue::makeArray();
        for (const auto& e : value.elements()) array.array.push_back(toPlist(e, depth + 1));
        return array;
    }
    }
    return {};
}

// Only null and an empty dictionary count as no parameters. An empty array passes, so a POST with
// one still gets a Content-Type.
bool hasParameters(const VAQValue& parameters) {
    if (parameters.isNull()) return false;
    if (parameters.isDict()) return !parameters.entries().empty();
    return true;
}

}  // namespace

std::shared_ptr<VAQRequestOperation> VAQRequestOperation::create(std::string url, std::string method,
                                                                 VAQValue parameters, CompletionHandler completion) {
    return std::shared_ptr<VAQRequestOperation>(
        new VAQRequestOperation(std::move(url), std::move(method), std::move(parameters), std::move(completion)));
}

VAQRequestOperation::VAQRequestOperation(std::string url, std::string method, VAQValue parameters,
                                         CompletionHandler completion)
    : url_(std::move(url)), method_(std::move(method)), parameters_(std::move(parameters)),
      completion_(std::move(completion)), defaultHeaders_(makeDefaultHeaders()) {}

VAQRequestOperation::~VAQRequestOperation() = default;

// The old header is removed first, so a second call replaces the token, and a call with either
// part empty just removes it. It changes defaultHeaders_ only: a request that is already prepared
// keeps its old headers.
void VAQRequestOperation::setAuthorization(std::string token, std::string tokenType) {
    std::lock_guard lock(lock_);
    for (auto it = defaultHeaders_.begin(); it != defaultHeaders_.end();) {
        it = it->first == "Authorization" ? defaultHeaders_.erase(it) : it + 1;
    }
    if (!token.empty() && !tokenType.empty()) defaultHeaders_.emplace_back("Authorization", tokenType + " " + token);
}

// The name must match exactly, including case; an absent header gives an empty string.
std::string VAQRequestOperation::defaultHeader(const std::string& name) const {
    std::lock_guard lock(lock_);
    for (const auto& [key, value] : defaultHeaders_)
        if (key == name) return value;
    return {};
}

HttpRequest VAQRequestOperation::requestWithMethod(const std::string& method, const std::string& url,
                                                   const VAQValue& parameters, const Headers& headers,
                                                   ParameterEncoding encoding, VAQStringEncoding stringEncoding) {
    if (method.empty()) throw std::invalid_argument("Invalid parameter not satisfying: method");
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    if (!hasParameters(parameters)) return request;
    // The comparison is case-sensitive, so the method has to be given in upper case to put its
    // parameters in the URL.
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        std::string query = QORQueryStringFromParametersWithEncoding(parameters, stringEncoding);
        // "/service?x=1" with country=JPN becomes "/service?x=1&country=JPN". Parameters that
        // yield no pairs, such as an empty array, leave the URL without a dangling separator.
        if (!query.empty()) request.url += (url.find('?') != std::string::npos ? "&" : "?") + query;
        return request;
    }
    const std::string charset = VAQStringEncodingIANAName(stringEncoding);
    if (encoding == ParameterEncoding::Form) {
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded;charset=" + charset);
        request.body = QORQueryStringFromParametersWithEncoding(parameters, stringEncoding);
    } else {
        request.headers.emplace_back("Content-Type", "application/x-plist;charset=" + charset);
        request.body = toPlistXml(toPlist(parameters, 0));
    }
    return request;
}

std::string VAQRequestOperation::acceptLanguageForLanguages(const std::vector<std::string>& languages) {
    std::string out;
    for (size_t index = 0; index < languages.size(); ++index) {
        // Tenths as integers, so that 1 − 0.1 × 5 is exactly the 0.5 that ends the list.
        int tenths = 10 - static_cast<int>(index);
        char q[16];
        std::snprintf(q, sizeof q, "%0.1g", tenths / 10.0);
        if (!out.empty()) out += ", ";
        out += languages[index] + ";q=" + q;
        // Tenths run 10, 9, 8, 7, 6, 5, so at most six languages are listed; the sixth is written
        // before the loop ends.
        if (tenths <= 5) break;
    }
    return out;
}

std::string VAQRequestOperation::userAgentFor(const std::string& version, const std::string& systemVersion) {
    if (version.empty() || systemVersion.empty()) return kUserAgentFallback;
    return "Velumi Home for Linux/" + version + " (" + systemVersion + ")";
}

VAQRequestOperation::Headers VAQRequestOperation::makeDefaultHeaders() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
    Headers headers;
    std::string acceptLanguage = acceptLanguageForLanguages(languages);
    if (!acceptLanguage.empty()) headers.emplace_back("Accept-Language", acceptLanguage);
    headers.emplace_back("User-Agent", userAgentFor(OSTREL_VERSION, QSysInfo::prettyProductName().toStdString()));
    return headers;
}

// Takes a snapshot: a setter called afterwards has no effect on the request unless prepare() runs
// again.
void VAQRequestOperation::prepare() {
    std::lock_guard lock(lock_);
    request_ = requestWithMethod(method_, url_, parameters_, defaultHeaders_, parameterEncoding_, stringEncoding_);
    request_.timeoutMs = timeoutMs_;
    request_.extraCACertificateFile = extraCAFile_;
    prepared_ = true;
}

VAQRequestOperation::State VAQRequestOperation::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

bool VAQRequestOperation::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

// Works once; a later call finds the state past Ready and returns. An operation cancelled before
// its start still passes through here, and its handler then hears "cancelled" from
// operationDidStart().
void VAQRequestOperation::start() {
    std::lock_guard lock(lock_);
    if (state_ != State::Ready) return;
    if (!prepared_) prepare();
    state_ = State::Executing;
    HttpNetworkThread* thread = HttpNetworkThread::shared();
    auto self = shared_from_this();
    // The queued call holds the operation, so the caller may drop its own pointer. If the thread
    // does not take the call, the handler runs right here, on the caller's thread, before start()
    // returns.
    if (!thread || !thread->perform([self] { self->operationDidStart(); })) {
        finish(std::nullopt,
               std::string(thread ? "the network thread has stopped" : "the network needs the application object"));
    }
}

void VAQRequestOperation::operationDidStart() {
    std::lock_guard lock(lock_);
    if (state_ == State::Finished) return;
    // Reached when cancel() came before start(), or after it but ahead of this call; no connection
    // is opened then.
    if (cancelled_) {
        finish(std::nullopt, std::string("cancelled"));
        return;
    }
    // Only encrypted, verified connections: the answer decides what the user is shown.
    if (request_.url.rfind("https://", 0) != 0) {
        finish(std::nullopt, "refused: not an https address: " + request_.url);
        return;
    }
    // The data callback holds the operation weakly, the end callback strongly. The strong one
    // forms a cycle, operation to connection to callback and back, which finish() breaks by giving
    // up connection_.
    std::weak_ptr<VAQRequestOperation> weak = weak_from_this();
    auto self = shared_from_this();
    connection_.reset();
    connection_ = std::make_unique<HttpConnection>(
        request_,
        [weak](std::string_view bytes) {
            if (auto op = weak.lock()) {
                std::lock_guard l(op->lock_);
                if (op->state_ == State::Finished) return;
                // Checked before appending, so received_ never exceeds the limit. An answer of
                // exactly 1048576 bytes passes; 1048000 held plus 1000 new makes 1049000 and is
                // refused.
                if (op->received_.size() + bytes.size() > kMaxAnswerBytes) {
                    // finish() lets the connection go; its end, queued on this thread, stops the transfer.
                    op->finish(std::nullopt, std::string("the answer is larger than 1 MiB"));
                    return;
                }
                op->received_.append(bytes);
            }
        },
        // Holding the operation until the transfer ends: nothing else may own a running request.
        [self](int, std::optional<std::string> error) {
            std::lock_guard l(self->lock_);
            if (error) {
                self->finish(std::nullopt, std::move(error));
            } else {
                // The callback's number is not looked at: a transfer without an error counts as
                // success, and the receiver must judge the content.
                self->finish(std::move(self->received_), std::nullopt);
            }
        });
    connection_->start();
}

void VAQRequestOperation::cancel() {
    std::lock_guard lock(lock_);
    if (state_ == State::Finished || cancelled_) return;
    // Before the start this flag is all that is set; the handler is not called until start() runs.
    cancelled_ = true;
    if (state_ == State::Executing) {
        HttpNetworkThread* thread = HttpNetworkThread::shared();
        auto self = shared_from_this();
        // The connection may be touched only on its own thread, so the cancelling is queued there.
        // If that fails, the operation is finished on this thread.
        if (!thread || !thread->perform([self] { self->cancelConnection(); })) {
            finish(std::nullopt, std::string("cancelled"));
        }
    }
}

void VAQRequestOperation::cancelConnection() {
    std::lock_guard lock(lock_);
    if (state_ == State::Finished) return;
    if (connection_) connection_->cancel();
    // Should the connection's end callback still come later, finish() ignores it because the state
    // is already Finished.
    finish(std::nullopt, std::string("cancelled"));
}

// The one place where the state becomes Finished. The handler is called with lock_ held; as the
// lock is recursive, it can call state() or cancel() on this operation from the same thread.
void VAQRequestOperation::finish(std::optional<std::string> data, std::optional<std::string> error) {
    std::lock_guard lock(lock_);
    if (state_ == State::Finished) return;
    state_ = State::Finished;
    if (error) received_.clear();
    // Moved out so that the handler and whatever it captured are released when this function
    // returns, not when the operation dies. The explicit null is needed because a moved-from
    // std::function has an unspecified state.
    CompletionHandler completion = std::move(completion_);
    completion_ = nullptr;
    // The connection may be the caller of this function: it is released after the handler returns,
    // on the network thread, where it lives.
    if (connection_) {
        // Shared ownership lets the empty queued lambda hold the connection: the local pointer
        // ends with this block, and the connection goes when the lambda is destroyed.
        std::shared_ptr<HttpConnection> connection(connection_.release());
        // After quit the network thread is gone and the connection simply goes here.
        if (HttpNetworkThread* thread = HttpNetworkThread::shared()) (void)thread->perform([connection] {});
    }
    if (completion) completion(std::move(data), std::move(error));
}
