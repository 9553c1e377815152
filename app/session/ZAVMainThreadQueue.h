// The one hand-over from worker threads to the session's thread (the main thread of the window, the
// command's thread under `ostrel`). Export progress, the export's end, the open flow's worker-thread steps
// and anything else that starts off the main thread reach the listener only through here, so the window
// never sees a call on another thread.
//
// Threading: made on the main thread; post and postAndWait may be called from any thread. The work runs on
// the thread the queue was made on, from its Qt event loop (which must run for queued work to happen).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ZAVMainThreadQueue {
  public:
    ZAVMainThreadQueue();
    ~ZAVMainThreadQueue();
    ZAVMainThreadQueue(const ZAVMainThreadQueue&) = delete;
    ZAVMainThreadQueue& operator=(const ZAVMainThreadQueue&) = delete;

    // Any thread: runs `work` later on the main thread, in the order posted. Work still queued when the
    // queue goes is dropped, never run against a dead owner.
    void post(std::function<void()> work);
    // Any thread: runs `work` on the main thread and returns once it has run there; called on the main
    // thread it runs at once. The main thread must not be waiting for the caller meanwhile.
    void postAndWait(const std::function<void()>& work);
    // True on the thread the queue belongs to.
    bool isMainThread() const;

  private:
    class Context;
    void runPending();

    std::unique_ptr<Context> context_;
    std::mutex lock_;
    std::deque<std::function<void()>> pending_;  // guarded by lock_
};
