#include "ZAVMainThreadQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <condition_variable>

namespace {
const QEvent::Type kRunPosted = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

// Receives one wake-up event per post on the main thread and runs what is queued. The work itself goes
// through our own locked list rather than inside Qt's event, so the hand-over is visible to the thread
// checkers (Qt's event queue synchronises in code they cannot see).
class ZAVMainThreadQueue::Context : public QObject {
  public:
    explicit Context(ZAVMainThreadQueue& queue) : queue_(queue) {}
    bool event(QEvent* e) override {
        // A wake-up is made before its poster takes the list's lock: taking the lock before the event is
        // read orders that read after the making for the thread checkers too.
        { std::lock_guard lock(queue_.lock_); }
        if (e->type() != kRunPosted) return QObject::event(e);
        queue_.runPending();
        return true;
    }

  private:
    ZAVMainThreadQueue& queue_;
};

ZAVMainThreadQueue::ZAVMainThreadQueue() : context_(std::make_unique<Context>(*this)) {}

// Deleting the context drops its wake-ups still posted (Qt removes a receiver's posted events with it);
// the work still listed goes with the list, unrun.
ZAVMainThreadQueue::~ZAVMainThreadQueue() {
    context_.reset();
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(lock_);
    dropped.swap(pending_);
}

void ZAVMainThreadQueue::post(std::function<void()> work) {
    // Made before the lock is taken, so that its hand-over to the main thread (which frees it) is ordered
    // by the lock as well.
    auto* wake = new QEvent(kRunPosted);
    {
        std::lock_guard lock(lock_);
        pending_.push_back(std::move(work));
    }
    QCoreApplication::postEvent(context_.get(), wake);
}

void ZAVMainThreadQueue::runPending() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(lock_);
        work.swap(pending_);
    }
    for (auto& w : work) w();
}

void ZAVMainThreadQueue::postAndWait(const std::function<void()>& work) {
    if (isMainThread()) {
        work();
        return;
    }
    // Signalled when the work has run, or when it is dropped unrun with the queue (the waiter must not
    // hang on a queue that has gone).
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    struct Signal {
        std::shared_ptr<Done> d;
        ~Signal() {
            if (!d) return;
            std::lock_guard lock(d->lock);
            d->done = true;
            d->changed.notify_all();
        }
    };
    auto done = std::make_shared<Done>();
    auto signal = std::make_shared<Signal>();
    signal->d = done;
    post([&work, signal] { work(); });
    signal.reset();
    std::unique_lock lock(done->lock);
    done->changed.wait(lock, [&] { return done->done; });
}

bool ZAVMainThreadQueue::isMainThread() const { return QThread::currentThread() == context_->thread(); }
