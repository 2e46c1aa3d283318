#pragma once

#include <QThread>

namespace bvo {
namespace osmero {

class Runnable;
class ThreadPoolPrivate;

// One worker of a ThreadPool: runs its first task, then takes work from the
// pool's queue until it expires or the pool resets.
class ThreadPoolThread : public QThread
{
public:
    // `pool` is not owned: the pool owns its workers.
    ThreadPoolThread(ThreadPoolPrivate* pool, Runnable* firstTask);

    void setFirstTask(Runnable* task) { m_firstTask = task; }

protected:
    void run() override;

private:
    ThreadPoolPrivate* m_pool;
    Runnable* m_firstTask;
};

} // namespace osmero
} // namespace bvo
