/*
 * Makes proxies one after another on a single worker thread. start launches work, which first
 * reports the proxies the cache already has and then hands each remaining request to makeOne. That
 * transcodes into a temporary, confirms that the source is unchanged and publishes the result.
 * mutex_ guards statuses_ and running_, while stop_ is an atomic flag read between requests and
 * from the transcoder's progress callback. The listener runs on the worker thread.
 */
#include "ZAVProxyMaker.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/platform/MediaProxyTranscoder.h"

namespace {
// The worker and the threads it starts take only processor time nobody else wants. Lowering one's own
// priority needs no privilege; a failure leaves it as it was.
void becomeIdle() {
    const auto tid = static_cast<id_t>(gettid());
    // On Linux the nice value belongs to the single thread, so passing the thread id leaves the
    // rest of the program alone; threads created later by the worker inherit it.
    setpriority(PRIO_PROCESS, tid, 19);
    sched_param none{};
    none.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &none);  // 0: the calling thread
}
}  // namespace

ZAVProxyMaker::ZAVProxyMaker(ZAVProxyCache cache, Options options) : cache_(std::move(cache)), options_(options) {}

// The worker uses this object's members, so it has to be joined before they go away.
ZAVProxyMaker::~ZAVProxyMaker() { cancel(); }

void ZAVProxyMaker::start(std::vector<ZAVProxyRequest> requests, Listener listener) {
    // The old worker must be joined before its statuses are cleared, and assigning to a
    // std::thread that is still joinable would end the program.
    cancel();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_.clear();
        for (const auto& r : requests) {
            ZAVProxyStatus s;
            s.source = r.source;
            statuses_.push_back(s);
        }
        // Set before the thread exists, so that a wait right after start does not take the job for
        // finished.
        running_ = true;
    }
    stop_ = false;
    lookupDone_ = false;
    worker_ = std::thread([this, requests = std::move(requests), listener = std::move(listener)]() mutable {
        pthread_setname_np(pthread_self(), "proxy-maker");
        if (options_.background) becomeIdle();
        work(std::move(requests), std::move(listener));
    });
}

// Joins before taking the lock, because the worker needs mutex_ to finish and would otherwise
// deadlock. It blocks until the current step notices stop_. The listener must not call it, as a
// thread cannot join itself.
void ZAVProxyMaker::cancel() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

bool ZAVProxyMaker::wait(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping as well, so a job that has already ended, or was
    // never started, returns true at once; false means that the time ran out.
    return done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !running_; });
}

bool ZAVProxyMaker::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

std::vector<ZAVProxyStatus> ZAVProxyMaker::statuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
}

void ZAVProxyMaker::report(std::size_t index, const ZAVProxyStatus& status, const Listener& listener) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < statuses_.size()) statuses_[index] = status;
    }
    // Called without the lock, so a listener may ask for statuses() or running() without
    // deadlocking.
    if (listener) listener(index, status);
}

void ZAVProxyMaker::work(std::vector<ZAVProxyRequest> requests, Listener listener) {
    // The ones already made first, so that every movie that has a proxy plays from it at once.
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < requests.size() && !stop_; ++i) {
        if (options_.refresh) {
            missing.push_back(i);
            continue;
        }
        const ZAVProxyIdentity id = ZAVProxyCache::identify(requests[i].source);
        int w = 0, h = 0;
        ZAVProxyCache::fitSize(id.width, id.height, requests[i].maxWidth, requests[i].maxHeight, &w, &h);
        // A source without a key joins the missing ones, and makeOne then reports the failure with
        // its text.
        auto found = id.key.empty() ? std::nullopt : cache_.find(id, w, h);
        if (found) {
            ZAVProxyStatus s;
            s.source = requests[i].source;
            s.state = ZAVProxyStatus::State::Ready;
            s.fraction = 1;
            s.proxyPath = found->path;
            s.bytes = found->bytes;
            report(i, s, listener);
        } else {
            missing.push_back(i);
        }
    }
    lookupDone_ = true;
    for (std::size_t i : missing) {
        if (stop_) break;
        ZAVProxyStatus making;
        making.source = requests[i].source;
        making.state = ZAVProxyStatus::State::Making;
        report(i, making, listener);
        double lastReported = 0;
        auto progress = [&](double f) {
            // Passes on steps of at least one hundredth, plus the end: after 0.10, a value of
            // 0.105 is dropped and 0.12 is reported. This spares the lock and the listener a call
            // for every small advance.
            if (f - lastReported < 0.01 && f < 1) return;
            lastReported = f;
            making.fraction = f;
            report(i, making, listener);
        };
        report(i, makeOne(cache_, requests[i], options_, progress, &stop_), listener);
    }
    // Requests that were still waiting or under way end as cancelled; those already ready or
    // failed keep their result.
    if (stop_) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            ZAVProxyStatus s;
            {
                // Copied under the lock and reported after it is released, since report locks the
                // same mutex.
                std::lock_guard<std::mutex> lock(mutex_);
                if (i >= statuses_.size()) continue;
                s = statuses_[i];
            }
            if (s.state == ZAVProxyStatus::State::Waiting || s.state == ZAVProxyStatus::State::Making) {
                s.state = ZAVProxyStatus::State::Cancelled;
                report(i, s, listener);
            }
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared after the last report, so whoever wakes from wait sees the final statuses.
    running_ = false;
    done_.notify_all();
}

