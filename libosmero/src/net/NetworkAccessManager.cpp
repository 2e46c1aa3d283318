/*
 * A per-thread HTTP client on top of QNetworkAccessManager, with blocking, asynchronous, download
 * and JSON-RPC calls. Whatever the call, its request passes through createRequest(), which refuses
 * or sends it, connects the reports to the monitor and sets the time-outs. The blocking calls wait
 * in a nested event loop and turn the reply into an HttpData; getContent() repeats this for each
 * redirect. Error codes and reasons for callers and the monitor are read through ReplyFailure,
 * which also takes marks such as a proxy's refusal of its credentials.
 */
#include <bvo/osmero/NetworkAccessManager.h>

#include "net/FileDownloadWorker.h"
#include "net/NetworkReplyWatcher.h"
#include "net/RefusedNetworkReply.h"
#include "net/ReplyFailure.h"
#include "utils/OwnerThread.h"

#include <bvo/osmero/DynamicNetworkProxyCredentialsProviderFactory.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/OsmeroError.h>
#include <vornik/Filesystem.h>
#include <vornik/HashCrc32.h>
#include <vornik/Json.h>
#include <vornik/Logger.h>
#include <vornik/Snappy.h>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QThreadStorage>

namespace bvo {
namespace osmero {

namespace {

// Indexed by QNetworkAccessManager::Operation, whose values run from 0 (unknown) to 6 (custom), so
// the order must not change.
const char* const networkOperationStr[] = {"UNKNOWN", "HEAD", "GET", "PUT", "POST", "DELETE", "<CUSTOM>"};

QString operationName(QNetworkAccessManager::Operation op)
{
    const int index = int(op);
    if (index < 0 || index > 6)
        return QString::fromLatin1(networkOperationStr[0]);
    return QString::fromLatin1(networkOperationStr[index]);
}

// Owns a thread's client; the thread storage deletes it when the thread ends.
struct ThreadClient
{
    ~ThreadClient() { delete manager; }
    NetworkAccessManager* manager = nullptr;
};

// One client for each thread, as a QNetworkAccessManager must be used from the thread it lives in.
QThreadStorage<ThreadClient*> g_nmStorage;

// Compared with a depth that is 0 at the first request: depths 0 to 5 each follow a redirect, six
// in all, and the seventh is refused.
const int kMaxRedirectDepth = 5;

// A proxy as the engine names it: "host:port".
QString proxyName(const QNetworkProxy& proxy)
{
    return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
}

} // namespace

// The cheap comparison comes first, so a wrong length is refused without computing a checksum. A
// size of 0 leaves the checksum alone to decide.
bool NetworkAccessManager::HttpData::check(quint32 crc32, quint64 size) const
{
    if (crc32 != 0 && size != 0 && quint64(content.size()) != size)
        return false;
    return bvo::HashCrc32::crc(content) == crc32;
}

OsmeroError::Values NetworkAccessManager::HttpData::cause() const
{
    return {{OsmeroError::CauseValue, errorString}, {OsmeroError::NetworkErrorValue, int(error)}};
}

// The content is replaced once the whole body was decompressed, so a failure leaves it as it came.
// An empty method has nothing to undo and succeeds; a method other than snappy fails, unless the
// content is already decoded.
bool NetworkAccessManager::HttpData::uncompress(const QByteArray& method)
{
    if (decoded || method.isEmpty())
        return true;
    if (method != "snappy")
        return false;
    QByteArray plain;
    if (!snappy::uncompress(content, plain))
        return false;
    content = plain;
    return true;
}

NetworkAccessManager::NetworkAccessManager(NetworkRequestsMonitoring* monitor, QObject* parent)
    : QNetworkAccessManager(parent),
      m_monitor(monitor),
      m_answerTimeout(kDefaultAnswerTimeoutMs),
      m_stallTimeout(NetworkReplyWatcher::kDefaultPeriodMs)
{
    // Qt must know this type by name to carry it in a queued call, as a report to a monitor on
    // another thread is. The static makes the registration run once.
    static const int registered = qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    Q_UNUSED(registered);
    connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &NetworkAccessManager::onProxyAuthenticationRequired);
    connect(this, &QNetworkAccessManager::authenticationRequired, this,
            &NetworkAccessManager::onAuthenticationRequired);
    // Queued for a client of another thread than the monitor's: each client
    // aborts its own replies on its own thread.
    if (monitor)
        connect(monitor, &NetworkRequestsMonitoring::requestsStopping, this, &NetworkAccessManager::abortRequests);
}

// The scheme is not enough: a URL without a host is refused as well. createRequest() and
// isRedirectAllowed() both rely on this test.
bool NetworkAccessManager::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The user name stays visible. The password is replaced in a copy, so the URL used for the request
// is untouched.
QString NetworkAccessManager::loggableUrl(const QUrl& url)
{
    if (url.password().isEmpty())
        return url.toString();
    QUrl shown(url);
    shown.setPassword(QStringLiteral("***"));
    return shown.toString();
}

QString NetworkAccessManager::loggableUrl(const QUrl& url, const QUrl& redirectedFrom)
{
    if (redirectedFrom.isEmpty())
        return loggableUrl(url);
    return QStringLiteral("%1 (redirected from %2)").arg(loggableUrl(url), loggableUrl(redirectedFrom));
}

void NetworkAccessManager::abortReply(QNetworkReply* reply, QNetworkReply::NetworkError error, const QString& reason)
{
    ReplyFailure::abort(reply, error, reason);
}

QNetworkReply::NetworkError NetworkAccessManager::errorOf(const QNetworkReply* reply)
{
    return ReplyFailure::errorOf(reply);
}

// Takes the reply over for deletion: the caller must not use it afterwards. A finished GET or POST
// had its end reported by onDownloadFinished(), so a report is made here just for a reply still
// running.
void NetworkAccessManager::dropReply(QNetworkReply* reply, QNetworkReply::NetworkError error)
{
    if (!reply->isFinished()) {
        // Its end is this one: what Qt may still deliver of it (its error,
        // its finished) before it is deleted is not reported.
        disconnect(reply, nullptr, this, nullptr);
        BV_LOG(3, QStringLiteral("Request %1 %2 dropped (status : %3)")
                      .arg(operationName(reply->operation()), loggableUrl(reply->url()))
                      .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        reportEnd(reply, error);
    }
    // Deleting a running reply stops its transfer and closes its
    // connection; nothing is left to read it.
    reply->deleteLater();
}

QString NetworkAccessManager::loggableError(const QNetworkReply* reply)
{
    return ReplyFailure::loggableError(reply);
}

QString NetworkAccessManager::failureReason(const QNetworkReply* reply)
{
    return ReplyFailure::reason(reply);
}

QString NetworkAccessManager::failureReason(const QNetworkReply* reply, const QUrl& redirectedFrom)
{
    return ReplyFailure::reason(reply, redirectedFrom);
}

// Expects a target already resolved: a relative location such as /b has no scheme and would be
// refused.
bool NetworkAccessManager::isRedirectAllowed(const QUrl& from, const QUrl& target)
{
    if (isWebUrl(target))
        return true;
    BV_LOG(5, QStringLiteral("Redirect from %1 to %2 refused: only http and https redirects are followed")
                  .arg(loggableUrl(from), loggableUrl(target)));
    return false;
}

// createRequest() copies both values into the watcher of each new reply, so requests already
// running keep theirs.
void NetworkAccessManager::setTimeouts(int answerMs, int stallMs)
{
    m_answerTimeout = answerMs;
    m_stallTimeout = stallMs;
}

void NetworkAccessManager::setAnswerTimeout(int answerMs)
{
    m_answerTimeout = answerMs;
}

// Finds the replies as direct children of this manager, so no list of running requests has to be
// kept; a reply given another parent would be missed.
void NetworkAccessManager::abortRequests()
{
    const QList<QNetworkReply*> replies = findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies)
        abortReply(reply, QNetworkReply::OperationCanceledError, QStringLiteral("the run was stopped"));
}

// The thread storage owns the client, so callers must not delete it. Asking with another monitor
// replaces it, and a pointer kept from before goes stale once the event loop runs.
NetworkAccessManager* NetworkAccessManager::forThread(NetworkRequestsMonitoring* monitor)
{
    if (!g_nmStorage.hasLocalData())
        g_nmStorage.setLocalData(new ThreadClient);
    ThreadClient* client = g_nmStorage.localData();
    if (client->manager && client->manager->monitor() != monitor) {
        // Replies of the old client may still be on the stack: let them unwind.
        client->manager->deleteLater();
        // Cleared so that ThreadClient does not delete the old client a second time, and so that a
        // new one is made below.
        client->manager = nullptr;
    }
    if (!client->manager)
        client->manager = new NetworkAccessManager(monitor);
    return client->manager;
}

NetworkRequestsMonitoring* NetworkAccessManager::monitor() const
{
    return m_monitor.data();
}

// Qt calls this virtual function for get(), post() and head(), so the checks here apply without
// the callers' help. A refused request still gets a reply, which passes through the same
// connections and watcher as one that was sent; callers can therefore handle a refusal like a
// failed transfer.
QNetworkReply* NetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    QNetworkRequest copy(request);
    if (!copy.hasRawHeader("User-Agent"))
        copy.setRawHeader("User-Agent", "Fendrel/1.0");
    copy.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);

    QNetworkReply* reply = nullptr;
    // Tested before the URL, so that once the run is stopped a new request ends as cancelled,
    // whatever it asks for.
    if (m_monitor && m_monitor->requestsStopped()) {
        BV_LOG(3, QStringLiteral("Request %1 %2 not sent: the run was stopped")
                      .arg(operationName(op), loggableUrl(copy.url())));
        reply = new RefusedNetworkReply(op, copy, QStringLiteral("the run was stopped"), this,
                                        QNetworkReply::OperationCanceledError);
    } else if (isWebUrl(copy.url())) {
        reply = QNetworkAccessManager::createRequest(op, copy, outgoingData);
    } else {
        const QString reason =
            QStringLiteral("Only http and https URLs are fetched: %1").arg(loggableUrl(copy.url()));
        BV_LOG(5, QStringLiteral("Request %1 refused. %2").arg(operationName(op), reason));
        reply = new RefusedNetworkReply(op, copy, reason, this);
    }
    if (!reply)
        return nullptr;

    BV_LOG(3, QStringLiteral("Starting request %1 %2").arg(operationName(op), loggableUrl(reply->url())));

    // Never ignored: a certificate the system does not trust ends the request.
    ReplyFailure::keepCertificateErrors(reply);
    ReplyFailure::askProxyWhenTunnelFails(reply, [this](const QUrl& url) { return proxyOf(url); });

    // HEAD is left out, so exists() and diagnostic() probe a URL without a report to the monitor.
    if (op == GetOperation || op == PostOperation) {
        connect(reply, &QNetworkReply::finished, this, &NetworkAccessManager::onDownloadFinished);
        connect(reply, &QNetworkReply::errorOccurred, this,
                &NetworkAccessManager::onDownloadError);
        connect(reply, &QNetworkReply::metaDataChanged, this, &NetworkAccessManager::onHttpMetaData);
        if (op == GetOperation) {
            connect(reply, &QNetworkReply::downloadProgress, this, &NetworkAccessManager::onDownloadProgress);
            if (m_monitor)
                QMetaObject::invokeMethod(m_monitor.data(), "update", Qt::AutoConnection, Q_ARG(QUrl, reply->url()),
                                          Q_ARG(qint64, 0), Q_ARG(qint64, 0));
        }
    }
    auto* watcher = new NetworkReplyWatcher(reply);
    watcher->setAnswerTimeout(m_answerTimeout);
    watcher->setTimeout(m_stallTimeout);
    return reply;
}

