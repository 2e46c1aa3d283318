#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace bvo {
namespace updater {

// The host's HTTP access. Replies returned here belong to the caller, who
// connects their finished() signal and deletes them.
class HOSTKIT_EXPORT INetworkManager : public QObject
{
    Q_OBJECT

public:
    explicit INetworkManager(QObject* parent = nullptr);
    ~INetworkManager() override;

    virtual QNetworkReply* head(const QNetworkRequest& request) = 0;
    virtual QNetworkReply* post(const QNetworkRequest& request, const QByteArray& data) = 0;
    virtual QNetworkReply* put(const QNetworkRequest& request, const QByteArray& data) = 0;
    virtual QNetworkReply* sendCustomRequest(const QNetworkRequest& request, const QByteArray& verb,
                                             const QByteArray& data) = 0;
    // Fetches url into filePath, then invokes member (Qt's connect form, a
    // slot signature after the digit 1, such as
    // "1onImageDownloaded(QUrl, QString, bool)") on receiver with the URL,
    // the file path and whether the file is now whole. Queued: the callback
    // never runs inside this call.
    virtual void downloadFile(const QUrl& url, const QString& filePath, QObject* receiver, const char* member) = 0;
    // Stops every running downloadFile; each reports failure.
    virtual void abortDownloads() = 0;
    virtual int runningDownloads() const = 0;
    // Largest file downloadFile accepts, in bytes.
    virtual void setDownloadSizeLimit(qint64 bytes) = 0;
    virtual qint64 downloadSizeLimit() const = 0;
    virtual QNetworkAccessManager* networkAccessManager() const = 0;
    // Sends the request and returns the reply at once.
    virtual QNetworkReply* get(const QNetworkRequest& request) = 0;
};

} // namespace updater
} // namespace bvo
