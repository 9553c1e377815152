#include "ZAVMainThreadQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

ZAVMainThreadQueue::ZAVMainThreadQueue() : context_(std::make_unique<QObject>()) {}

// Deleting the context drops the work still posted to it (Qt removes a receiver's posted events with it).
ZAVMainThreadQueue::~ZAVMainThreadQueue() = default;

void ZAVMainThreadQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void ZAVMainThreadQueue::postAndWait(const std::function<void()>& work) {
    if (isMainThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context_.get(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool ZAVMainThreadQueue::isMainThread() const { return QThread::currentThread() == context_->thread(); }
