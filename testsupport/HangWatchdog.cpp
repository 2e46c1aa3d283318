/*
 * A second thread sleeps on a condition variable until the destructor sets the flag or the time
 * runs out, and in the latter case aborts the process.
 */
#include "HangWatchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

HangWatchdog::HangWatchdog(const QString& what, int msecs)
{
    const QByteArray text = what.toLocal8Bit();
    m_thread = std::thread([this, text, msecs] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_disarmed.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return m_done; }))
            return;
        // Not through Qt's message handler: the hung thread may hold its lock.
        std::fprintf(stderr, "FAIL! %s did not end within %d ms: a wait without a way out\n", text.constData(),
                     msecs);
        std::fflush(stderr);
        std::abort();
    });
}

HangWatchdog::~HangWatchdog()
{
    {
        // Set under the mutex, so the change cannot slip in between the thread's check of the flag
        // and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_disarmed.notify_all();
    m_thread.join();
}
