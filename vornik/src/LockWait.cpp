#include "LockWait.h"

#include <QEventLoop>
#include <QTimer>

namespace bvo {

bool LockWait::run(const std::function<bool()>& attempt, int retryMs)
{
    if (m_loop) // one wait at a time
        return false;
    QEventLoop loop;
    QTimer retry;
    retry.setInterval(retryMs);
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        // A cancelled wait takes nothing, even in the events served before
        // the loop ends.
        if (!m_cancelled && attempt())
            loop.quit();
    });
    m_loop = &loop;
    m_cancelled = false;
    retry.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_loop = nullptr;
    const bool cancelled = m_cancelled;
    m_cancelled = false;
    return !cancelled;
}

void LockWait::cancel()
{
    if (!m_loop)
        return;
    m_cancelled = true;
    m_loop->quit();
}

} // namespace bvo
