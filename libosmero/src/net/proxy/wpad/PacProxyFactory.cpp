#include <bvo/osmero/PacProxyFactory.h>

#include "net/proxy/wpad/PacProxyFactoryFunctions.h"
#include "net/proxy/wpad/PacScriptWatchdog.h"

#include <vornik/Logger.h>

#include <QScriptContext>
#include <QStringList>

namespace bvo {
namespace osmero {
namespace net {

namespace {

// The message with the exception and its line, then the backtrace. One
// arg() call, so that a "%2" in the script's own text stays as it is.
QString errorReport(const QScriptEngine& engine, const QString& message)
{
    QString report = message.arg(engine.uncaughtException().toString(),
                                 QString::number(engine.uncaughtExceptionLineNumber()));
    report += QLatin1Char('\n');
    const QStringList backtrace = engine.uncaughtExceptionBacktrace();
    for (int i = 0; i < backtrace.size(); ++i)
        report += QString(2 * i, QLatin1Char(' ')) + backtrace.at(i);
    return report;
}

void logStopped(int timeLimitMs)
{
    BV_LOG(5, QStringLiteral("Pac Script stopped after %1 ms").arg(timeLimitMs));
}

// One part of the answer: "DIRECT", or a type word, a blank and host:port.
// A part without a host gives no proxy.
QList<QNetworkProxy> parseAnswer(const QString& answer)
{
    QList<QNetworkProxy> proxies;
    const QStringList parts = answer.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& rawPart : parts) {
        const QString part = rawPart.simplified();
        if (part.startsWith(QLatin1String("DIRECT"))) {
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
            break;
        }
        const int blank = part.indexOf(QLatin1Char(' '));
        const int colon = part.indexOf(QLatin1Char(':'));
        const QString typeWord = blank < 0 ? part : part.left(blank);
        const int hostStart = blank + 1;
        const QString host = colon < hostStart ? part.mid(hostStart) : part.mid(hostStart, colon - hostStart);
        quint16 port = 0;
        if (colon >= 0) {
            bool ok = false;
            port = part.mid(colon + 1).toUShort(&ok, 10);
            if (!ok)
                port = 0;
        }
        if (host.isEmpty())
            continue;
        const QNetworkProxy::ProxyType type = typeWord == QLatin1String("SOCKS") ? QNetworkProxy::Socks5Proxy
                                                                                 : QNetworkProxy::HttpProxy;
        proxies.append(QNetworkProxy(type, host, port));
    }
    return proxies;
}

} // namespace

void PacProxyFactory::initScriptContext(QScriptEngine* engine)
{
    using F = PacProxyFactoryFunctions;
    const struct
    {
        const char* name;
        QScriptEngine::FunctionSignature function;
    } functions[] = {
        {"isPlainHostName", &F::isPlainHostName}, {"dnsDomainIs", &F::dnsDomainIs},
        {"localHostOrDomainIs", &F::localHostOrDomainIs}, {"isResolvable", &F::isResolvable},
        {"isInNet", &F::isInNet}, {"dnsResolve", &F::dnsResolve},
        {"myIpAddress", &F::myIpAddress}, {"dnsDomainLevels", &F::dnsDomainLevels},
        {"shExpMatch", &F::shExpMatch}, {"weekdayRange", &F::weekdayRange},
        {"dateRange", &F::dateRange}, {"timeRange", &F::timeRange},
    };
    QScriptValue global = engine->globalObject();
    for (const auto& entry : functions)
        global.setProperty(QString::fromLatin1(entry.name), engine->newFunction(entry.function));
}

bool PacProxyFactory::setScript(QString script)
{
    if (!m_script.isNull())
        m_script = QString();
    if (!m_engine.globalObject().property(QStringLiteral("isPlainHostName")).isValid())
        initScriptContext(&m_engine);

    bool stopped = false;
    {
        PacScriptWatchdog watchdog(&m_engine, m_timeLimitMs);
        m_engine.evaluate(script, QString(), 1);
        stopped = watchdog.hasStopped();
    }
    m_findProxy = m_engine.globalObject().property(QStringLiteral("FindProxyForURL"));

    if (stopped) {
        logStopped(m_timeLimitMs);
        return false;
    }
    if (m_engine.hasUncaughtException()) {
        BV_LOG(5, errorReport(m_engine, QStringLiteral("Pac Script initialization error %1 at line %2")));
        m_engine.clearExceptions();
        return false;
    }
    m_script = script;
    return true;
}

QList<QNetworkProxy> PacProxyFactory::queryProxy(const QUrl& url)
{
    if (!m_findProxy.isFunction()) {
        BV_LOG(5, QStringLiteral("Pac file badly initialized"));
        return {};
    }
    const QUrl stripped(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));

    // The call runs as an evaluation, in a scope of its own that the script
    // cannot see: only an evaluation can be stopped by the watchdog. The
    // comma expression calls the function without a this object.
    QScriptContext* context = m_engine.pushContext();
    QScriptValue scope = context->activationObject();
    scope.setProperty(QStringLiteral("findProxy"), m_findProxy);
    scope.setProperty(QStringLiteral("url"), stripped.toString());
    scope.setProperty(QStringLiteral("host"), stripped.host());
    QScriptValue result;
    bool stopped = false;
    {
        PacScriptWatchdog watchdog(&m_engine, m_timeLimitMs);
        result = m_engine.evaluate(QStringLiteral("(0, findProxy)(url, host)"));
        stopped = watchdog.hasStopped();
    }
    m_engine.popContext();

    if (stopped) {
        logStopped(m_timeLimitMs);
        return {};
    }
    if (m_engine.hasUncaughtException()) {
        BV_LOG(5, errorReport(m_engine, QStringLiteral("Pac Script execution error %1 at line %2")));
        m_engine.clearExceptions();
        return {};
    }
    const QString answer = result.toString().simplified();
    BV_LOG(0, QStringLiteral("Url %1 match rules %2").arg(url.toString(QUrl::RemovePassword), answer));
    return parseAnswer(answer);
}

void PacProxyFactory::setTimeLimit(int msecs)
{
    m_timeLimitMs = msecs;
}

} // namespace net
} // namespace osmero
} // namespace bvo
