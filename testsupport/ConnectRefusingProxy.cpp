/*
 * Hands the refusal status to the proxy script as its --refusal argument and turns the records
 * read back into typed Connect values, in the order records() gives them.
 */
#include "ConnectRefusingProxy.h"

ConnectRefusingProxy::ConnectRefusingProxy(int refusal)
    : LoopbackSink(QStringLiteral("connect_proxy.py"), {QStringLiteral("--refusal"), QString::number(refusal)})
{
}

QList<ConnectRefusingProxy::Connect> ConnectRefusingProxy::connects() const
{
    QList<Connect> result;
    for (const QVariantMap& record : records())
        result.append(Connect{record.value(QStringLiteral("target")).toString(),
                              record.value(QStringLiteral("credentials")).toBool(),
                              record.value(QStringLiteral("status")).toInt()});
    return result;
}