ZAVProxyStatus ZAVProxyMaker::makeOne(const ZAVProxyCache& cache, const ZAVProxyRequest& request,
                                      const Options& options, const std::function<void(double)>& progress,
                                      const std::atomic<bool>* stop) {
    ZAVProxyStatus s;
    s.source = request.source;
    // Starting as failed means that an early return only has to fill in the error.
    s.state = ZAVProxyStatus::State::Failed;
    const ZAVProxyIdentity id = ZAVProxyCache::identify(request.source);
    if (id.key.empty()) {
        s.error = "cannot read the picture of " + request.source;
        return s;
    }
    int w = 0, h = 0;
    ZAVProxyCache::fitSize(id.width, id.height, request.maxWidth, request.maxHeight, &w, &h);
    if (!options.refresh) {
        // Looked up again because another process may have published this proxy since the first
        // pass.
        if (auto found = cache.find(id, w, h); found) {
            s.state = ZAVProxyStatus::State::Ready;
            s.fraction = 1;
            s.proxyPath = found->path;
            s.bytes = found->bytes;
            return s;
        }
    }
    const std::string finalPath = cache.proxyPath(id, w, h);
    const std::string temporary = cache.temporaryPath(id, w, h);
    cache.enforceLimit();  // also clears the temporaries of makers that were killed
    ProxyTranscodeSettings settings;
    settings.width = w;
    settings.height = h;
    settings.threads = std::max(1, options.threads);
    // A setting of 0 threads is raised to 1 above and so gives 2 decoder threads.
    settings.decoderThreads = 2 * settings.threads;
    ProxyTranscodeResult result;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = MediaProxyTranscoder::transcode(
        request.source, temporary, settings,
        [&](double f) {
            if (progress) progress(f);
            // False tells the transcoder to stop. This is how a cancel takes effect in the middle
            // of a movie; a null stop never interrupts.
            return !(stop && stop->load());
        },
        &result);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(temporary, ec);
        // A cancel is kept apart from a failure and carries no error text.
        if (result.cancelled) {
            s.state = ZAVProxyStatus::State::Cancelled;
        } else {
            s.error = result.error.empty() ? "the proxy could not be made" : result.error;
        }
        return s;
    }
    // The source may have changed while it was read: a proxy of what it was then is of no use.
    if (ZAVProxyCache::identify(request.source).key != id.key) {
        std::filesystem::remove(temporary, ec);
        s.error = request.source + " changed while its proxy was made";
        return s;
    }
    std::string error;
    // On failure publish has already removed the temporary, so nothing is left to delete here.
    if (!cache.publish(temporary, finalPath, id, &error)) {
        s.error = error;
        return s;
    }
    s.state = ZAVProxyStatus::State::Ready;
    s.fraction = 1;
    s.proxyPath = finalPath;
    s.bytes = result.bytes;
    // Tells a proxy made by this call from one found in the cache.
    s.madeNow = true;
    return s;
}
