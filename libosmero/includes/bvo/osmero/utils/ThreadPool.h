#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QObject>
#include <QObjectList>

#include <memory>

namespace bvo {
namespace osmero {

class Runnable;
class ThreadPoolPrivate;

// A bounded set of worker threads running Runnable tasks in arrival order.
// Idle workers expire after 30 s. Its waits serve no event of the calling
// thread but the calls posted to the objects they are given.
class OSMERO_EXPORT ThreadPool : public QObject
{
public:
    explicit ThreadPool(QObject* parent = nullptr);
    ~ThreadPool() override;

    // Runs `task` on a free worker or queues it; the first task always gets
    // a worker, whatever the maximum.
    void start(Runnable* task);
    void setMaxThreadCount(int count);
    int maxThreadCount() const;
    int activeThreadCount() const;
    // Drops the tasks that have not begun; running tasks are not touched.
    void clear();
    // Takes `task` out of the queue when it has not begun: it never runs
    // and is the caller's again. False when it runs, has run or was never
    // started here.
    bool tryTake(Runnable* task);
    // Waits until nothing is queued or running, then joins every worker.
    // Meanwhile it delivers the calls posted to `answering` (objects of the
    // calling thread whose answers the tasks may wait for), and no other
    // event. With `msecs` other than -1 it gives up after that time, false,
    // and leaves the busy workers running. Call it from a thread that is
    // not one of the pool's workers.
    bool waitForDone(int msecs = -1, const QObjectList& answering = QObjectList());

private:
    std::unique_ptr<ThreadPoolPrivate> d;
};

} // namespace osmero
} // namespace bvo
