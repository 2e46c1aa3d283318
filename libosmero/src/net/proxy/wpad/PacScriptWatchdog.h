#pragma once

#include <QTimer>

class QScriptEngine;

namespace bvo {
namespace osmero {
namespace net {

// Stops the one evaluation that runs while it lives once that evaluation
// exceeds its time limit. A long evaluation hands control to the thread's
// event loop at short intervals, so the timer fires inside it, on the
// engine's own thread (the engine cannot be aborted from another thread).
class PacScriptWatchdog
{
public:
    PacScriptWatchdog(QScriptEngine* engine, int timeLimitMs);
    ~PacScriptWatchdog();
    PacScriptWatchdog(const PacScriptWatchdog&) = delete;
    PacScriptWatchdog& operator=(const PacScriptWatchdog&) = delete;

    // True when the evaluation was stopped.
    bool hasStopped() const;

private:
    QScriptEngine* m_engine; // not owned
    int m_previousInterval;
    QTimer m_timer;
    bool m_stopped = false;
};

} // namespace net
} // namespace osmero
} // namespace bvo
