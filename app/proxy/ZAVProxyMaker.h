// Makes the preview proxies of the opened movies, one after the other, on a worker thread of its own.
//
// In the background (the editor's and `ostrel play --proxy auto`'s way) the worker runs under SCHED_IDLE at
// nice 19, and so do the decoder's and encoder's threads it starts: it only ever gets the processor time that
// the playing preview leaves unused. In the foreground (`ostrel proxy`) it runs at the caller's priority.
//
// A proxy already in the cache for the movie's present identity is reported ready at once; the others are
// made into a hidden temporary and published into the cache (ZAVProxyCache). Stopping (cancel(), or the maker
// destroyed when the movies are closed) ends the work within one picture and removes the temporary.
//
// Threading: start/cancel/statuses/wait from any one owner thread; the listener runs on the worker thread
// (without the maker's lock held) and must return quickly - hand it to the owner's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZAVProxyCache.h"

struct ZAVProxyRequest {
    std::string source;
    int maxWidth = 960;  // the preview cell's largest size
    int maxHeight = 540;
};

struct ZAVProxyStatus {
    enum class State { Waiting, Making, Ready, Failed, Cancelled };
    std::string source;
    State state = State::Waiting;
    double fraction = 0;    // of the making, 0..1
    std::string proxyPath;  // once Ready
    std::string error;      // once Failed
    double seconds = 0;     // wall time the making took (0 for one found in the cache)
    std::int64_t bytes = 0;
    bool madeNow = false;  // made by this maker, not found in the cache
};

class ZAVProxyMaker {
  public:
    using Listener = std::function<void(std::size_t index, const ZAVProxyStatus& status)>;
    struct Options {
        bool background = true;
        int threads = 2;       // encoder threads; the decoder has twice as many
        bool refresh = false;  // make the proxy again even when one is in the cache
    };

    ZAVProxyMaker(ZAVProxyCache cache, Options options);
    ~ZAVProxyMaker();
    ZAVProxyMaker(const ZAVProxyMaker&) = delete;
    ZAVProxyMaker& operator=(const ZAVProxyMaker&) = delete;

    // Starts on these movies (a running job is cancelled first). The listener gets every change of state and
    // the progress of the proxy being made (at most every 1 % or so).
    void start(std::vector<ZAVProxyRequest> requests, Listener listener);
    void cancel();
    // Asks the job to stop and returns at once; the worker ends within a picture of its own processor time
    // (under SCHED_IDLE that can be long on a busy machine), removing its temporary. wait() or the
    // destructor collects it.
    void requestStop() { stop_ = true; }
    // Waits for the job to end; false when it has not within `seconds`.
    [[nodiscard]] bool wait(double seconds);
    bool running() const;
    // The proxies already in the cache have all been found (and reported ready).
    bool lookupDone() const { return lookupDone_; }
    std::vector<ZAVProxyStatus> statuses() const;
    const ZAVProxyCache& cache() const { return cache_; }

    // The proxy of one movie, made on the calling thread (or found); `stop` is looked at for every picture.
    static ZAVProxyStatus makeOne(const ZAVProxyCache& cache, const ZAVProxyRequest& request, const Options& options,
                                  const std::function<void(double)>& progress, const std::atomic<bool>* stop);

  private:
    void work(std::vector<ZAVProxyRequest> requests, Listener listener);
    void report(std::size_t index, const ZAVProxyStatus& status, const Listener& listener);

    ZAVProxyCache cache_;
    Options options_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lookupDone_{false};
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;                  // guarded by mutex_
    std::vector<ZAVProxyStatus> statuses_;  // guarded by mutex_
};
