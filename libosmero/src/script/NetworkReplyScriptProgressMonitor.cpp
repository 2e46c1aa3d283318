/*
 * Passes a download's progress on to a script function, called in the function's own engine with
 * the global object as "this".
 */
#include "script/NetworkReplyScriptProgressMonitor.h"

#include <QScriptEngine>

namespace bvo {
namespace osmero {

NetworkReplyScriptProgressMonitor::NetworkReplyScriptProgressMonitor(const QScriptValue& function, QObject* parent)
    : QObject(parent), m_function(function)
{
}

void NetworkReplyScriptProgressMonitor::onDownloadProgress(qint64 current, qint64 total)
{
    if (!m_function.isFunction())
        return;
    QScriptEngine* engine = m_function.engine();
    // The quint32 cast keeps the low 32 bits: 4294967301 bytes arrive as 5.
    m_function.call(engine->globalObject(),
                    {QScriptValue(static_cast<uint>(static_cast<quint32>(current))),
                     QScriptValue(static_cast<uint>(static_cast<quint32>(total)))});
}

} // namespace osmero
} // namespace bvo