// The URL is copied out of the reply because the lambda may run on the monitor's thread, where the
// reply must not be touched.
void NetworkAccessManager::onDownloadProgress(qint64 received, qint64 total)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || !m_monitor)
        return;
    // The most frequent report: no look-up of the slot by name.
    NetworkRequestsMonitoring* monitor = m_monitor.data();
    const QUrl url = reply->url();
    OwnerThread::run(monitor, OwnerThread::DontWait,
                     [monitor, url, received, total] { monitor->update(url, received, total); });
}

// A failed reply is reported here and again by onDownloadFinished(), which adds the HTTP status;
// here the status is given as 0.
void NetworkAccessManager::onDownloadError(QNetworkReply::NetworkError code)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || !m_monitor)
        return;
    // When the signal carries the reply's own error, errorOf() may put a more exact one in its
    // place; a differing code is passed on as it is.
    const QNetworkReply::NetworkError error = reply->error() == code ? errorOf(reply) : code;
    const bool handled = reply->request().attribute(FallbackAttribute).toBool();
    // The slot is found by name and argument types at run time: after a change to the parameters
    // of update() this still compiles, and the call fails.
    QMetaObject::invokeMethod(m_monitor.data(), "update", Qt::AutoConnection, Q_ARG(QUrl, reply->url()),
                              Q_ARG(qint64, 0), Q_ARG(qint64, 0), Q_ARG(bool, true),
                              Q_ARG(QNetworkReply::NetworkError, error), Q_ARG(int, 0), Q_ARG(bool, handled));
}

