#pragma once

#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroExport.h>

#include <QAuthenticator>
#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace bvo {
namespace osmero {

class NetworkRequestsMonitoring;

// The engine's HTTP client. Every request gets the engine's defaults, is
// logged, watched for stalls and (GET and POST) reported to the monitor. One
// client per thread (forThread); use it only on the thread that created it.
// The blocking calls run a nested event loop (user input excluded): the
// caller's objects must tolerate re-entry meanwhile.
class OSMERO_EXPORT NetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    // Result of every blocking call.
    struct HttpData
    {
        bool failed = false;       // the reply ended with a network or HTTP error
        quint16 httpStatus = 200;  // 0 when the server never answered
        QByteArray content;
        bool decoded = false;
        // Why it failed: Qt's code and failureReason().
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;

        // Size (when both are non-zero) and CRC-32 of the content.
        bool check(quint32 crc32, quint64 size) const;
        // Decodes the content in place; an empty method is no encoding.
        bool uncompress(const QByteArray& method);
        // Why it failed, as the values of an engine error.
        OsmeroError::Values cause() const;
    };

    // Request attribute: the caller falls back on its own when this request
    // fails, so its failure is not a failed request of the run.
    static const QNetworkRequest::Attribute FallbackAttribute = QNetworkRequest::User;

    explicit NetworkAccessManager(NetworkRequestsMonitoring* monitor, QObject* parent = nullptr);

    // The one rule for every URL that the engine fetches or follows: http or
    // https with a host. Anything else (file:, ftp:, data:, qrc:...) is
    // refused before any request is made.
    static bool isWebUrl(const QUrl& url);
    // isWebUrl for a redirect target, with a log line when it is refused.
    static bool isRedirectAllowed(const QUrl& from, const QUrl& target);
    // `url` as a log line may show it: without its password.
    static QString loggableUrl(const QUrl& url);
    // The same, followed by the URL that redirected there when there is one:
    // "url (redirected from from)".
    static QString loggableUrl(const QUrl& url, const QUrl& redirectedFrom);
    // The reply's error string, whose URL Qt writes out whole, the same way.
    static QString loggableError(const QNetworkReply* reply);
    // Why a failed reply failed, for a user: the server's answer for an HTTP
    // error ("server replied 404 Not Found"), else loggableError, followed
    // for a refused certificate by what was wrong with it.
    static QString failureReason(const QNetworkReply* reply);
    // The same, preceded by where it failed when a redirect from
    // `redirectedFrom` (empty: none) led there: "redirected to URL: ...";
    // the caller names the URL it asked for.
    static QString failureReason(const QNetworkReply* reply, const QUrl& redirectedFrom);

    // A request that gets no answer at all for this long fails.
    static const int kDefaultAnswerTimeoutMs = 60000;

    // Time-outs of the requests created afterwards: a request without any
    // answer after `answerMs` fails, and a started transfer is checked for a
    // stall every `stallMs` (NetworkReplyWatcher).
    void setTimeouts(int answerMs, int stallMs);
    void setAnswerTimeout(int answerMs);

    // Aborts `reply` with `error` and `reason` in place of Qt's "Operation
    // canceled": failureReason, loggableError and the error the client
    // reports then say why it was aborted.
    static void abortReply(QNetworkReply* reply, QNetworkReply::NetworkError error, const QString& reason);
    // The reply's error, or the one abortReply gave it; a 401 that asks
    // for the proxy's credentials (Proxy-Authenticate), or that came
    // through a proxy given credentials (tinyproxy refuses them so), is the
    // proxy's.
    static QNetworkReply::NetworkError errorOf(const QNetworkReply* reply);
    // Forgets `reply`, one of this client's: deleted later, and when still
    // running, stopped at once whatever is left of its body (its connection
    // freed) and reported to the monitor as ended with `error`. Unlike
    // abortReply, it never sets the reply's error: Qt warns when an error it
    // already has on its way (an answer received whole with an error status)
    // comes after another.
    void dropReply(QNetworkReply* reply, QNetworkReply::NetworkError error);

    // The calling thread's client reporting to `monitor`, created on first
    // use and deleted when the thread ends. A client bound to another monitor
    // (an earlier engine) is replaced.
    static NetworkAccessManager* forThread(NetworkRequestsMonitoring* monitor);

