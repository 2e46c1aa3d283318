/*
 * Builds a reply that has already failed and finished when the constructor returns, holds no body,
 * and announces its end once the event loop runs.
 */
#include "net/RefusedNetworkReply.h"

namespace bvo {
namespace osmero {

RefusedNetworkReply::RefusedNetworkReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                                         const QString& reason, QObject* parent,
                                         NetworkError error)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    open(QIODevice::ReadOnly);
    setError(error, reason);
    setFinished(true);
    // Queued: the caller connects to the reply after it is created.
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            emit errorOccurred(error);
            emit finished();
        },
        Qt::QueuedConnection);
}

// Nothing is under way to cancel, and the queued signals still come after a call.
void RefusedNetworkReply::abort() {}

qint64 RefusedNetworkReply::bytesAvailable() const
{
    return 0;
}

qint64 RefusedNetworkReply::readData(char*, qint64)
{
    return -1;
}

} // namespace osmero
} // namespace bvo
