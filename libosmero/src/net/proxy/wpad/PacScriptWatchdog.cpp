#include "net/proxy/wpad/PacScriptWatchdog.h"

#include <QScriptEngine>

namespace bvo {
namespace osmero {
namespace net {

namespace {
// How often a running script lets the event loop (and so the timer) run.
const int eventsIntervalMs = 50;
}

PacScriptWatchdog::PacScriptWatchdog(QScriptEngine* engine, int timeLimitMs)
    : m_engine(engine), m_previousInterval(engine->processEventsInterval())
{
    m_engine->setProcessEventsInterval(qBound(1, timeLimitMs, eventsIntervalMs));
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() {
        m_stopped = true;
        m_engine->abortEvaluation();
    });
    m_timer.start(timeLimitMs);
}

PacScriptWatchdog::~PacScriptWatchdog()
{
    m_timer.stop();
    m_engine->setProcessEventsInterval(m_previousInterval);
}

bool PacScriptWatchdog::hasStopped() const
{
    return m_stopped;
}

} // namespace net
} // namespace osmero
} // namespace bvo