    NetworkRequestsMonitoring* monitor() const;
    // Tells the monitor that `reply`'s transfer ended with `error`: every
    // finished GET or POST, and an answer a reader refused after it ended
    // well as far as HTTP goes.
    void reportEnd(const QNetworkReply* reply, QNetworkReply::NetworkError error);

    // Blocking GET following at most six http/https redirects; a relative
    // Location is resolved against the request URL. One more redirect fails
    // (TooManyRedirectsError, "Too many redirects"), and a failure after a
    // redirect names where it led ("redirected to URL: ..."): the caller
    // names the URL asked for.
    HttpData getContent(const QUrl& url, const QMap<QString, QVariant>& headers = {});
    HttpData getContent(const QUrl& url, const QMap<QString, QVariant>& headers, int depth);
    // The same for a prepared request (attributes and headers kept across
    // redirects).
    HttpData getContent(const QNetworkRequest& request, int depth = 0);
    // Blocking POST; redirects are not followed.
    HttpData getContentByPost(const QUrl& url, const QByteArray& body, const QMap<QString, QVariant>& headers = {});
    // Blocking HEAD: true when it ended without error.
    bool exists(const QUrl& url);
    // Blocking HEAD whose failure is classified as an OsmeroError type:
    // 35 proxy (a network-layer failure through a proxy included), 404 not
    // found, 37 other content or server (5xx) error, 1024 protocol error,
    // 36 otherwise (success included).
    int diagnostic(const QUrl& url);
    // The diagnostic's type for a reply that failed with `error`, sent
    // through a proxy when `proxied`.
    static int errorType(QNetworkReply::NetworkError error, bool proxied);
    // The proxy a request for `url` goes through, as "host:port"; empty
    // when it goes directly.
    QString proxyFor(const QUrl& url) const;

    // Downloads into a device. Every write is checked; success needs a 2xx
    // answer (redirects are not followed). The worker's finished(url, path,
    // success) goes to receiver/member. Always true.
    bool downloadIn(const QUrl& url, QIODevice* device, const QString& path, bool deleteDevice, bool blocking,
                    QObject* receiver, const char* member);
    // Into the file at `path` (missing directories created), replaced only
    // by the body of a whole 2xx transfer whose every write succeeded. False when the file
    // cannot be opened. Never blocks.
    bool downloadIn(const QUrl& url, const QString& path, QObject* receiver, const char* member);
    bool downloadIn(const QUrl& url, const QString& path);
    // Into `device`, opened read-write when it is not open (false when that
    // fails). Blocks until the end when there is no receiver.
    bool downloadIn(const QUrl& url, QIODevice* device, QObject* receiver, const char* member);
    bool downloadIn(const QUrl& url, QIODevice* device);

    // JSON-RPC over HTTP: POST of {"method", "id": "1", "params"} as
    // "text/json"; the answer's "result", or an invalid variant on any failure.
    QVariant jsonRPC(const QUrl& url, const QString& method, const QMap<QString, QVariant>& params);
    // The same request, unanswered; the caller owns the reply.
    QNetworkReply* jsonRPCAsync(const QUrl& url, const QString& method, const QMap<QString, QVariant>& params);
    // The result of a finished reply (its body is consumed).
    static QVariant jsonRPCResult(QNetworkReply* reply);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private slots:
    // The monitor stops every request: those of this client end now.
    void abortRequests();
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownloadFinished();
    void onDownloadError(QNetworkReply::NetworkError error);
    void onHttpMetaData();
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    // A 401: no server is given a password; through a proxy that was given
    // credentials, it is that proxy's refusal of them.
    void onAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);

private:
    HttpData processBlockingRequest(QNetworkReply* reply);
    // Whether a request for `url` goes through a proxy.
    bool proxiedFor(const QUrl& url) const;
    // The proxy a request for `url` goes through; NoProxy for none.
    QNetworkProxy proxyOf(const QUrl& url) const;

    // Guarded: an engine root may die before a client of another thread.
    QPointer<NetworkRequestsMonitoring> m_monitor;
    int m_answerTimeout;
    int m_stallTimeout;
    // The proxies ("host:port") the credentials provider gave credentials
    // for.
    QSet<QString> m_proxiesGivenCredentials;
};

} // namespace osmero
} // namespace bvo
