#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace bvo {
namespace osmero {

// The reply to a request that is never sent: it fails with `error`
// (ProtocolUnknownError unless said otherwise) and `reason`, from the event
// loop, like any failed transfer, so callers need no separate path for it.
class RefusedNetworkReply : public QNetworkReply
{
    Q_OBJECT

public:
    RefusedNetworkReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const QString& reason,
                        QObject* parent, NetworkError error = ProtocolUnknownError);

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
};

} // namespace osmero
} // namespace bvo
