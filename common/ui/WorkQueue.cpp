/*
 * Runs tasks on a single pool thread and sends results to the context's thread as queued calls. A
 * shared open flag, checked before each task and each posted call, lets shutdown drop pending
 * work; pending_ counts queued or running tasks.
 */
#include "common/ui/WorkQueue.h"

#include <QMetaObject>

namespace orvane {

WorkQueue::WorkQueue(QObject *context) : context_(context) {
    // One thread runs tasks in queue order.
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

WorkQueue::~WorkQueue() {
    waitForDone();
}

void WorkQueue::run(std::function<void()> task) {
    if (!open_->load())
        return;
    ++pending_;
    pool_.start([this, task = std::move(task)] {
        if (open_->load())
            task();
        --pending_;
    });
}

void WorkQueue::post(std::function<void()> fn) const {
    QObject *ctx = context_.data();
    if (!ctx)
        return;
    // Queued calls to one receiver keep their order; Qt discards them if it is destroyed.
    QMetaObject::invokeMethod(
        ctx,
        [open = open_, fn = std::move(fn)] {
            // Holds its own copy of the flag, so it still works after the queue is destroyed.
            if (open->load())
                fn();
        },
        Qt::QueuedConnection);
}

void WorkQueue::shutdown() {
    open_->store(false);
    pool_.waitForDone();
}

void WorkQueue::waitForDone() {
    pool_.waitForDone();
}

} // namespace orvane
