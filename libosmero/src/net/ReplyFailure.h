#pragma once

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <functional>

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
    // Asks the HTTP proxy of an https `reply` that fails before any answer
    // why it opened no tunnel: a 401 or 407 to CONNECT is its refusal of
    // the user name and password (errorOf then says so), which Qt reports
    // as it does a proxy that is down. `proxyOf` gives the reply's proxy.
    static void askProxyWhenTunnelFails(QNetworkReply* reply, const std::function<QNetworkProxy(const QUrl&)>& proxyOf);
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
