#pragma once

#include <functional>

class QEventLoop;

namespace bvo {

// The wait of a lock that may be ended from this thread: the attempt is
// made again every `retryMs` while it says the lock is busy, and this
// thread's events (user input aside) are served in between, so that one of
// them may call cancel().
class LockWait
{
public:
    // `attempt` returns true once it is done (the lock taken, or failed for
    // good). False when cancel() ended the wait first.
    bool run(const std::function<bool()>& attempt, int retryMs);
    // Makes `attempt`, and while it says the lock is Busy, again as run()
    // does; Cancelled when cancel() ended the wait, Failed when another wait
    // runs already. For the Attempt of each kind of lock (Busy, Failed and
    // Cancelled among its values).
    template <typename Attempt>
    Attempt waitFor(const std::function<Attempt()>& attempt, int retryMs)
    {
        Attempt result = attempt();
        if (result != Attempt::Busy)
            return result;
        if (isRunning())
            return Attempt::Failed;
        const bool ended = run(
            [&] {
                result = attempt();
                return result != Attempt::Busy;
            },
            retryMs);
        return ended ? result : Attempt::Cancelled;
    }
    // Ends the run() under way on this thread; nothing otherwise.
    void cancel();
    bool isRunning() const { return m_loop != nullptr; }

private:
    QEventLoop* m_loop = nullptr; // the running wait's, on the stack
    bool m_cancelled = false;
};

} // namespace bvo