void NetworkAccessManager::onDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString op = operationName(reply->operation());
    const QString url = loggableUrl(reply->url());
    if (reply->error() != QNetworkReply::NoError)
        BV_LOG(5, QStringLiteral("Request %1 %2 Failed (status : %3; %4)").arg(op, url).arg(status).arg(loggableError(reply)));
    else
        BV_LOG(3, QStringLiteral("Request %1 %2 Finished (status : %3)").arg(op, url).arg(status));
    reportEnd(reply, errorOf(reply));
}

// Shared by the normal end and by dropReply(), which disconnects the reply first so that its end
// is not reported twice. The status is 0 when no HTTP answer came.
void NetworkAccessManager::reportEnd(const QNetworkReply* reply, QNetworkReply::NetworkError error)
{
    if (!m_monitor)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool handled = reply->request().attribute(FallbackAttribute).toBool();
    QMetaObject::invokeMethod(m_monitor.data(), "update", Qt::AutoConnection, Q_ARG(QUrl, reply->url()),
                              Q_ARG(qint64, 0), Q_ARG(qint64, 0), Q_ARG(bool, true),
                              Q_ARG(QNetworkReply::NetworkError, error), Q_ARG(int, status),
                              Q_ARG(bool, handled));
}

void NetworkAccessManager::onHttpMetaData() {}

