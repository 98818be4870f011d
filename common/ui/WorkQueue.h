#pragma once
// A window's worker: tasks run off the GUI thread one at a time, in the order they were
// queued, so a window's record set is never used by two tasks at once. What a task posts
// runs on the context object's thread in posting order, and is dropped once the context is
// gone. run/post may be called from any thread; waitForDone from the context's thread.
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace orvane {

class WorkQueue {
  public:
    explicit WorkQueue(QObject *context);
    ~WorkQueue(); // waits for the running task: workers never wait for the GUI thread

    // Queues task to run on the worker thread.
    void run(std::function<void()> task);
    // Runs fn on the context's thread, after everything posted before it.
    void post(std::function<void()> fn) const;
    // True while a task is queued or running.
    bool isBusy() const { return pending_.load() > 0; }
    void waitForDone();
    // Ends the queue when its window closes: waits for the running task; tasks queued later
    // and everything posted but not yet run are dropped.
    void shutdown();

  private:
    QPointer<QObject> context_;
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
    QThreadPool pool_;
    std::atomic<int> pending_{0};
};

} // namespace orvane
