#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

namespace bvo {
namespace osmero {

// Why a reply of NetworkAccessManager failed, told once for every reader.
// Qt keeps only the reply's own error: the reason an abort gave and the
// certificate errors that ended a handshake travel on the reply itself,
// and are read back here for the log, the user and the diagnostic.
// NetworkAccessManager's failure statics are this class's public face.
class ReplyFailure
{
public:
    // Keeps on `reply` the texts of the certificate errors Qt signals
    // before the handshake fails; none is ever ignored.
    static void keepCertificateErrors(QNetworkReply* reply);
    // NetworkAccessManager::abortReply: a reply that ended or failed
    // already is left as it is.
    static void abort(QNetworkReply* reply, QNetworkReply::NetworkError error, const QString& reason);
    // Marks `reply`, answered 401 through a proxy that was given
    // credentials: the proxy refused them (errorOf then says so).
    static void markProxyRefusal(QNetworkReply* reply);
    // NetworkAccessManager::errorOf, loggableError and failureReason.
    static QNetworkReply::NetworkError errorOf(const QNetworkReply* reply);
    static QString loggableError(const QNetworkReply* reply);
    static QString reason(const QNetworkReply* reply);
    static QString reason(const QNetworkReply* reply, const QUrl& redirectedFrom);
    // The diagnostic's OsmeroError type of `error`, sent through a proxy
    // when `proxied`.
    static int type(QNetworkReply::NetworkError error, bool proxied);
};

} // namespace osmero
} // namespace bvo
