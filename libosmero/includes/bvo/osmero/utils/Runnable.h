#pragma once

#include <bvo/osmero/OsmeroExport.h>

namespace bvo {
namespace osmero {

class ThreadPool;
class ThreadPoolPrivate;
class ThreadPoolThread;

// A task for the engine's ThreadPool. The pool deletes a task once it has
// run (or was cleared from the queue), unless the task set `ref` to -1, in
// which case the task stays its creator's.
class OSMERO_EXPORT Runnable
{
public:
    Runnable() = default;
    virtual ~Runnable() = default;
    Runnable(const Runnable&) = delete;
    Runnable& operator=(const Runnable&) = delete;

    virtual void run() = 0;

protected:
    // The pool's reference count; -1: the pool never deletes this task.
    int ref = 0;

private:
    friend class ThreadPoolPrivate;
    friend class ThreadPoolThread;
};

} // namespace osmero
} // namespace bvo