// Other events are handled during the wait, so slots of the caller may run before this returns.
// The reply is deleted later and not at once: getContent() and diagnostic() still read it after
// this call, before control is back in the event loop. A null reply gives a default HttpData.
NetworkAccessManager::HttpData NetworkAccessManager::processBlockingRequest(QNetworkReply* reply)
{
    HttpData data;
    if (!reply)
        return data;
    // A reply that has finished does not signal it again, and the loop would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    reply->deleteLater();
    data.httpStatus = quint16(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    // Qt treats an HTTP status such as 404 as an error too; a body that came with it is still read
    // below if the reply is open.
    data.failed = reply->error() != QNetworkReply::NoError;
    if (data.failed) {
        data.error = errorOf(reply);
        data.errorString = failureReason(reply);
    }
    // An aborted reply is closed: reading it would only make Qt warn.
    if (reply->isOpen())
        data.content = reply->readAll();
    data.decoded = false;
    return data;
}

NetworkAccessManager::HttpData NetworkAccessManager::getContent(const QUrl& url, const QMap<QString, QVariant>& headers)
{
    return getContent(url, headers, 0);
}

NetworkAccessManager::HttpData NetworkAccessManager::getContent(const QUrl& url, const QMap<QString, QVariant>& headers,
                                                                int depth)
{
    QNetworkRequest request(url);
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toByteArray());
    return getContent(request, depth);
}

// Follows redirects itself, with one blocking request a turn. A relative location is resolved
// against the URL just asked: from /a/b, the location c leads to /a/c.
NetworkAccessManager::HttpData NetworkAccessManager::getContent(const QNetworkRequest& first, int depth)
{
    QNetworkRequest request(first);
    QUrl redirectedFrom; // the URL that sent the request where it goes now
    for (;; ++depth) {
        QNetworkReply* reply = get(request);
        HttpData data = processBlockingRequest(reply);
        // Replaces the reason already set, to name the URL that redirected here as well.
        if (data.failed)
            data.errorString = failureReason(reply, redirectedFrom);
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (location.isEmpty())
            return data;
        // A redirect not followed fails: its answer is never the document.
        const auto refused = [&data](QNetworkReply::NetworkError error, const QString& reason) {
            // Keeps the HTTP status of the redirect but drops its body, so a caller that overlooks
            // the failure finds no content.
            data = HttpData{true, data.httpStatus, QByteArray(), false, error, reason};
            return data;
        };
        // The caller names the URL it asked for: the reasons name only
        // where it led.
        if (depth > kMaxRedirectDepth) {
            BV_LOG(5, QStringLiteral("Too many redirects for %1").arg(loggableUrl(first.url())));
            return refused(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
        }
        // Location may be relative.
        const QUrl target = request.url().resolved(location);
        if (!isRedirectAllowed(request.url(), target))
            return refused(QNetworkReply::ProtocolUnknownError,
                           QStringLiteral("redirected to %1, which is refused: only http and https are followed")
                               .arg(loggableUrl(target)));
        // The last step alone is kept: when A leads to B and B to C, a failure at C names B.
        redirectedFrom = request.url();
        request.setUrl(target);
    }
}

// Makes a single exchange: unlike getContent() it does not look at a redirect target, so the
// caller has to judge httpStatus.
NetworkAccessManager::HttpData NetworkAccessManager::getContentByPost(const QUrl& url, const QByteArray& body,
                                                                      const QMap<QString, QVariant>& headers)
{
    QNetworkRequest request(url);
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toByteArray());
    return processBlockingRequest(post(request, body));
}

