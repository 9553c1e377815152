// ostrel service-check: the launch's online service check, waiting for its answer.
#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Commands.h"
#include "app/VAQ/service/VAQServiceAvailability.h"

namespace ostrel {

int cmdServiceCheck(Args& args) {
    double timeoutSeconds = args.number("timeout").value_or(10.0);
    if (!args.positionals().empty()) throw UsageError("unexpected argument");
    if (!(timeoutSeconds > 0) || timeoutSeconds > 3600)
        throw UsageError("--timeout must be between 0 and 3600 seconds");
    const int timeoutMs = static_cast<int>(timeoutSeconds * 1000);

    // The network thread runs Qt event loops, which need an application object.
    static int argc = 1;
    static char name[] = "ostrel";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    // Shared with the completion handler, which runs on the network thread and may come after we
    // have stopped waiting.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<VAQServiceCheckResult> outcome;
    };
    auto waiter = std::make_shared<Waiter>();
    auto operation = VAQServiceAvailability::shared().checkVAQServiceAvailable(
        [waiter](const VAQServiceCheckResult& result) {
            std::lock_guard lock(waiter->mutex);
            waiter->outcome = result;
            waiter->answered.notify_all();
        },
        timeoutMs);
    std::optional<VAQServiceCheckResult> result;
    {
        std::unique_lock lock(waiter->mutex);
        const auto hasOutcome = [&] { return waiter->outcome.has_value(); };
        // Well beyond the transfer timeout, which normally ends the request itself: on a busy machine
        // starting the network thread and loading the TLS library alone can take seconds.
        bool gaveUp = false;
        if (!waiter->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs + 10000), hasOutcome)) {
            gaveUp = true;
            lock.unlock();
            if (operation) operation->cancel();
            lock.lock();
            waiter->answered.wait_for(lock, std::chrono::seconds(2), hasOutcome);
        }
        result = waiter->outcome;
        // Our own cancel is still a request that went unanswered, not one the user stopped.
        if (result && gaveUp && !result->available && result->error == "cancelled")
            result->error = "no answer within " + std::to_string(timeoutMs) + " ms";
    }
    if (!result) throw JobError("the service check did not finish");

    Json out = Json::object();
    out.set("available", result->available);
    out.set("url", result->url.empty() ? Json() : Json(result->url));
    out.set("country", result->country);
    out.set("language", result->language);
    out.set("userAgent", result->userAgent);
    out.set("acceptLanguage", result->acceptLanguage);
    out.set("error", result->error);
    std::printf("%s\n", out.dump().c_str());
    // Everything is said. Qt's network threads may still be ending while the TLS library runs its exit
    // clean-up, which then frees their per-thread state a second time (a crash or a hang at exit), so the
    // process ends here without the library clean-up.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace ostrel
