/*
 * Requests pass straight through to one QNetworkAccessManager, while downloads are tracked here.
 * downloadFile() vets the target, opens a QSaveFile and files the download under its reply;
 * onReadyRead() appends what arrives, and onFinished() removes the entry, commits or discards the
 * file and tells the receiver. Refused downloads are reported in the same way as failed ones, so a
 * receiver has one place to handle both.
 */
#include "NetworkManager.h"

#include <vornik/Logger.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace bvo {
namespace updater {

namespace {

// "1onImageDownloaded(QUrl, QString, bool)" -> "onImageDownloaded"
QByteArray methodName(const char* member)
{
    // A null member gives an empty name. Without a "(" indexOf returns -1, and left(-1) keeps the
    // whole name.
    QByteArray name(member ? member : "");
    if (!name.isEmpty() && name.at(0) >= '0' && name.at(0) <= '9')
        name.remove(0, 1);
    return name.left(name.indexOf('('));
}

} // namespace

NetworkManager::NetworkManager(const QString& dataDir, QObject* parent)
    : INetworkManager(parent), m_network(new QNetworkAccessManager(this)), m_dataDir(dataDir)
{
}

NetworkManager::~NetworkManager()
{
    // Done while the members still exist, because aborting runs onFinished(), which uses them. The
    // notices it queues belong to the receivers and can arrive after this object is gone.
    abortDownloads();
}

QNetworkReply* NetworkManager::head(const QNetworkRequest& request)
{
    return m_network->head(request);
}

QNetworkReply* NetworkManager::post(const QNetworkRequest& request, const QByteArray& data)
{
    return m_network->post(request, data);
}

QNetworkReply* NetworkManager::put(const QNetworkRequest& request, const QByteArray& data)
{
    return m_network->put(request, data);
}

QNetworkReply* NetworkManager::sendCustomRequest(const QNetworkRequest& request, const QByteArray& verb,
                                                 const QByteArray& data)
{
    return m_network->sendCustomRequest(request, verb, data);
}

QNetworkReply* NetworkManager::get(const QNetworkRequest& request)
{
    return m_network->get(request);
}

QNetworkAccessManager* NetworkManager::networkAccessManager() const
{
    return m_network;
}

void NetworkManager::setDownloadSizeLimit(qint64 bytes)
{
    // Takes effect for running downloads too, since the limit is read again for each chunk.
    m_sizeLimit = bytes;
}

qint64 NetworkManager::downloadSizeLimit() const
{
    return m_sizeLimit;
}

int NetworkManager::runningDownloads() const
{
    return m_downloads.size();
}

QString NetworkManager::refusal(const QUrl& url, const QString& filePath) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("not an http(s) URL");
    // canonicalFilePath() is empty for a path that does not exist, so a data directory that is
    // missing is refused just like one that was not given.
    const QString root = QFileInfo(m_dataDir).canonicalFilePath();
    if (m_dataDir.isEmpty() || root.isEmpty())
        return QStringLiteral("no data directory");
    const QFileInfo target(QDir(m_dataDir).absoluteFilePath(filePath));
    // The parent as the file system resolves it (links included) must lie
    // in the data directory, and the file itself must not be a link.
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("its directory cannot be created");
    const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
    // The added slash keeps siblings out: with the root /srv/data, the folder /srv/data2 starts
    // with the same letters but is not below it.
    if (parent != root && !parent.startsWith(root + QLatin1Char('/')))
        return QStringLiteral("outside the data directory");
    if (target.isSymLink() || target.isDir())
        return QStringLiteral("not a plain file");
    return QString();
}

void NetworkManager::downloadFile(const QUrl& url, const QString& filePath, QObject* receiver, const char* member)
{
    auto download = std::make_shared<Download>();
    download->url = url;
    download->path = filePath;
    download->receiver = receiver;
    download->method = methodName(member);

    const QString why = refusal(url, filePath);
    if (!why.isEmpty()) {
        BV_LOG(4, QStringLiteral("Download of %1 to %2 refused: %3").arg(url.toString(), filePath, why));
        // The notice is queued, so the receiver hears of the refusal only after this call has
        // returned.
        notify(*download, false);
        return;
    }
    download->file.reset(new QSaveFile(QDir(m_dataDir).absoluteFilePath(filePath)));
    if (!download->file->open(QIODevice::WriteOnly)) {
        BV_LOG(4, QStringLiteral("Download to %1 failed: %2").arg(filePath, download->file->errorString()));
        notify(*download, false);
        return;
    }
    QNetworkRequest request(url);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_downloads.insert(reply, download);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void NetworkManager::onReadyRead(QNetworkReply* reply)
{
    // Holding a shared pointer matters: abort() below finishes the reply at once, and onFinished()
    // then drops the map's entry while this function is still using the download.
    const std::shared_ptr<Download> download = m_downloads.value(reply);
    if (!download)
        return;
    const QByteArray chunk = reply->readAll();
    // Checked before writing, so the file never passes the limit. With a limit of 100 and 90 bytes
    // written, a chunk of 10 still fits and one of 11 ends the download.
    if (download->file->size() + chunk.size() > m_sizeLimit) {
        BV_LOG(4, QStringLiteral("Download of %1 exceeds %2 bytes").arg(download->url.toString()).arg(m_sizeLimit));
        download->file->cancelWriting();
        reply->abort();
        return;
    }
    // A short write, on a full disk for example, does not stop the transfer, but after
    // cancelWriting() the commit at the end fails and the download counts as failed.
    if (download->file->write(chunk) != chunk.size())
        download->file->cancelWriting();
}

void NetworkManager::onFinished(QNetworkReply* reply)
{
    const std::shared_ptr<Download> download = m_downloads.take(reply);
    reply->deleteLater();
    if (!download)
        return;
    if (reply->error() == QNetworkReply::NoError)
        onReadyRead(reply);
    const bool success = reply->error() == QNetworkReply::NoError && download->file->commit();
    if (!success) {
        // After cancelWriting(), commit() throws the temporary file away and leaves an existing
        // target as it was.
        download->file->cancelWriting();
        download->file->commit();
        BV_LOG(4, QStringLiteral("Download of %1 failed: %2").arg(download->url.toString(), reply->errorString()));
    }
    notify(*download, success);
}

// keys() returns a copy of the list, which the loop needs because each abort removes its entry
// from m_downloads.
void NetworkManager::abortDownloads()
{
    // abort() finishes each reply at once, which reports the failure.
    for (QNetworkReply* reply : m_downloads.keys())
        reply->abort();
}

void NetworkManager::notify(const Download& download, bool success)
{
    // The QPointer is null once the receiver has been destroyed, and then there is nobody to tell.
    if (!download.receiver)
        return;
    // The method is looked up by name, so it must be a slot or Q_INVOKABLE taking QUrl, QString
    // and bool. Otherwise the call fails at run time and the receiver hears nothing.
    QMetaObject::invokeMethod(download.receiver, download.method.constData(), Qt::QueuedConnection,
                              Q_ARG(QUrl, download.url), Q_ARG(QString, download.path), Q_ARG(bool, success));
}

} // namespace updater
} // namespace bvo