// False covers every failure: a time-out or a refused connection as well as a 404.
bool NetworkAccessManager::exists(const QUrl& url)
{
    return !processBlockingRequest(head(QNetworkRequest(url))).failed;
}

// Waits for a HEAD request and classes its error, which can still be read because the reply's
// deletion is deferred. The class also depends on whether a proxy serves this URL.
int NetworkAccessManager::diagnostic(const QUrl& url)
{
    BV_LOG(3, QStringLiteral("Running network diagnostic for %1").arg(loggableUrl(url)));
    QNetworkReply* reply = head(QNetworkRequest(url));
    processBlockingRequest(reply);
    return errorType(errorOf(reply), proxiedFor(url));
}

int NetworkAccessManager::errorType(QNetworkReply::NetworkError error, bool proxied)
{
    return ReplyFailure::type(error, proxied);
}

bool NetworkAccessManager::proxiedFor(const QUrl& url) const
{
    return !proxyFor(url).isEmpty();
}

QString NetworkAccessManager::proxyFor(const QUrl& url) const
{
    const QNetworkProxy proxy = proxyOf(url);
    return proxy.type() == QNetworkProxy::NoProxy ? QString() : proxyName(proxy);
}

// Looks in the order Qt uses: the manager's factory, a proxy set on the manager, then the
// application's setting. Of several candidates the first is taken, and an empty list means a
// direct connection.
QNetworkProxy NetworkAccessManager::proxyOf(const QUrl& url) const
{
    // Qt never sends loopback requests through a proxy.
    const QHostAddress address(url.host());
    // The name is compared apart, since QHostAddress reads numeric addresses and gives a null
    // address for a name.
    if (address.isLoopback() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies;
    if (proxyFactory())
        proxies = proxyFactory()->queryProxy(query);
    else if (proxy().type() != QNetworkProxy::DefaultProxy)
        proxies.append(proxy());
    else
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    if (proxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return proxies.first();
}

// The other forms of downloadIn() end here. The result says that the transfer was set going, not
// how it ended: that goes to the receiver's slot. Worker and reply are deleted with deleteLater(),
// so they still exist while the slots of finished_ run. Without deleteDevice the caller must keep
// the device alive until the end.
bool NetworkAccessManager::downloadIn(const QUrl& url, QIODevice* device, const QString& path, bool deleteDevice,
                                      bool blocking, QObject* receiver, const char* member)
{
    QNetworkReply* reply = get(QNetworkRequest(url));
    auto* worker = new FileDownloadWorker(reply, device, path);
    connect(worker, &FileDownloadWorker::finished_, worker, &QObject::deleteLater);
    connect(worker, &FileDownloadWorker::finished_, reply, &QObject::deleteLater);
    if (receiver && member)
        connect(worker, SIGNAL(finished(QUrl, QString, bool)), receiver, member);
    if (deleteDevice)
        connect(worker, &FileDownloadWorker::finished_, device, &QObject::deleteLater);
    if (blocking) {
        bool done = false;
        // Capturing the local by reference holds because the loop below does not end before it is
        // set.
        connect(worker, &FileDownloadWorker::finished_, worker, [&done] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// False means that no request was sent and the receiver will not be called. True comes back while
// the transfer still runs.
bool NetworkAccessManager::downloadIn(const QUrl& url, const QString& path, QObject* receiver, const char* member)
{
    // The file is replaced only once the whole transfer is written.
    if (!bvo::Filesystem::mkpathForFile(path)) {
        BV_LOG(5, QStringLiteral("Can't create the directory of %1").arg(path));
        return false;
    }
    // Deleted here when it cannot be opened; otherwise the download owns it and deletes it at the
    // end.
    auto* file = new QSaveFile(path);
    if (!file->open(QIODevice::WriteOnly)) {
        BV_LOG(5, QStringLiteral("Can't open %1: %2").arg(path, file->errorString()));
        delete file;
        return false;
    }
    return downloadIn(url, file, path, true, false, receiver, member);
}

// Does not wait although there is no receiver: the thread's event loop has to run for the file to
// be written.
bool NetworkAccessManager::downloadIn(const QUrl& url, const QString& path)
{
    return downloadIn(url, path, nullptr, nullptr);
}

// Without a receiver the call blocks until the transfer ends. With one it returns at once, and the
// device must stay alive until the download has finished.
bool NetworkAccessManager::downloadIn(const QUrl& url, QIODevice* device, QObject* receiver, const char* member)
{
    if (!device->isOpen() && !device->open(QIODevice::ReadWrite))
        return false;
    return downloadIn(url, device, QString(), false, receiver == nullptr, receiver, member);
}

bool NetworkAccessManager::downloadIn(const QUrl& url, QIODevice* device)
{
    return downloadIn(url, device, nullptr, nullptr);
}

namespace {

// The id can be constant, as each HTTP exchange carries one call and jsonRpcAnswer() does not
// compare it.
QByteArray jsonRpcBody(const QString& method, const QMap<QString, QVariant>& params)
{
    QVariantMap call;
    call.insert(QStringLiteral("method"), method);
    call.insert(QStringLiteral("id"), QStringLiteral("1"));
    call.insert(QStringLiteral("params"), QVariantMap(params));
    return bvo::bv_variant_to_json(call);
}

// An error member that is present but null counts as success: a result of 5 beside a null error
// gives 5. An invalid QVariant stands for an unreadable body, an error or a missing result, which
// the caller cannot tell apart.
QVariant jsonRpcAnswer(const QByteArray& body)
{
    bool ok = false;
    const QVariantMap answer = bvo::bv_json_to_variant(body, &ok).toMap();
    if (!ok)
        return QVariant();
    const QVariant error = answer.value(QStringLiteral("error"));
    if (error.isValid() && !error.isNull())
        return QVariant();
    return answer.value(QStringLiteral("result"));
}

} // namespace

QVariant NetworkAccessManager::jsonRPC(const QUrl& url, const QString& method, const QMap<QString, QVariant>& params)
{
    QMap<QString, QVariant> headers;
    headers.insert(QStringLiteral("Content-Type"), QByteArray("text/json"));
    const HttpData data = getContentByPost(url, jsonRpcBody(method, params), headers);
    if (data.failed)
        return QVariant();
    return jsonRpcAnswer(data.content);
}

// The caller has to wait for the reply's finished(), pass it to jsonRPCResult() and then delete
// it.
QNetworkReply* NetworkAccessManager::jsonRPCAsync(const QUrl& url, const QString& method,
                                                  const QMap<QString, QVariant>& params)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "text/json");
    return post(request, jsonRpcBody(method, params));
}

// Reading takes the bytes out of the reply, so a second call finds no body. The reply is not
// deleted here.
QVariant NetworkAccessManager::jsonRPCResult(QNetworkReply* reply)
{
    if (!reply || !reply->isFinished() || reply->error() != QNetworkReply::NoError)
        return QVariant();
    return jsonRpcAnswer(reply->readAll());
}

// With the authenticator filled, Qt sends the request again with the credentials; left as it is,
// the request fails with Qt's proxy authentication error. The proxy's name is remembered for
// onAuthenticationRequired().
void NetworkAccessManager::onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator)
{
    BV_LOG(0, QStringLiteral("Retreiving proxy authentification"));
    if (!DynamicNetworkProxyCredentialsProviderFactory::instance()->getCredentials(proxy, authenticator, this))
        BV_LOG(5, QStringLiteral("Can't get proxy authentification"));
    else
        m_proxiesGivenCredentials.insert(proxyName(proxy));
}

// A 401 that comes through a proxy holding credentials is taken as the proxy's refusal of them; on
// a direct connection it is the server's own. The authenticator is not filled, so Qt ends the
// request with an error.
void NetworkAccessManager::onAuthenticationRequired(QNetworkReply* reply, QAuthenticator*)
{
    const QNetworkProxy proxy = proxyOf(reply->url());
    if (proxy.type() == QNetworkProxy::NoProxy)
        return;
    // Credentials come from the proxy's settings or from the provider; with neither, the proxy had
    // none to refuse.
    if (proxy.user().isEmpty() && !m_proxiesGivenCredentials.contains(proxyName(proxy)))
        return;
    BV_LOG(4, QStringLiteral("The proxy %1 refused the credentials it was given, with a 401 for %2")
                  .arg(proxyName(proxy), loggableUrl(reply->url())));
    // Marked before Qt raises the error, so that the mark is in place when errorOf() is asked for
    // the report.
    ReplyFailure::markProxyRefusal(reply);
}

} // namespace osmero
} // namespace bvo
