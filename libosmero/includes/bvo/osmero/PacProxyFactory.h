#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QList>
#include <QNetworkProxy>
#include <QScriptEngine>
#include <QScriptValue>
#include <QString>
#include <QUrl>

namespace bvo {
namespace osmero {
namespace net {

// Evaluates a proxy auto-configuration script, whose FindProxyForURL(url,
// host) answers a text list of proxies, and turns its answer into proxies.
// The script is downloaded code: it sees only the language and the standard
// PAC functions, and every evaluation is stopped after a time limit. A
// factory and its engine belong to the thread that uses them, a QThread:
// an evaluation that runs long lets that thread's events run meanwhile, so
// the caller's objects must tolerate re-entry.
class OSMERO_EXPORT PacProxyFactory
{
public:
    // Installs the PAC functions as globals of `engine`.
    static void initScriptContext(QScriptEngine* engine);

    // Evaluates `script` into the engine (globals of earlier scripts stay).
    // False when it throws, does not parse or is stopped.
    bool setScript(QString script);

    // The script's proxies for `url`; empty when the script has no
    // FindProxyForURL, throws or is stopped.
    QList<QNetworkProxy> queryProxy(const QUrl& url);

    // Longest run of one evaluation, 5 s unless set.
    void setTimeLimit(int msecs);

private:
    QScriptValue m_findProxy;
    QScriptEngine m_engine;
    QString m_script;
    int m_timeLimitMs = 5000;
};

} // namespace net
} // namespace osmero
} // namespace bvo
