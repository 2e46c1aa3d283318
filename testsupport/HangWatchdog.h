#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the test process, saying what hung, when it is not disarmed (by its
// destruction) within its time. A wait without a way out holds the thread
// that would check it, and the suite after it, for good: the watchdog
// watches from a thread of its own.
class HangWatchdog
{
public:
    HangWatchdog(const QString& what, int msecs);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_disarmed;
    bool m_done = false;
    std::thread m_thread;
};
