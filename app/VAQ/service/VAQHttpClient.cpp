/*
 * Starts operations and remembers them weakly, so that they can be counted or cancelled together
 * without the queue keeping them alive. Each request first gets its token, time limit and
 * certificate file, is then built and started, and holds itself alive until it ends. The mutex
 * covers the token and the queue, not the sending.
 */
#include "VAQHttpClient.h"

#include <algorithm>

#include "VAQConfiguration.h"

VAQHttpClient& VAQHttpClient::sharedClient() { return ZAVReleasableInstance<VAQHttpClient>::instance(); }

void VAQHttpClient::releaseInstance() { ZAVReleasableInstance<VAQHttpClient>::release(); }

VAQHttpClient::~VAQHttpClient() { cancelAllOperations(); }

void VAQHttpClient::setAccessToken(std::string token, std::string tokenType) {
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(token);
    tokenType_ = std::move(tokenType);
}

std::shared_ptr<VAQRequestOperation> VAQHttpClient::asyncRequestURL(const std::string& url, const std::string& method,
                                                                    const VAQValue& params,
                                                                    VAQRequestOperation::CompletionHandler completion,
                                                                    int timeoutMs) {
    auto operation = VAQRequestOperation::create(url, method, params, std::move(completion));
    {
        std::lock_guard lock(mutex_);
        if (!accessToken_.empty() && !tokenType_.empty()) operation->setAuthorization(accessToken_, tokenType_);
        // Each new request sweeps out expired and finished entries, so the queue does not grow
        // with every request ever made.
        std::erase_if(queue_, [](const auto& weak) {
            auto op = weak.lock();
            return !op || op->state() == VAQRequestOperation::State::Finished;
        });
        queue_.push_back(operation);
    }
    operation->setTimeoutMs(timeoutMs);
    operation->setExtraCACertificateFile(VAQConfiguration::getConfiguration().getCACertificateFile());
    // prepare() copies headers, time limit and certificate path into the request, so the setters
    // must run before it.
    operation->prepare();
    operation->start();
    return operation;
}

void VAQHttpClient::cancelAllOperations() {
    std::vector<std::shared_ptr<VAQRequestOperation>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : queue_)
            if (auto op = weak.lock()) running.push_back(op);
        queue_.clear();
    }
    // Done outside the mutex: cancel() can run a completion handler on this thread, and a handler
    // that calls the client would lock mutex_ a second time.
    for (const auto& op : running) op->cancel();
}

size_t VAQHttpClient::operationCount() {
    std::lock_guard lock(mutex_);
    return std::count_if(queue_.begin(), queue_.end(), [](const auto& weak) {
        auto op = weak.lock();
        return op && op->state() != VAQRequestOperation::State::Finished;
    });
}
