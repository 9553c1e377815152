// The process-wide client of the online service: an operation queue without a concurrency limit
// (every added operation starts at once) and an optional access token.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VAQRequestOperation.h"
#include "app/ZAVProcessWide.h"

class VAQHttpClient {
  public:
    static VAQHttpClient& sharedClient();
    // Cancels what is still running and drops the instance.
    static void releaseInstance();
    ~VAQHttpClient();

    // Never logged or shown.
    void setAccessToken(std::string token, std::string tokenType);

    // Creates the operation (token handed over when both parts are set; the configuration's CA bundle),
    // prepares it and starts it. timeoutMs 0 = no limit of ours.
    std::shared_ptr<VAQRequestOperation> asyncRequestURL(const std::string& url, const std::string& method,
                                                         const VAQValue& params,
                                                         VAQRequestOperation::CompletionHandler completion,
                                                         int timeoutMs = 0);
    void cancelAllOperations();
    // Operations added and not yet finished.
    size_t operationCount();

  private:
    friend class ZAVReleasableInstance<VAQHttpClient>;
    VAQHttpClient() = default;
    std::mutex mutex_;  // guards the members below
    std::string accessToken_;
    std::string tokenType_;
    std::vector<std::weak_ptr<VAQRequestOperation>> queue_;
};
