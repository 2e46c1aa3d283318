#pragma once

#include <QScriptValue>

#include <ctime>

class QScriptContext;
class QScriptEngine;

namespace bvo {
namespace osmero {
namespace net {

// The standard proxy auto-configuration functions, as native script
// functions. A wrong argument count throws a script error.
class PacProxyFactoryFunctions
{
public:
    using Clock = std::time_t (*)();

    static QScriptValue isPlainHostName(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue dnsDomainIs(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue localHostOrDomainIs(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue isResolvable(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue isInNet(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue dnsResolve(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue myIpAddress(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue dnsDomainLevels(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue shExpMatch(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue weekdayRange(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue dateRange(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue timeRange(QScriptContext* context, QScriptEngine* engine);

    // Bounds included; a range whose min is above its max wraps around
    // (Friday to Monday, 22 h to 6 h). 64-bit so that a script's huge
    // numbers cannot overflow the scaled comparisons.
    static bool checkRange(qint64 value, qint64 min, qint64 max);

    // The clock of the three range functions; null restores std::time. For
    // tests.
    static void setClock(Clock clock);

private:
    static std::tm now(bool gmt);
};

} // namespace net
} // namespace osmero
} // namespace bvo
